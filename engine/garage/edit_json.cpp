// Reading and writing field edits.
#include "engine/garage/edit_json.h"

#include <cstdint>
#include <optional>
#include <string>

#include "engine/core/fmt.h"
#include "engine/core/json_read.h"

namespace gearloom {
namespace {

// Converts field edits between JSON and Edit. read_edit accepts an object or a positional array
// and sends each to its own reader; read_edits applies it to a list. The array form holds ns, key
// and value, and only the object form can carry "made", which is why write_edits writes objects.
constexpr std::size_t kEditFields = 3;

Error duplicate_field(std::string_view key) {
  return make_error("duplicate field `" + std::string(key) + "`");
}

// When the edit was made: a whole number of microseconds, 0 to
// kLatestStamp.
Result<std::int64_t> read_made(const Json& value) {
  Result<std::uint64_t> made = read_u64(value);
  if (!made) return std::move(made).take_error();
  // Compared while still unsigned: a value above the signed range could turn negative in the cast
  // and slip under the limit.
  if (made.value() > static_cast<std::uint64_t>(kLatestStamp)) {
    return make_error(invalid_value_text(value, "a stamp no later than 9007199254740992"));
  }
  return static_cast<std::int64_t>(made.value());
}

Result<Edit> read_edit_object(const Json& object) {
  Edit edit;
  bool has_ns = false;
  bool has_key = false;
  for (auto it = object.begin(); it != object.end(); ++it) {
    const std::string& name = it.key();
    const bool is_ns = name == "ns";
    // Unknown members are skipped, whatever they hold.
    if (!is_ns && name != "key" && name != "value" && name != "made") continue;
    // A discarded value marks a repeated name, so it is caught before any reader sees it.
    if (it->is_discarded()) return duplicate_field(name);
    if (name == "value") {
      edit.value = *it;
      continue;
    }
    if (name == "made") {
      Result<std::int64_t> made = read_made(*it);
      if (!made) return std::move(made).take_error();
      edit.made = made.value();
      continue;
    }
    Result<std::string> text = read_text(*it);
    if (!text) return std::move(text).take_error();
    (is_ns ? edit.ns : edit.key) = std::move(text).value();
    (is_ns ? has_ns : has_key) = true;
  }
  // Only ns and key are required, and ns is named first when both are absent. Without "value" or
  // "made" the edit keeps its initial ones.
  if (!has_ns) return make_error("missing field `ns`");
  if (!has_key) return make_error("missing field `key`");
  return edit;
}

Result<Edit> read_edit_array(const Json& array) {
  Edit edit;
  const std::size_t length = array.size();
  // Stops at three elements, so a longer array is read this far and then refused by its length
  // below.
  for (std::size_t i = 0; i < length && i < kEditFields; ++i) {
    if (i == 2) {
      edit.value = array[i];
      continue;
    }
    Result<std::string> text = read_text(array[i]);
    if (!text) return std::move(text).take_error();
    (i == 0 ? edit.ns : edit.key) = std::move(text).value();
  }
  // Lengths are judged after the elements, so a first element that is not text is reported before
  // a wrong length. Two elements pass, and the value then stays as Edit starts it.
  if (length < 2) {
    return make_error("invalid length " + fmt_uint(length) +
                      ", expected struct Edit with 3 elements");
  }
  if (length > kEditFields) {
    return make_error("invalid length " + fmt_uint(length) + ", expected fewer elements in array");
  }
  return edit;
}

}  // namespace

Result<Edit> read_edit(const Json& value) {
  if (value.is_object()) return read_edit_object(value);
  if (value.is_array()) return read_edit_array(value);
  return type_error(value, "struct Edit");
}

Result<std::vector<Edit>> read_edits(const Json& value) {
  return read_list<Edit>(value, read_edit);
}

Json write_edits(const std::vector<Edit>& edits) {
  Json out = Json::array();
  for (const Edit& edit : edits) {
    Json written{{"key", edit.key}, {"ns", edit.ns}, {"value", edit.value}};
    // A stamp of 0 is left out, so such an edit is written with three members.
    if (edit.made != 0) written["made"] = edit.made;
    out.push_back(std::move(written));
  }
  return out;
}

}  // namespace gearloom
