// Field edits as JSON: an `Edit` read from an object {"ns", "key", "value"}
// with "made" when its stamp is known (a whole number of microseconds, 0
// to kLatestStamp), or an array [ns, key, value] (the value may be left out: null), a
// list read whole or not at all, and the written form. The reading errors are the
// JSON reader's words for a record of three fields: "missing field `ns`",
// "invalid type: integer `7`, expected a string", "invalid length 1,
// expected struct Edit with 3 elements", "invalid type: map, expected a
// sequence". Pure; never throws.
#pragma once

#include <vector>

#include "engine/core/json.h"
#include "engine/core/result.h"
#include "engine/models/bike_edit.h"

namespace gearloom {

Result<Edit> read_edit(const Json& value);

// Every element read with read_edit; the first that fails fails the list.
Result<std::vector<Edit>> read_edits(const Json& value);

// Per edit, in order, {"key", "made", "ns", "value"}, "made" only when the
// stamp is known (not 0).
Json write_edits(const std::vector<Edit>& edits);

}  // namespace gearloom
