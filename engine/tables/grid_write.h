// Writing a table back as the text the rider pastes into WRT's Values tab, in
// the exact layout it was pasted in, and checking that text by reading it
// back with the paste parser under that layout's separators. Pure functions; no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "engine/core/rows.h"
#include "engine/tables/grid.h"
#include "engine/tables/slot.h"

namespace gearloom {

// The most digits after the point a cell can be written with.
inline constexpr std::uint64_t kMaxWriteDecimals = 65535;

// None when `decimals` can be written, else "Too many decimals to write ({})".
std::optional<std::string> check_decimals_writable(std::uint64_t decimals);

// The whole table in its paste layout: unchanged cells as their pasted text,
// changed cells formatted anew. Fails with "Shape changed: expected {} x {}",
// "Too many decimals to write ({})" (neither with a cell), or "Value is not a
// finite number" at the cell (0-based value row and column, headers not
// counted).
std::variant<std::string, PasteError> format_paste_grid(const ParsedTable& pasted,
                                                        const Rows& values, std::uint64_t decimals);

// A changed cell's text: exactly `decimals` digits, ties to even, no "-" on
// a value that rounds to zero, grouped by `thousands`, "," under decimal_comma.
// Empty when `decimals` is above kMaxWriteDecimals.
std::string format_cell_number(double value, std::uint64_t decimals, std::optional<char> thousands,
                               bool decimal_comma);

// The first row from which every row to the end is fully finite, or
// "No fully readable row" / "Row {} has unreadable cells below readable rows;
// paste this table from WRT first".
std::variant<std::size_t, std::string> require_readable_row(const Rows& values);

// Rows from `first` on, each cell with exactly `decimals` digits, cells joined
// by the delimiter, every row ended by the line ending. Empty when `decimals`
// is above kMaxWriteDecimals.
std::string format_recorded_rows(const Rows& values, std::size_t first, std::uint64_t decimals,
                                 char delimiter, LineEnding line_ending);

// Reads the text back under `format` (the delimiter and number format it was
// written in, never detected afresh: WRT reads it in the rider's locale) and
// compares it with the expected rows within half a unit of the last decimal;
// none when it matches. A parser error stands as the parser gave it; "Output
// shape mismatch" and "Output cell {} != approved {}" are at 0-based rows and
// columns of `expected`.
std::optional<PasteError> verify_paste_output(std::string_view text, const Rows& expected,
                                              std::uint64_t decimals, const PasteFormat& format);

// Same shape and every cell equal as a double (NaN never equal).
bool tables_equal(const Rows& a, const Rows& b);

// "{} rpm, {} %" with the row breakpoint of `row` and the first column one; a
// breakpoint the axes lack reads as NaN.
std::string format_axis_label_at(std::size_t row, const SlotAxes& axes);

}  // namespace gearloom
