// Percent escapes in request paths and query strings: "%" and two hex digits
// (either case) stand for that byte; a "%" without two hex digits after it
// stays as it is. The result is bytes, not necessarily UTF-8 (a caller that
// needs text passes it through replace_invalid_utf8). Allocates the result
// only; never fails.
#pragma once

#include <string>
#include <string_view>

namespace gearloom {

// The text with its percent escapes decoded; "+" stays "+".
std::string decode_percent_escapes(std::string_view text);

// A name or value of a form-encoded query string: percent escapes decoded
// and each "+" read as a space.
std::string decode_form_escapes(std::string_view text);

}  // namespace gearloom
