// The changes made to a bike on this PC since a copy of it, as the field
// edits that make them: so that a bike made here that another program
// carried to the server keeps this program's changes, sent as edits of
// the server's copy (fields this program did not change keep the server's
// values). Pure.
#pragma once

#include <vector>

#include "engine/core/json.h"
#include "engine/models/bike_edit.h"

namespace gearloom {

// One edit per field of the built-in field list whose value differs
// between the copy and the bike now (null for one the bike no longer
// holds, which clears it), in the list's order, then the saved fuel mix as
// its own edit. Trellan's fields are only read here, so they give none;
// the wet weight gives none while the bike derives it from a weight or
// basis that changed too (the edit of either derives it anew). A field
// whose value is an object (a cam pick) is one value. Linear in the
// fields and the bikes' sizes.
std::vector<Edit> bike_changes_since(const Json& base, const Json& now);

// A copy for the bike to be told from when only its changes since an
// unknown copy are known (a garage file of an earlier version kept a sent
// bike's changes instead of the copy sent): the bike now with each changed
// field taken out, or set to null where the bike now holds none, so that
// bike_changes_since gives those fields again as the bike now holds them,
// and any field changed later too. A removal is no field. Linear in the
// bike and the changes.
Json copy_before_changes(const Json& now, const std::vector<Edit>& changes);

}  // namespace gearloom
