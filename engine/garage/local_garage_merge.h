// Taking another program's garage file into this program's Garage: a
// three-way merge of local garage documents. `base` is the document this
// program last read from the file or wrote to it, `mine` its Garage now,
// `theirs` the file as another program left it. What only one side changed
// since `base` is taken from that side; what both changed alike is kept
// once. Lists of bikes (arrays whose elements carry a text "id") and maps
// (objects, such as the pending edits by bike id) are merged element by
// element: a bike or an edit list one side added is kept, one side removed
// is dropped unless the other side changed it, and one both sides changed
// differently keeps this program's. Any other member both sides changed
// keeps this program's value. So neither side's change is lost, and a
// removal is not undone. Cost: each list is indexed once by id (n log n).
#pragma once

#include "engine/core/json.h"

namespace gearloom {

// The merged document (the schema and any member follow the rules above).
// A `base` that is not an object counts as an empty document.
Json merge_local_garage(const Json& base, const Json& mine, const Json& theirs);

}  // namespace gearloom
