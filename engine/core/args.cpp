// Readers of the arguments of engine operations: each looks one key up in the
// argument object and answers the value or the "bad 'KEY': ..." error.
#include "engine/core/args.h"

#include <limits>

namespace gearloom {
namespace {

constexpr std::string_view kIndexName = "usize";

// The static object outlives every call, so arg_or_null can return a reference to it for a missing
// key.
const Json& null_json() {
  static const Json null_value;
  return null_value;
}

// The member under `key`, a missing one read as null.
const Json& arg_or_null(const Json& args, std::string_view key) {
  const Json* value = find_arg(args, key);
  return value != nullptr ? *value : null_json();
}

// The value of a JSON integer that is not negative, whatever its stored kind.
std::optional<std::uint64_t> non_negative_integer(const Json& value) {
  // Unsigned has to be tried first: the signed lookup also accepts a value stored as unsigned, and
  // one above the signed 64-bit maximum would then read as negative and be refused.
  if (const auto* number = value.get_ptr<const Json::number_unsigned_t*>()) return *number;
  if (const auto* number = value.get_ptr<const Json::number_integer_t*>()) {
    if (*number >= 0) return static_cast<std::uint64_t>(*number);
  }
  return std::nullopt;
}

}  // namespace

// The pointer refers into `args`, so it is valid only while that value lives and is not changed.
const Json* find_arg(const Json& args, std::string_view key) {
  const auto* members = args.get_ptr<const Json::object_t*>();
  if (members == nullptr) return nullptr;
  const auto member = members->find(key);
  return member != members->end() ? &member->second : nullptr;
}

bool has_arg(const Json& args, std::string_view key) { return find_arg(args, key) != nullptr; }

// A missing key and an explicit null give the same error, since both arrive here as null.
Result<std::string> read_text_arg(const Json& args, std::string_view key) {
  const Json& value = arg_or_null(args, key);
  if (const auto* text = value.get_ptr<const Json::string_t*>()) return *text;
  return bad_arg(key, invalid_type_text(value, "a string"));
}

// A value of the wrong type is dropped silently: 5 under the key reads the same as no key at all.
std::optional<std::string> read_optional_text_arg(const Json& args, std::string_view key) {
  if (const Json* value = find_arg(args, key)) {
    if (const auto* text = value->get_ptr<const Json::string_t*>()) return *text;
  }
  return std::nullopt;
}

Result<std::size_t> read_index_arg(const Json& args, std::string_view key) {
  const Json& value = arg_or_null(args, key);
  // The kind is checked before the range, which decides the error: 2.0 is not stored as an integer
  // and gives "invalid type", while -1 passes here and gives "invalid value" below.
  if (!value.is_number_integer()) return bad_arg(key, invalid_type_text(value, kIndexName));
  const std::optional<std::uint64_t> number = non_negative_integer(value);
  // The upper bound matters where size_t is narrower than 64 bits: with 32 bits, 4294967296 is
  // refused instead of being cut to 0.
  if (!number || *number > std::numeric_limits<std::size_t>::max()) {
    return bad_arg(key, invalid_value_text(value, kIndexName));
  }
  return static_cast<std::size_t>(*number);
}

std::optional<std::uint64_t> read_now_unix_arg(const Json& args) {
  const Json* value = find_arg(args, "now_unix");
  return value != nullptr ? non_negative_integer(*value) : std::nullopt;
}

// An explicit false comes back as a present value, so callers can tell it from none. The number 1
// or the text "true" gives none.
std::optional<bool> read_optional_flag_arg(const Json& args, std::string_view key) {
  if (const Json* value = find_arg(args, key)) {
    if (const auto* flag = value->get_ptr<const Json::boolean_t*>()) return *flag;
  }
  return std::nullopt;
}

Error bad_arg(std::string_view key, std::string_view reason) {
  std::string message = "bad '";
  message += key;
  message += "': ";
  message += reason;
  return Error{std::move(message)};
}

}  // namespace gearloom
