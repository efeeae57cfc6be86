// The request reader: the JSON text of one request (the engine tool's line,
// the page's invocation) read by simdjson's DOM parser and built into the
// engine's Json value. A request can carry a whole log as one string member,
// so the text is read at memory speed and every string member is made once,
// at its final size.
//
// It reads exactly what parse_json_marking_duplicates reads, with the same
// value (integer kinds, duplicate members kept or marked invalid at the same
// depths) and refuses what it refuses, with its error text; the one
// difference is nesting deeper than kMaxJsonDepth, refused here with
// "JSON nests deeper than 256 levels". Never throws; never recurses.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "engine/core/json.h"
#include "engine/core/result.h"

namespace gearloom {

// `from_depth` as in parse_json_marking_duplicates.
Result<Json> read_request_json(std::string_view text, std::size_t from_depth);

// The room after a text's end that the reader needs to read it in place.
inline constexpr std::size_t kRequestTextPadding = 64;

// The same reader on a text it may give room after its end: the text's
// content is unchanged, its capacity grows by the parser's padding when it
// has less spare room than that, and the parser then reads the bytes where
// they lie instead of copying a long request once more.
Result<Json> read_request_json(std::string& text, std::size_t from_depth);

// The same reader on a text followed by kRequestTextPadding initialised
// bytes of the same allocation (a buffer made with that room after the
// text), which it reads where it lies.
Result<Json> read_padded_request_json(std::string_view text, std::size_t from_depth);

}  // namespace gearloom
