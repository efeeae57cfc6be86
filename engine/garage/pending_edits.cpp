// Pending edits laid over a copy of a bike.
#include "engine/garage/pending_edits.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string_view>
#include <utility>

#include "engine/garage/bike_json.h"
#include "engine/models/field_merge.h"

namespace gearloom {
namespace {

// Stores (or with null removes) each fuel mix in order; answers whether any
// fuel-mix edit was there.
Result<bool> store_fuel_mixes(Json& bike, const std::vector<Edit>& edits) {
  bool stored = false;
  for (const Edit& edit : edits) {
    if (!is_fuel_mix_edit(edit)) continue;
    if (!bike.is_object()) return make_error("Bike not found");
    if (!bike.contains("ext")) bike["ext"] = Json::object();
    Json& ext = bike["ext"];
    if (!ext.is_object()) return make_error("bad ext");
    Json& loom = ext["loom"];  // made null when missing; set_object_member makes it an object
    const std::optional<Json> mix =
        edit.value.is_null() ? std::nullopt : std::optional<Json>(edit.value);
    set_object_member(loom, "fuelMix", mix);
    stored = true;
  }
  return stored;
}

void stamp_member(Json& object, std::int64_t stamp) {
  const Json* old = find_member(object, "updatedAt");
  object["updatedAt"] = stamp_after(read_change_stamp(old), stamp);
}

// After a fuel mix: the loom extension's stamp and version, and the bike's
// stamp when no field edit has moved it.
void stamp_fuel_mix(Json& bike, bool field_edits, std::int64_t stamp) {
  if (auto ext = bike.find("ext"); ext != bike.end() && ext->is_object()) {
    if (auto loom = ext->find("loom"); loom != ext->end() && loom->is_object()) {
      stamp_member(*loom, stamp);
      (*loom)["v"] = 1;
    }
  }
  if (!field_edits) stamp_member(bike, stamp);
}

// Fuel mixes first, then the field edits on top, then the fuel-mix stamps.
Result<Json> merge_with_fuel_mixes(const Json& bike, const std::vector<Edit>& edits,
                                   const std::vector<Edit>& field_edits, std::int64_t stamp) {
  Json copy = bike;
  Result<bool> stored = store_fuel_mixes(copy, edits);
  if (!stored) return std::move(stored).take_error();
  Result<Json> merged = merge_tune_fields(copy, field_edits, stamp);
  if (merged) stamp_fuel_mix(merged.value(), !field_edits.empty(), stamp);
  return merged;
}

// Marks the bike deleted; stamps it when no other edit has.
void mark_removed(Json& bike, bool stamped, std::int64_t stamp) {
  bike["deleted"] = true;
  if (!stamped) stamp_member(bike, stamp);
}

}  // namespace

bool is_fuel_mix_edit(const Edit& edit) { return edit.ns == "loom" && edit.key == "fuelMix"; }

Edit removal_edit(std::int64_t made) { return Edit{"bike", "deleted", true, made}; }

bool is_removal_edit(const Edit& edit) {
  return edit.ns == "bike" && edit.key == "deleted" && edit.value.is_boolean() &&
         edit.value.get<bool>();
}

bool removes_bike(const std::vector<Edit>& edits) {
  return std::any_of(edits.begin(), edits.end(), is_removal_edit);
}

std::size_t count_unsent_edits(const std::vector<Edit>& edits, bool removal_may_go_out) {
  if (removal_may_go_out) return edits.size();
  return edits.size() -
         static_cast<std::size_t>(std::count_if(edits.begin(), edits.end(), is_removal_edit));
}

bool made_before(const Edit& edit, const Edit& other) { return edit.made < other.made; }

void stamp_edits(std::vector<Edit>& edits, std::int64_t made) {
  for (Edit& edit : edits) edit.made = made;
}

void give_way_to_later_changes(std::vector<Edit>& edits) {
  const auto removal = std::find_if(edits.begin(), edits.end(), is_removal_edit);
  if (removal == edits.end()) return;
  const std::int64_t removed = removal->made;
  const bool changed_after = std::any_of(edits.begin(), edits.end(), [removed](const Edit& edit) {
    return !is_removal_edit(edit) && edit.made >= removed;
  });
  if (changed_after) std::erase_if(edits, is_removal_edit);
}

void dedupe_pending_edits(std::vector<Edit>& edits) {
  // The rider's latest act of each field: the latest stamp, and of equal
  // stamps the later in the list. Then the kept ones close up in their
  // order.
  std::map<std::pair<std::string_view, std::string_view>, std::size_t> latest;
  for (std::size_t i = 0; i < edits.size(); ++i) {
    const auto [at, added] = latest.try_emplace({edits[i].ns, edits[i].key}, i);
    if (!added && !made_before(edits[i], edits[at->second])) at->second = i;
  }
  std::vector<bool> keep(edits.size());
  for (const auto& [field, index] : latest) keep[index] = true;
  std::size_t next = 0;
  for (std::size_t i = 0; i < edits.size(); ++i) {
    if (!keep[i]) continue;
    if (next != i) edits[next] = std::move(edits[i]);
    ++next;
  }
  edits.resize(next);
}

Result<Json> apply_pending_edits(const Json& bike, const std::vector<Edit>& edits,
                                 std::int64_t stamp) {
  std::vector<Edit> field_edits;
  std::size_t removals = 0;
  for (const Edit& edit : edits) {
    if (is_removal_edit(edit)) {
      ++removals;
    } else if (!is_fuel_mix_edit(edit)) {
      field_edits.push_back(edit);
    }
  }
  const bool fuel_mix = field_edits.size() + removals != edits.size();
  Result<Json> merged = fuel_mix ? merge_with_fuel_mixes(bike, edits, field_edits, stamp)
                                 : merge_tune_fields(bike, field_edits, stamp);  // one copy
  if (!merged) return merged;
  if (removals > 0) mark_removed(merged.value(), fuel_mix || !field_edits.empty(), stamp);
  // The field merge checks the size of what its edits changed; a fuel mix,
  // or a record that came in too large with no edit, is checked here.
  if (fuel_mix || edits.empty()) {
    if (std::optional<Error> too_big = check_ext_size(merged.value())) return std::move(*too_big);
  }
  return merged;
}

}  // namespace gearloom
