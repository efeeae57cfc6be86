// The command layer of the account, Garage and explanation commands.
#include "shell/account_commands.h"

#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>

#include "shell/auth_state.h"
#include "shell/command_args.h"
#include "shell/command_task.h"
#include "shell/garage_server.h"
#include "shell/session_change.h"
#include "shell/sync_commands.h"

namespace gearloom {

namespace {

void answer_not_yet(AppHandle& app, const char* sentence, Respond respond) {
  answer_from_pool(
      app, [sentence] { return CommandReply::fail(sentence); }, std::move(respond));
}

// Reads the required keys in order; false (after answering the argument
// error) when one fails.
bool read_texts(const Json& args, std::string_view command, Respond& respond,
                std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    Result<std::string> text = read_command_text(args, command, key);
    if (!text) {
      respond(CommandReply::fail(text.error()));
      return false;
    }
  }
  return true;
}

bool read_value(const Json& args, std::string_view command, std::string_view key,
                Respond& respond) {
  Result<const Json*> value = read_command_value(args, command, key);
  if (!value) respond(CommandReply::fail(value.error()));
  return value.ok();
}

bool read_optional_text(const Json& args, std::string_view command, std::string_view key,
                        Respond& respond) {
  auto text = read_optional_command_text(args, command, key);
  if (!text) respond(CommandReply::fail(text.error()));
  return text.ok();
}

// The body's result as the command's answer.
CommandReply reply_of(Result<Json> result) {
  if (!result) return CommandReply::fail(result.error());
  return CommandReply::of(result.value());
}

}  // namespace

void command_sign_in(AppHandle& app, Json args, Respond respond) {
  Result<std::string> email = read_command_text(args, "sign_in", "email");
  if (!email) return respond(CommandReply::fail(email.error()));
  Result<std::string> password = read_command_text(args, "sign_in", "password");
  if (!password) return respond(CommandReply::fail(password.error()));
  answer_from_network(
      app,
      [&app, email = std::move(email).value(), password = std::move(password).value()] {
        Result<SignIn> signed_in = password_sign_in(app.server, email, password);
        if (!signed_in) return CommandReply::fail(signed_in.error());
        CommandReply reply = CommandReply::of(signed_in.value().account);
        begin_session(app.states.get<Auth>(), app.platform,
                      SignedInSession{std::move(signed_in.value().tokens),
                                      std::move(signed_in.value().account)});
        return reply;
      },
      std::move(respond));
}

void command_sign_in_options(AppHandle& app, Json, Respond respond) {
  answer_not_yet(app, kSignInNotYet, std::move(respond));
}

void command_sign_in_social(AppHandle& app, Json args, Respond respond) {
  if (!read_texts(args, "sign_in_social", respond, {"provider"})) return;
  Social& social = app.states.get<Social>();
  social.cancel->store(false);  // an earlier cancel must not end this sign-in
  {
    std::lock_guard<std::mutex> hold(social.lock);
    social.pending.reset();
  }
  answer_not_yet(app, kSignInNotYet, std::move(respond));
}

void command_sign_in_social_terms(AppHandle& app, Json args, Respond respond) {
  Result<bool> accept = read_command_flag(args, "sign_in_social_terms", "accept");
  if (!accept) return respond(CommandReply::fail(accept.error()));
  Social& social = app.states.get<Social>();
  std::optional<PendingSocialSignIn> pending;
  {
    std::lock_guard<std::mutex> hold(social.lock);
    pending.swap(social.pending);
  }
  if (!pending) return respond(CommandReply::fail("That sign-in expired. Please start again."));
  if (!accept.value()) return respond(CommandReply::fail("cancelled"));
  answer_not_yet(app, kSignInNotYet, std::move(respond));
}

void command_garage_pull(AppHandle& app, Json, Respond respond) {
  answer_from_network(
      app, [&app] { return reply_of(pull_garage(app)); }, std::move(respond));
}

void command_garage_create(AppHandle& app, Json args, Respond respond) {
  if (!read_value(args, "garage_create", "bike", respond)) return;
  answer_from_network(
      app,
      [&app, bike = std::move(args["bike"])] { return reply_of(create_garage_bike(app, bike)); },
      std::move(respond));
}

void command_garage_edit(AppHandle& app, Json args, Respond respond) {
  Result<std::string> id = read_command_text(args, "garage_edit", "id");
  if (!id) return respond(CommandReply::fail(id.error()));
  if (!read_value(args, "garage_edit", "edits", respond)) return;
  answer_from_network(
      app,
      [&app, id = std::move(id).value(), edits = std::move(args["edits"])] {
        return reply_of(edit_garage_bike(app, id, edits));
      },
      std::move(respond));
}

void command_garage_sync(AppHandle& app, Json, Respond respond) {
  answer_not_yet(app, kGarageNotYet, std::move(respond));
}

void command_halvex_explain(AppHandle& app, Json args, Respond respond) {
  if (!read_optional_text(args, "halvex_explain", "question", respond)) return;
  // "focus" may be any value; it goes to the engine operation unchanged.
  if (!read_optional_text(args, "halvex_explain", "crewChief", respond)) return;
  if (!read_optional_text(args, "halvex_explain", "tableSlot", respond)) return;
  answer_not_yet(app, kExplainNotYet, std::move(respond));
}

}  // namespace gearloom
