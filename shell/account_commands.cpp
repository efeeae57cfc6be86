// The command layer of the account, Garage and explanation commands.
#include "shell/account_commands.h"

#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>

#include "shell/auth_state.h"
#include "shell/command_args.h"
#include "shell/sync_commands.h"

namespace gearloom {

namespace {

// The first argument error among the required text keys, in order.
std::optional<CommandReply> check_texts(const Json& args, std::string_view command,
                                        std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    Result<std::string> text = read_command_text(args, command, key);
    if (!text) return CommandReply::fail(text.error());
  }
  return std::nullopt;
}

std::optional<CommandReply> check_value(const Json& args, std::string_view command,
                                        std::string_view key) {
  Result<const Json*> value = read_command_value(args, command, key);
  if (!value) return CommandReply::fail(value.error());
  return std::nullopt;
}

std::optional<CommandReply> check_optional_text(const Json& args, std::string_view command,
                                                std::string_view key) {
  auto text = read_optional_command_text(args, command, key);
  if (!text) return CommandReply::fail(text.error());
  return std::nullopt;
}

}  // namespace

CommandReply command_sign_in(AppHandle&, Json args) {
  if (auto refused = check_texts(args, "sign_in", {"email", "password"})) return *refused;
  return CommandReply::fail(kSignInNotYet);
}

CommandReply command_sign_in_options(AppHandle&, Json) { return CommandReply::fail(kSignInNotYet); }

CommandReply command_sign_in_social(AppHandle& app, Json args) {
  if (auto refused = check_texts(args, "sign_in_social", {"provider"})) return *refused;
  Social& social = app.states.get<Social>();
  social.cancel->store(false);  // an earlier cancel must not end this sign-in
  {
    std::lock_guard<std::mutex> hold(social.lock);
    social.pending.reset();
  }
  return CommandReply::fail(kSignInNotYet);
}

CommandReply command_sign_in_social_terms(AppHandle& app, Json args) {
  Result<bool> accept = read_command_flag(args, "sign_in_social_terms", "accept");
  if (!accept) return CommandReply::fail(accept.error());
  Social& social = app.states.get<Social>();
  std::optional<PendingSocialSignIn> pending;
  {
    std::lock_guard<std::mutex> hold(social.lock);
    pending.swap(social.pending);
  }
  if (!pending) return CommandReply::fail("That sign-in expired. Please start again.");
  if (!accept.value()) return CommandReply::fail("cancelled");
  return CommandReply::fail(kSignInNotYet);
}

CommandReply command_garage_pull(AppHandle&, Json) { return CommandReply::fail(kGarageNotYet); }

CommandReply command_garage_create(AppHandle&, Json args) {
  if (auto refused = check_value(args, "garage_create", "bike")) return *refused;
  return CommandReply::fail(kGarageNotYet);
}

CommandReply command_garage_edit(AppHandle&, Json args) {
  if (auto refused = check_texts(args, "garage_edit", {"id"})) return *refused;
  if (auto refused = check_value(args, "garage_edit", "edits")) return *refused;
  return CommandReply::fail(kGarageNotYet);
}

CommandReply command_garage_sync(AppHandle&, Json) { return CommandReply::fail(kGarageNotYet); }

CommandReply command_halvex_explain(AppHandle&, Json args) {
  if (auto refused = check_optional_text(args, "halvex_explain", "question")) return *refused;
  // "focus" may be any value; it goes to the engine operation unchanged.
  if (auto refused = check_optional_text(args, "halvex_explain", "crewChief")) return *refused;
  if (auto refused = check_optional_text(args, "halvex_explain", "tableSlot")) return *refused;
  return CommandReply::fail(kExplainNotYet);
}

}  // namespace gearloom
