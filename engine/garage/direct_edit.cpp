// The pending edits a direct edit of a server bike settles.
#include "engine/garage/direct_edit.h"

#include <algorithm>

namespace gearloom {

// Names the fields a direct edit set and drops the older pending edits of those fields.
// settle_outranked_edits takes the names from direct_edit_fields and compares them with each
// pending edit's namespace and key, so the spelling here must match theirs exactly; a mismatch
// would leave an older edit waiting.
std::vector<std::pair<std::string, std::string>> direct_edit_fields(const BikeEdits& edits) {
  std::vector<std::pair<std::string, std::string>> fields;
  auto add = [&fields](bool set, const char* ns, const char* key) {
    if (set) fields.emplace_back(ns, key);
  };
  add(edits.primary.has_value(), "bike", "primary");
  add(edits.gears.has_value(), "bike", "gears");
  add(edits.front.has_value(), "bike", "front");
  add(edits.rear.has_value(), "bike", "rear");
  add(edits.tire.has_value(), "bike", "tire");
  add(edits.redline.has_value(), "bike", "redline");
  add(edits.octane.has_value(), "loom", "octane");
  add(edits.tire_circ_mm.has_value(), "loom", "tireCircMm");
  add(edits.ecu_part_number.has_value(), "loom", "ecuPartNumber");
  add(edits.wrt_version.has_value(), "loom", "wrtVersion");
  add(edits.log_box.has_value(), "loom", "logBox");
  return fields;
}

void settle_outranked_edits(GarageState& garage, const std::string& id, const BikeEdits& edits,
                            std::int64_t made) {
  const auto list = garage.pending.find(id);
  if (list == garage.pending.end()) return;
  const auto fields = direct_edit_fields(edits);
  const std::size_t before = list->second.size();
  std::erase_if(list->second, [&fields, made](const Edit& edit) {
    // Strictly earlier: with a direct edit made at 100, a pending one from 99 goes and one from
    // 100 stays.
    return edit.made < made &&
           std::any_of(fields.begin(), fields.end(), [&edit](const auto& field) {
             return field.first == edit.ns && field.second == edit.key;
           });
  });
  // Erasing ends the use of `list`, so this comes last. A list that was already empty on entry is
  // left alone.
  if (before != 0 && list->second.empty()) garage.pending.erase(list);
}

}  // namespace gearloom
