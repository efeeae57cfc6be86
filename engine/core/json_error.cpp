// Plain sentences for JSON the reader cannot read.
#include "engine/core/json_error.h"

#include <algorithm>

#include "engine/core/fmt.h"

namespace gearloom {

namespace {

bool holds(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// What the parser expected where it stopped, from the part it was reading.
std::string_view expected_in(std::string_view message) {
  struct Part {
    std::string_view context;
    std::string_view phrase;
  };
  // Longer contexts first: "object key" also reads as "object".
  static constexpr Part kParts[] = {
      {"while parsing object key ", "expected a member name in double quotes"},
      {"while parsing object separator ", "expected `:`"},
      {"while parsing object ", "expected `,` or `}`"},
      {"while parsing array ", "expected `,` or `]`"},
      {"while parsing value ", "expected value"},
  };
  for (const Part& part : kParts) {
    if (holds(message, part.context)) return part.phrase;
  }
  return "invalid JSON";
}

// A fault of the lexer ("...- invalid number; expected digit after '-';
// last read: '-x'"): the words of its kind.
std::string_view lexer_fault(std::string_view message, std::string_view fault) {
  if (fault.starts_with("invalid string: control character"))
    return "control character in a string";
  if (fault.starts_with("invalid string: ill-formed UTF-8")) return "invalid UTF-8 in a string";
  if (fault.starts_with("invalid string: missing closing quote")) {
    return "unexpected end of the text";
  }
  if (fault.starts_with("invalid string")) return "invalid escape in a string";
  if (fault.starts_with("invalid number")) return "invalid number";
  if (fault.starts_with("invalid BOM")) return "invalid byte order mark";
  return expected_in(message);  // an unknown word: not a value where one was due
}

std::string_view fault_of(std::string_view message) {
  if (holds(message, "number overflow")) return "number out of range";
  if (holds(message, "; expected end of input")) return "trailing characters";
  const std::size_t dash = message.find(" - ");
  const std::size_t last_read = message.find("; last read: ");
  if (dash != std::string_view::npos && last_read != std::string_view::npos && dash < last_read) {
    return lexer_fault(message, message.substr(dash + 3, last_read - dash - 3));
  }
  if (holds(message, "- unexpected end of input")) return "unexpected end of the text";
  return expected_in(message);
}

}  // namespace

std::string json_syntax_error_text(std::string_view text, std::size_t position,
                                   std::string_view library_message) {
  const std::string_view read = text.substr(0, std::min(position, text.size()));
  const std::size_t line_start =
      read.rfind('\n') == std::string_view::npos ? 0 : read.rfind('\n') + 1;
  const auto line = 1 + std::count(read.begin(), read.end(), '\n');
  const std::size_t column = position - line_start;
  return std::string(fault_of(library_message)) + " at line " + fmt_uint(line) + " column " +
         fmt_uint(column);
}

}  // namespace gearloom
