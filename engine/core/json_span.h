// Where a member of a JSON text's outer object stands, found by the text's
// quotes and brackets alone, without reading a value: so that one member of
// two texts can be compared byte for byte, and the rest of a text read
// without it. Finding a member says nothing of whether the text is JSON;
// the reader of what is kept tells that.
//
// Cost: one pass over the text up to the member's end, no allocation.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gearloom {

struct TextSpan {
  std::size_t begin = 0;
  std::size_t end = 0;  // one past the last byte
};

// The bytes of the value of the outer object's member `name`. None when the
// text is no object, names the member other than exactly once, writes a key
// of the outer object with an escape (it could name the member in other
// bytes), or ends before the object does.
std::optional<TextSpan> find_outer_member(std::string_view text, std::string_view name);

// The elements of the array whose bytes are `array` (its brackets
// included), cut into at most `parts` runs of whole elements of about equal
// bytes, in order: each run from its first element's first byte to its last
// element's last. None when the array is empty, or is no plain run of
// elements parted by commas.
std::vector<TextSpan> split_array(std::string_view text, TextSpan array, std::size_t parts);

// The text with the span's bytes replaced by `with`.
std::string replace_span(std::string_view text, TextSpan span, std::string_view with);

}  // namespace gearloom
