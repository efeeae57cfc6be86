// Approval sets written straight to text in the reply form: the bytes of
// write_json(approval_set_to_json(set)), members in ascending key order,
// without building the JSON value. A set of a million changes then costs its
// text and nothing more.
#pragma once

#include <cstddef>
#include <string>

#include "engine/tables/approval.h"

namespace gearloom {

// Appends the set as one JSON value.
void append_approval_set(std::string& out, const ApprovalSet& set);

// About the number of bytes append_approval_set appends, for reserving.
std::size_t approval_set_text_size(const ApprovalSet& set);

}  // namespace gearloom
