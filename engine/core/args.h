// Argument readers of engine operations. The argument value is normally an
// object; any other value counts as an object with no keys. A key that is
// missing counts as null. Errors read "bad '{}': {}" (the key, then the type
// error: "invalid type: null, expected a string", "invalid value: integer
// `-1`, expected usize").
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/json.h"
#include "engine/core/result.h"

namespace gearloom {

// The member under `key`, or nullptr when the value is not an object or has
// no such member.
const Json* find_arg(const Json& args, std::string_view key);

// Whether the object has a member with that key, whatever its value.
bool has_arg(const Json& args, std::string_view key);

// Required text, taken unchanged.
Result<std::string> read_text_arg(const Json& args, std::string_view key);

// Optional text: none for missing, null or another type.
std::optional<std::string> read_optional_text_arg(const Json& args, std::string_view key);

// Required non-negative integer of machine-word width ("usize").
Result<std::size_t> read_index_arg(const Json& args, std::string_view key);

// "now_unix": a whole non-negative number written without fraction or
// exponent; none for anything else.
std::optional<std::uint64_t> read_now_unix_arg(const Json& args);

// true or false; none for anything else.
std::optional<bool> read_optional_flag_arg(const Json& args, std::string_view key);

// "bad '{}': {}".
Error bad_arg(std::string_view key, std::string_view reason);

}  // namespace gearloom
