// Whether the field merge still takes one pending edit alone on a server
// bike: the answer merge_tune_fields gives on an unchanged copy of the bike,
// without copying it. The edit's own checks run on an empty record; the
// size of the bike's extension data after the edit is worked out from the
// sizes of the members on the edit's path, each measured once per bike.
// So a bike of any size with any number of pending edits costs one pass
// over its extension data per level of the paths edited, and each edit
// work in its own size.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/core/json.h"
#include "engine/models/bike_edit.h"

namespace gearloom {

class EditProbe {
 public:
  explicit EditProbe(const Json& bike) : bike_(bike) {}

  bool accepts(const Edit& edit);

 private:
  // An object's compact text size and member count after a change; `node`
  // is the object as it stands before the change (null: an empty object).
  struct Shape {
    std::size_t bytes = 2;
    std::size_t members = 0;
    const Json* node = nullptr;
  };

  std::size_t size_of(const Json& value);
  Shape shape_of(const Json* value);
  Shape set_at(const Shape& object, const std::vector<std::string_view>& pieces, std::size_t index,
               std::size_t value_bytes);
  Shape remove_at(const Shape& object, const std::vector<std::string_view>& pieces,
                  std::size_t index);
  Shape with_member(const Shape& object, std::string_view name, std::size_t bytes);
  Shape without_member(const Shape& object, std::string_view name);
  std::size_t ext_bytes_after(const Edit& edit, const Json* value);

  const Json& bike_;
  std::optional<bool> ext_fits_;
  std::unordered_map<const Json*, std::size_t> sizes_;  // compact text bytes, by value
};

}  // namespace gearloom
