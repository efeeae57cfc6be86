// The JSON reader's sentence for a text it cannot read: what was wrong and
// where, in words the rider can act on ("expected value at line 1 column
// 1"), never the parsing library's own message, which carries its error
// codes and quotes the text it stopped in.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace gearloom {

// "{what} at line {L} column {C}": L counts from 1, C is the byte of the
// line where the reader stopped (`position`, the count of bytes it had
// read; the end of the text counts as one more). `library_message` is the
// parser's own message, used only to tell the kinds of fault apart:
// "expected value", "expected a member name in double quotes", "expected
// `:`", "expected `,` or `}`", "expected `,` or `]`", "unexpected end of
// the text", "trailing characters", "invalid number", "number out of
// range", "control character in a string", "invalid UTF-8 in a string",
// "invalid escape in a string", "invalid byte order mark", or "invalid
// JSON" for any other.
std::string json_syntax_error_text(std::string_view text, std::size_t position,
                                   std::string_view library_message);

}  // namespace gearloom
