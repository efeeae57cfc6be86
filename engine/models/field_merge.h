// Merging field edits into a Garage bike record: every edit is checked
// against the garage fields schema and written into a copy of the bike (a
// top-level member, or a dotted path under ext.<namespace>); the derived wet
// weight and the change stamps follow, and the bike's extension data must
// stay within 16 KB. The bike given is never changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/core/json.h"
#include "engine/core/result.h"
#include "engine/models/bike_edit.h"

namespace gearloom {

// The merged copy, or the first refusal: "Bike not found" (not an object),
// the read-only Trellan sentence, "Unknown bike field {ns}:{key}", a field
// check's sentence, or the 16 KB sentence. An empty edit list answers the
// copy unchanged and unstamped.
Result<Json> merge_tune_fields(const Json& bike, const std::vector<Edit>& edits,
                               std::int64_t now_ms);

// The members a bike derives from its fields, derived anew from the
// fields it holds: the wet weight, from "weight" and "weightBasis" (dry:
// round(weight x 1.075); not dry: none; dry without a numeric weight: as
// it is), as an edit of either derives it.
void derive_bike_members(Json& bike);

// The fields derivation reads and the members it writes, as one value:
// two records that agree on it need no derivation between them.
Json derivation_members(const Json& bike);

// Whether the bike's derived members are what derive_bike_members gives.
bool holds_derived_members(const Json& bike);

// The bytes of the compact text of the bike's "ext" (members in key order,
// the engine's number forms), whatever its kind; 0 for a value that is not
// an object or has no "ext". The 16 KB limit counts these bytes.
std::size_t ext_json_bytes(const Json& bike);

// The 16 KB sentence when ext_json_bytes is above 16384; none otherwise.
std::optional<Error> check_ext_size(const Json& bike);

// Sets (or with no value removes) the member at a dotted key inside the
// target, which becomes an empty object first when it is not one. Setting
// makes objects on the way; removing prunes the objects it empties, up to
// (not including) the target.
void set_object_member(Json& target, std::string_view dotted_key, const std::optional<Json>& value);

// The pieces of a dotted key, "a.b.c" as a, b and c (empty pieces kept).
std::vector<std::string_view> split_dotted_key(std::string_view key);

// A record's change stamp: an integer within 64 signed bits; none for a
// missing value, a float, or an integer beyond that range.
std::optional<std::int64_t> read_change_stamp(const Json* value);

// The stamp after `previous` (none counts as 0): previous + 1, held at
// 2^63 - 1 so that it never wraps back in time; never below now_ms.
std::int64_t stamp_after(std::optional<std::int64_t> previous, std::int64_t now_ms);

// stamp_after of read_change_stamp(previous), as a JSON integer.
Json next_change_stamp(const Json* previous, std::int64_t now_ms);

}  // namespace gearloom
