// Approval sets written straight to text in the reply form: the bytes of
// write_json(approval_set_to_json(set)), members in ascending key order,
// without building the JSON value. A set of a million changes then costs its
// text and nothing more.
#pragma once

#include <cstddef>
#include <string>

#include "engine/core/json.h"
#include "engine/tables/approval.h"

namespace gearloom {

// Writes the set as one JSON value.
void write_approval_set(CompactWriter& w, const ApprovalSet& set);

// About the number of bytes write_approval_set writes, for reserving.
std::size_t approval_set_text_size(const ApprovalSet& set);

}  // namespace gearloom
