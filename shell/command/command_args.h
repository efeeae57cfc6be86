// Argument decoding of shell commands, with the shell's error texts:
// "invalid args `{}` for command `{}`: {}" (key, command, reason), the reason
// being "command {} missing required key {}" or the JSON reader's type error.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/core/json.h"
#include "engine/core/result.h"

namespace gearloom {

// Required text member.
Result<std::string> read_command_text(const Json& args, std::string_view command,
                                      std::string_view key);

// Required boolean.
Result<bool> read_command_flag(const Json& args, std::string_view command, std::string_view key);

// Optional text: none when missing or null; another type is an argument error.
Result<std::optional<std::string>> read_optional_command_text(const Json& args,
                                                              std::string_view command,
                                                              std::string_view key);

// Required member of any JSON type (null included), moved out of `args`.
Result<Json> take_command_value(Json& args, std::string_view command, std::string_view key);

// Required member of any JSON type (null included), borrowed from `args`
// (never copied: an argument can be large).
Result<const Json*> read_command_value(const Json& args, std::string_view command,
                                       std::string_view key);

}  // namespace gearloom
