// Checking and routing one invocation from the page.
#include "shell/invoke/invoke.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <memory>

#include "engine/core/args.h"
#include "engine/core/fmt.h"
#include "engine/core/request_json.h"
#include "shell/invoke/builtin_commands.h"
#include "shell/invoke/commands.h"
#include "shell/invoke/invocation_head.h"

namespace gearloom {

namespace {

constexpr std::string_view kBuiltinPrefix = "plugin:";

// A settings record inside an engine operation's arguments sits at depth 5
// ({"args": {"args": {"filters": {...}}}}); one that names a field twice is
// kept as invalid, exactly as the engine tool reads it at depth 3.
constexpr std::size_t kMarkDuplicatesFrom = 4;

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

bool same_key(std::string_view given, const InvokeKey& key) {
  return given.size() == key.hex.size() &&
         CRYPTO_memcmp(given.data(), key.hex.data(), given.size()) == 0;
}

void refuse(const ReplyText& reply, std::string text) {
  reply(write_reply_envelope(CommandReply::fail(std::move(text))));
}

constexpr const char* kUnreadable = "Gearloom could not read the invocation";
constexpr const char* kNotThisRunsKey = "The invocation does not carry this run's key";

// An invocation read whole and checked: the command's name and arguments.
struct Invocation {
  std::string name;
  Json args;
};

// Reads the whole text: a JSON object that carries this run's key and names
// a command; its "args" ({} when absent) are moved out, never copied.
Result<Invocation> read_invocation(const InvocationText& message, const InvokeKey& key) {
  Result<Json> invocation = message.read(kMarkDuplicatesFrom);
  if (!invocation && invocation.error() == json_too_deep_text()) {
    return make_error(std::string(kUnreadable) + ": " + invocation.error());
  }
  if (!invocation || !invocation.value().is_object()) return make_error(kUnreadable);
  const Json* given_key = find_arg(invocation.value(), "key");
  if (given_key == nullptr || !given_key->is_string() ||
      !same_key(given_key->get_ref<const std::string&>(), key)) {
    return make_error(kNotThisRunsKey);
  }
  const Json* cmd = find_arg(invocation.value(), "cmd");
  if (cmd == nullptr || !cmd->is_string()) {
    return make_error("The invocation does not name a command");
  }
  Invocation read{cmd->get<std::string>(), Json::object()};
  if (auto member = invocation.value().find("args"); member != invocation.value().end()) {
    read.args = std::move(*member);
  }
  return read;
}

Respond respond_with_envelope(ReplyText reply) {
  auto shared_reply = std::make_shared<ReplyText>(std::move(reply));
  return [shared_reply](CommandReply answer) { (*shared_reply)(write_reply_envelope(answer)); };
}

// The arguments of the asynchronous command `name`, read from the whole
// text on the task's worker; the head said `name` and carried the key, and
// the whole text must say the same.
ReadArguments read_on_worker(InvocationText message, const InvokeKey& key, std::string name) {
  auto text = std::make_shared<InvocationText>(std::move(message));
  return [text, key, name = std::move(name)]() mutable -> Result<Json> {
    // The text goes once it is read, before the command runs.
    const std::shared_ptr<InvocationText> read_once = std::move(text);
    Result<Invocation> invocation = read_invocation(*read_once, key);
    if (!invocation) return std::move(invocation).take_error();
    if (invocation.value().name != name) return make_error(kUnreadable);
    return std::move(invocation.value().args);
  };
}

}  // namespace

InvokeKey make_invoke_key() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    stop_on_programming_error("the system random source failed to give the invoke key");
  }
  return InvokeKey{hex_of(bytes, sizeof bytes)};
}

std::string write_reply_envelope(const CommandReply& reply) {
  std::string out;
  if (reply.ok()) {
    out.reserve(reply.text.size() + 24);
    out.append("{\"ok\":true,\"value\":");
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
                       const Caller& caller, InvocationText message, ReplyText reply) {
  if (!caller.top_frame || !caller.own_page) {
    return refuse(reply, "Gearloom answers commands only from its own page");
  }
  if (const std::optional<InvocationHead> head =
          peek_invocation_head(message.head(kInvocationHeadBytes));
      head && runs_as_task(head->cmd)) {
    if (!same_key(head->key, key)) return refuse(reply, kNotThisRunsKey);
    std::string name(head->cmd);
    return dispatch_task_command(app, name, read_on_worker(std::move(message), key, name),
                                 respond_with_envelope(std::move(reply)));
  }

  Result<Invocation> invocation = read_invocation(message, key);
  if (!invocation) return refuse(reply, invocation.error());
  const std::string& name = invocation.value().name;
  Json& args = invocation.value().args;
  if (std::string_view(name).starts_with(kBuiltinPrefix)) {
    std::optional<std::string> refusal = check_builtin_command(
        context.security.permissions, name, caller.window_label, caller.own_page);
    if (refusal) return refuse(reply, *refusal);
    return reply(write_reply_envelope(run_builtin_command(app, context, name, args)));
  }

  const Respond respond = respond_with_envelope(std::move(reply));
  if (!dispatch_command(app, name, std::move(args), respond)) {
    respond(CommandReply::fail(fill("Command {} not found", {name})));
  }
}

}  // namespace gearloom
