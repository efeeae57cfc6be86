// Rows of 64-bit floats: how every table's values are held (NaN for a blank or
// unreadable cell). Row-major, every row the same length.
#pragma once

#include <vector>

namespace gearloom {

using Row = std::vector<double>;
using Rows = std::vector<Row>;

// An independent copy of the rows.
inline Rows clone_value_rows(const Rows& rows) { return rows; }

}  // namespace gearloom
