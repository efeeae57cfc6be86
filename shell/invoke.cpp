// Checking and routing one invocation from the page.
#include "shell/invoke.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <memory>

#include "engine/core/args.h"
#include "engine/core/fmt.h"
#include "engine/core/request_json.h"
#include "shell/builtin_commands.h"
#include "shell/commands.h"

namespace gearloom {

namespace {

// Takes an invocation from raw text to a reply envelope. handle_invocation refuses at the first
// check that fails; what passes goes either to the built-in commands, which are answered before it
// returns, or to the dispatcher, whose answer may come later from a worker. Each route ends in the
// same envelope writer, so the page sees one reply format for successes and refusals.
constexpr std::string_view kBuiltinPrefix = "plugin:";

// A settings record inside an engine operation's arguments sits at depth 5
// ({"args": {"args": {"filters": {...}}}}); one that names a field twice is
// kept as invalid, exactly as the engine tool reads it at depth 3.
constexpr std::size_t kMarkDuplicatesFrom = 4;

// Writes the high half of each byte first: 0x3f becomes "3f".
std::string hex_of(const unsigned char* bytes, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    hex.push_back(kDigits[bytes[i] >> 4]);
    hex.push_back(kDigits[bytes[i] & 0x0f]);
  }
  return hex;
}

// The lengths must match first, since the comparison reads `given.size()` bytes from both.
// CRYPTO_memcmp takes the same time wherever the bytes differ.
bool same_key(std::string_view given, const InvokeKey& key) {
  return given.size() == key.hex.size() &&
         CRYPTO_memcmp(given.data(), key.hex.data(), given.size()) == 0;
}

void refuse(const ReplyText& reply, std::string text) {
  reply(write_reply_envelope(CommandReply::fail(std::move(text))));
}

}  // namespace

InvokeKey make_invoke_key() {
  unsigned char bytes[16];
  // Only a return of 1 means the buffer was filled; otherwise no key may be made from it.
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    stop_on_programming_error("the system random source failed to give the invoke key");
  }
  return InvokeKey{hex_of(bytes, sizeof bytes)};
}

std::string write_reply_envelope(const CommandReply& reply) {
  std::string out;
  if (reply.ok()) {
    // The text around the value is 20 characters, so the reserved room avoids a second allocation.
    out.reserve(reply.text.size() + 24);
    out.append("{\"ok\":true,\"value\":");
    // A successful reply's text is already JSON and goes in as it stands; an error is plain text
    // and must be quoted and escaped.
    out.append(reply.text);
    out.push_back('}');
    return out;
  }
  out.append("{\"error\":");
  append_json_string(out, reply.text);
  out.append(",\"ok\":false}");
  return out;
}

void handle_invocation(AppHandle& app, const AppContext& context, const InvokeKey& key,
                       const Caller& caller, std::string message, ReplyText reply) {
  if (!caller.top_frame || !caller.own_page) {
    return refuse(reply, "Gearloom answers commands only from its own page");
  }
  Result<Json> invocation = read_request_json(message, kMarkDuplicatesFrom);
  // Only the depth error is passed on in its own words; other reading errors get the general
  // sentence.
  if (!invocation && invocation.error() == json_too_deep_text()) {
    return refuse(reply, "Gearloom could not read the invocation: " + invocation.error());
  }
  if (!invocation || !invocation.value().is_object()) {
    return refuse(reply, "Gearloom could not read the invocation");
  }
  const Json* given_key = find_arg(invocation.value(), "key");
  if (given_key == nullptr || !given_key->is_string() ||
      !same_key(given_key->get_ref<const std::string&>(), key)) {
    // Checked before the name is looked at, so a wrong key gets this refusal whatever command it
    // names.
    return refuse(reply, "The invocation does not carry this run's key");
  }
  const Json* cmd = find_arg(invocation.value(), "cmd");
  if (cmd == nullptr || !cmd->is_string()) {
    return refuse(reply, "The invocation does not name a command");
  }
  const std::string& name = cmd->get_ref<const std::string&>();
  Json args = Json::object();
  if (auto member = invocation.value().find("args"); member != invocation.value().end()) {
    // Only the "args" member is moved out. `name` refers to another member of `invocation`, so it
    // stays valid to the end.
    args = std::move(*member);
  }

  if (std::string_view(name).starts_with(kBuiltinPrefix)) {
    std::optional<std::string> refusal = check_builtin_command(
        context.security.permissions, name, caller.window_label, caller.own_page);
    if (refusal) return refuse(reply, *refusal);
    return reply(write_reply_envelope(run_builtin_command(app, context, name, args)));
  }

  // The callback and the not-found branch both need the reply. dispatch_command returns false
  // without having called the callback, so the two never both answer.
  auto shared_reply = std::make_shared<ReplyText>(std::move(reply));
  bool handled = dispatch_command(app, name, std::move(args), [shared_reply](CommandReply answer) {
    (*shared_reply)(write_reply_envelope(answer));
  });
  if (!handled) refuse(*shared_reply, fill("Command {} not found", {name}));
}

}  // namespace gearloom
