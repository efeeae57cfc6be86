// What copy-out cannot write back as it was pasted: a line that ends in a
// cell of white space after its last delimiter. The parser drops that cell
// and the layout keeps only the delimiter, so the cell's white space is lost.
#pragma once

#include <string_view>

#include "engine/core/text.h"
#include "tests/fuzz/fuzz_support.h"

namespace gearloom::fuzz {

inline bool ends_a_line_in_a_blank_cell(std::string_view text, char delimiter) {
  for (std::string_view line : split_lines(text)) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::size_t last = line.rfind(delimiter);
    if (last == std::string_view::npos) continue;
    const std::string_view cell = line.substr(last + 1);
    if (!cell.empty() && is_blank(cell)) return true;
  }
  return false;
}

}  // namespace gearloom::fuzz
