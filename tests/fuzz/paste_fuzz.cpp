// The table paste parser on any text. A paste that parses must survive
// copy-out unchanged: written back with its own values it reads back to the
// same values, passes copy-out's own check, and copied out once more gives
// the same text again. The written text is the pasted text byte for byte
// unless the parser dropped something the layout does not keep: trailing
// NUL characters, or a cell of white space at the end of a line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "engine/tables/grid.h"
#include "engine/tables/grid_write.h"
#include "tests/fuzz/paste_text.h"

using namespace gearloom;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::input_text(data, size);

  const PasteParse parse = parse_pasted_table(text);
  if (const PasteError* error = std::get_if<PasteError>(&parse)) {
    fuzz::require(!paste_error_text(*error).empty(), "a refused paste has no message");
    return 0;
  }
  const ParsedTable& parsed = std::get<ParsedTable>(parse);
  fuzz::require(parsed.values.size() == parsed.rows && parsed.layout.raw.size() == parsed.rows,
                "a parsed paste disagrees with its row count");

  const std::uint64_t decimals = parsed.layout.decimals;
  if (check_decimals_writable(decimals)) return 0;
  const auto written = format_paste_grid(parsed, parsed.values, decimals);
  fuzz::require(std::holds_alternative<std::string>(written),
                "copy-out refused an unchanged paste");
  const std::string& out = std::get<std::string>(written);

  // Read back as WRT does, under the layout the table was pasted in.
  const PasteFormat format = paste_format_of(parsed.layout);
  const PasteParse again = parse_pasted_table_as(out, format);
  const ParsedTable* reread = std::get_if<ParsedTable>(&again);
  fuzz::require(reread != nullptr && tables_equal(reread->values, parsed.values),
                "copy-out of a paste does not read back to its values");
  fuzz::require(!verify_paste_output(out, parsed.values, decimals, format),
                "copy-out's check refuses an unchanged paste");
  const auto rewritten = format_paste_grid(*reread, reread->values, reread->layout.decimals);
  fuzz::require(
      std::holds_alternative<std::string>(rewritten) && std::get<std::string>(rewritten) == out,
      "copy-out of a copied-out paste changes its text");
  if (!text.ends_with('\0') && !fuzz::ends_a_line_in_a_blank_cell(text, parsed.layout.delimiter)) {
    fuzz::require(out == text, "copy-out of an unchanged paste is not the pasted text");
  }
  return 0;
}
