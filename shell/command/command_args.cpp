// Decoding the arguments of shell commands.
#include "shell/command/command_args.h"

#include "engine/core/args.h"
#include "engine/core/fmt.h"

namespace gearloom {

namespace {

// Reads single members of a command's JSON arguments and words every refusal in one shape. The
// readers look the key up, check its type where they need one, and return an error built here, so
// a missing "email" of sign_in reads "invalid args `email` for command `sign_in`: command sign_in
// missing required key email".
Error invalid_args(std::string_view command, std::string_view key, std::string_view reason) {
  return make_error(fill("invalid args `{}` for command `{}`: {}", {key, command, reason}));
}

Error missing_key(std::string_view command, std::string_view key) {
  return invalid_args(command, key, fill("command {} missing required key {}", {command, key}));
}

}  // namespace

Result<std::string> read_command_text(const Json& args, std::string_view command,
                                      std::string_view key) {
  const Json* value = find_arg(args, key);
  if (value == nullptr) return missing_key(command, key);
  // A null member counts as present, so it is refused for its type and not as a missing key.
  if (!value->is_string()) return invalid_args(command, key, invalid_type_text(*value, "a string"));
  return value->get<std::string>();
}

Result<bool> read_command_flag(const Json& args, std::string_view command, std::string_view key) {
  const Json* value = find_arg(args, key);
  if (value == nullptr) return missing_key(command, key);
  if (!value->is_boolean())
    return invalid_args(command, key, invalid_type_text(*value, "a boolean"));
  return value->get<bool>();
}

Result<std::optional<std::string>> read_optional_command_text(const Json& args,
                                                              std::string_view command,
                                                              std::string_view key) {
  const Json* value = find_arg(args, key);
  if (value == nullptr || value->is_null()) return std::optional<std::string>();
  if (!value->is_string()) return invalid_args(command, key, invalid_type_text(*value, "a string"));
  return std::optional<std::string>(value->get<std::string>());
}

Result<Json> take_command_value(Json& args, std::string_view command, std::string_view key) {
  // Arguments that are no object hold no keys, so they get the missing-key answer too.
  if (!args.is_object()) return missing_key(command, key);
  auto member = args.find(std::string(key));
  if (member == args.end()) return missing_key(command, key);
  // The key stays in `args` with a moved-from value, so take each key once.
  return std::move(*member);
}

Result<const Json*> read_command_value(const Json& args, std::string_view command,
                                       std::string_view key) {
  const Json* value = find_arg(args, key);
  if (value == nullptr) return missing_key(command, key);
  // The pointer is into `args`, which must outlive it unchanged.
  return value;
}

}  // namespace gearloom
