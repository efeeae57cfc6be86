// The text of one invocation from the page, kept where the request reader
// reads it in place: its bytes followed by kRequestTextPadding bytes of room
// in the same string. An invocation can carry a whole log (48 MB for an
// hour's ride), so the text is moved from the window's message to the
// thread that reads it and never copied on the way.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "engine/core/json.h"
#include "engine/core/result.h"

namespace gearloom {

class InvocationText {
 public:
  InvocationText() : InvocationText(std::string()) {}
  // The string's room grows by the padding when it has less spare room.
  InvocationText(std::string text);  // NOLINT: a string is an invocation's text

  // The first bytes of the text, at most `limit`.
  std::string_view head(std::size_t limit) const;

  // The whole text.
  std::string_view text() const { return text_; }

  // The whole text read by the request reader (duplicates marked from
  // `from_depth`), in place.
  Result<Json> read(std::size_t from_depth) const;

 private:
  std::string text_;
};

}  // namespace gearloom
