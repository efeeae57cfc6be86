// Argument decoding of shell commands, with the shell's error texts:
// "invalid args `{}` for command `{}`: {}" (key, command, reason), the reason
// being "command {} missing required key {}" or the JSON reader's type error.
#pragma once

#include <string>
#include <string_view>

#include "engine/json.h"
#include "engine/result.h"

namespace gearloom {

// Required text member.
Result<std::string> read_command_text(const Json& args, std::string_view command,
                                      std::string_view key);

// Required member of any JSON type (null included).
Result<Json> read_command_value(const Json& args, std::string_view command, std::string_view key);

}  // namespace gearloom
