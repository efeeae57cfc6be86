// The focus of an explanation read from the operation's arguments.
#include "engine/explain/explain_focus.h"

#include <string>
#include <vector>

#include "engine/core/args.h"

namespace gearloom {

namespace {

// An array of strings; none for anything else (null included).
std::optional<std::vector<std::string>> read_ids(const Json& value) {
  if (!value.is_array()) return std::nullopt;
  std::vector<std::string> ids;
  ids.reserve(value.size());
  for (const Json& item : value) {
    if (!item.is_string()) return std::nullopt;
    ids.push_back(item.get<std::string>());
  }
  return ids;
}

// Reads one of the three places into the focus; false when its type is wrong.
bool read_place(Focus& focus, std::size_t place, const Json& value) {
  if (place == 2) {
    if (value.is_null()) return true;
    if (!value.is_string()) return false;
    focus.table_id = value.get<std::string>();
    return true;
  }
  std::optional<std::vector<std::string>> ids = read_ids(value);
  if (!ids) return false;
  (place == 0 ? focus.change_ids : focus.flag_ids) = std::move(*ids);
  return true;
}

std::optional<Focus> read_focus_object(const Json& value) {
  static constexpr const char* kNames[] = {"changeIds", "flagIds", "tableId"};
  Focus focus;
  for (std::size_t place = 0; place < 3; ++place) {
    const Json* member = find_arg(value, kNames[place]);
    if (member && !read_place(focus, place, *member)) return std::nullopt;
  }
  return focus;
}

std::optional<Focus> read_focus_array(const Json& value) {
  if (value.size() > 3) return std::nullopt;
  Focus focus;
  for (std::size_t place = 0; place < value.size(); ++place) {
    if (!read_place(focus, place, value[place])) return std::nullopt;
  }
  return focus;
}

}  // namespace

std::optional<Focus> read_explain_focus(const Json& args) {
  const Json* value = find_arg(args, "focus");
  if (!value || value->is_null()) return std::nullopt;
  if (value->is_object()) return read_focus_object(*value);
  if (value->is_array()) return read_focus_array(*value);
  return std::nullopt;
}

}  // namespace gearloom
