// Texts that a server sent, before they go anywhere: the check that a
// token holds no control byte (it would end a header line), a message made
// fit to show the rider or to write on a line of standard error, and the
// check that words are text rather than markup (a proxy's or a captive
// portal's HTML page is no message).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace gearloom {

inline constexpr std::size_t kServerTextChars = 300;

// At most kServerTextChars characters, cleaned as shown_text cleans a text
// (engine/core/text.h): cut at a character boundary with "…" after the
// cut, no control characters and no direction controls, an ill-formed
// UTF-8 piece as U+FFFD. Linear in the text up to the cut.
std::string shown_server_text(std::string_view text);

// True for the bytes no header value, log line or stored token may hold:
// below 0x20 and 0x7F.
bool is_control_byte(char byte);

// True when the text holds a byte of is_control_byte.
bool holds_control_byte(std::string_view text);

// True when the text holds a tag of HTML or XML: "<" followed by a letter,
// by "/" and a letter, by "!" (a comment or a doctype) or by "?" (a
// processing instruction), with a ">" somewhere after it. "a < b" and "<=
// 40" are text. One pass over the text.
bool holds_markup(std::string_view text);

}  // namespace gearloom
