// JSON writers shared by the operations that show tables to the page: table
// rows, optional counts, the paste layout and the "table.get" view.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/core/json.h"
#include "engine/core/rows.h"
#include "engine/tables/grid.h"
#include "engine/tables/profile.h"
#include "engine/tables/slot.h"

namespace gearloom {

// One list per row; finite values as numbers, others null.
Json table_rows_to_json(const Rows& rows);

// A list of floats; non-finite values null.
Json floats_to_json(const std::vector<double>& values);

// Adds `key` with the integer, or null when none.
void put_opt_u64(Json& object, std::string_view key, const std::optional<std::uint64_t>& value);

// The fifteen-member JSON form of a paste layout.
Json paste_layout_to_json(const PasteLayout& layout);

// The "table.get" view of one slot.
Json table_view_to_json(std::string_view slot_name, const TableSlot& slot,
                        const EcuProfile& profile);

}  // namespace gearloom
