// A small table as the rider pastes it, made from input bytes: a fuel,
// ignition, ETV or Target AFR table of at most 8 x 8 cells, with or without
// its axis labels, in one of the delimiters, decimals and line endings a
// paste may have. Values sit around what the kind of table holds, so that
// the analyses have something to say about them.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/fmt.h"
#include "tests/fuzz/byte_reader.h"

namespace gearloom::fuzz {

constexpr std::size_t kMaxMadeTableSide = 8;

struct TableKindShape {
  std::string_view table_id;
  std::optional<std::string_view> instance;
  double row_start;  // first RPM breakpoint at byte 0
  double col_start;  // first load breakpoint
  double col_step;   // load step per byte unit
  double value_base;
  double value_unit;  // value step per byte unit
};

constexpr std::array<TableKindShape, 6> kTableKinds = {{
    {"fuel_iap", "lower", 800.0, 0.0, 0.2, 600.0, 6.0},
    {"fuel_tps", "upper", 800.0, 0.5, 0.2, 600.0, 6.0},
    {"ignition", std::nullopt, 800.0, 0.5, 0.2, -10.0, 0.25},
    {"etv", "gear1", 1000.0, 0.0, 0.2, 0.0, 0.4},
    {"target_afr_tps", std::nullopt, 800.0, 0.5, 0.2, 11.0, 0.02},
    {"target_afr_iap", std::nullopt, 800.0, 0.0, 0.2, 11.0, 0.02},
}};

struct MadeTable {
  std::string table_id;
  std::optional<std::string> instance;
  std::string text;
};

namespace table_text_detail {

constexpr std::array<char, 3> kDelimiters = {'\t', ';', ','};

// Breakpoints from a start and a step per byte; a zero byte repeats the
// last breakpoint, so a few axes do not rise.
inline std::array<double, kMaxMadeTableSide> made_axis(ByteReader& in, std::size_t count,
                                                       double start, double unit) {
  std::array<double, kMaxMadeTableSide> axis{};
  double at = start + unit * in.byte();
  for (std::size_t i = 0; i < count; ++i) {
    axis[i] = at;
    at += unit * in.byte();
  }
  return axis;
}

}  // namespace table_text_detail

inline MadeTable make_table_text(ByteReader& in) {
  using namespace table_text_detail;
  const TableKindShape& kind = kTableKinds[in.below(kTableKinds.size())];
  const std::size_t rows = 1 + in.below(kMaxMadeTableSide);
  const std::size_t cols = 1 + in.below(kMaxMadeTableSide);
  const std::uint8_t form = in.byte();
  const bool labelled = (form & 3) != 0;
  const char delimiter = kDelimiters[(form >> 2) % kDelimiters.size()];
  const int decimals = (form >> 4) % 3;
  const std::string_view line_end = (form & 0x40) != 0 ? "\r\n" : "\n";
  const bool blank_cell_last = (form & 0x80) != 0;

  const auto row_axis = made_axis(in, rows, kind.row_start, 40.0);
  const auto col_axis = made_axis(in, cols, kind.col_start, kind.col_step);
  const double base = kind.value_base + kind.value_unit * in.byte();
  const double spread = kind.value_unit * (in.byte() % 32) / 32.0;

  MadeTable made{std::string(kind.table_id),
                 kind.instance ? std::optional<std::string>(*kind.instance) : std::nullopt, ""};
  std::string& text = made.text;
  if (labelled) {
    text += "RPM";
    for (std::size_t c = 0; c < cols; ++c) {
      text += delimiter;
      text += fmt_fixed(col_axis[c], 1);
    }
    text += line_end;
  }
  for (std::size_t r = 0; r < rows; ++r) {
    if (labelled) {
      text += fmt_fixed(row_axis[r], 0);
      text += delimiter;
    }
    for (std::size_t c = 0; c < cols; ++c) {
      if (c > 0) text += delimiter;
      const double value = base + spread * (static_cast<double>(in.byte()) - 128.0);
      text += fmt_fixed(value, decimals);
    }
    if (blank_cell_last) text += delimiter;
    text += line_end;
  }
  return made;
}

}  // namespace gearloom::fuzz
