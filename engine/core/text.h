// Text helpers over UTF-8: Unicode White_Space trimming and counts of Unicode
// scalar values. Pure functions; they never allocate except where a string is
// returned, and they never fail on invalid UTF-8 (a stray byte is one unit).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace gearloom {

// Removes Unicode White_Space characters (U+0009..U+000D, U+0020, U+0085,
// U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000)
// from both ends.
std::string_view trim_ws(std::string_view text);
std::string_view trim_ws_start(std::string_view text);
std::string_view trim_ws_end(std::string_view text);

// True for the Unicode White_Space characters listed above.
bool is_white_space_scalar(char32_t c);

// True when the text is empty after trim_ws.
bool is_blank(std::string_view text);

// One step of UTF-8 decoding at the front of a text. A valid sequence gives
// its scalar value and byte length; otherwise `valid` is false and `length`
// covers the longest prefix that could have begun a valid sequence (at least
// one byte), so that each ill-formed piece can be replaced once. An empty
// text gives length 0.
struct Utf8Step {
  char32_t scalar = 0;
  std::size_t length = 0;
  bool valid = false;
};
Utf8Step decode_utf8_front(std::string_view text);

// The text with each ill-formed UTF-8 piece (as decode_utf8_front splits
// them) replaced by U+FFFD.
std::string replace_invalid_utf8(std::string_view bytes);

// True when the whole text is well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// Number of Unicode scalar values; an invalid byte counts as one.
std::size_t count_scalars(std::string_view text);

// The first `count` scalar values of a text (an invalid byte counts as one),
// or the whole text when it is shorter; never splits a sequence.
std::string truncate_chars(std::string_view text, std::size_t count);

// A text from outside made fit to show: at most `most_chars` characters,
// cut at a character boundary with "…" after the cut, no control characters
// (C0, DEL and C1 each become one space) and no direction controls: the
// embeddings, overrides and isolates U+202A-U+202E and U+2066-U+2069 are
// left out (they do not count), so no outside text turns the words after it
// around. An ill-formed UTF-8 piece counts as one character and becomes
// U+FFFD. The work stops at the cut (and a run of direction controls is
// passed over once), so it is linear in the text up to the cut.
std::string shown_text(std::string_view text, std::size_t most_chars);

// ASCII letters a..z to upper case (other bytes unchanged).
std::string ascii_upper(std::string_view text);
// ASCII letters A..Z to lower case (other bytes unchanged).
std::string ascii_lower(std::string_view text);

}  // namespace gearloom
