// The text of one invocation from the page, kept where the request reader
// reads it in place: its bytes followed by kRequestTextPadding zero bytes of
// the same allocation. An invocation can carry a whole log (48 MB for an
// hour's ride), so the text is moved from the window's message to the
// thread that reads it and never copied on the way.
#pragma once

#include <cstddef>
#include <memory>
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

  // Takes a text that ends at its first NUL, in a block from malloc. Its
  // length is measured when the whole text is first wanted, by the thread
  // that reads it; the block is kept when it has room for the padding after
  // the text (its usable size, which malloc may round up, says so), and
  // otherwise the text is copied into a string with that room.
  static InvocationText adopt_c_string(char* block);

  // The first bytes of the text, at most `limit`, without measuring the rest.
  std::string_view head(std::size_t limit) const;

  // The whole text.
  std::string_view text();

  // The whole text read by the request reader (duplicates marked from
  // `from_depth`), in place.
  Result<Json> read(std::size_t from_depth);

 private:
  struct FreeBlock {
    void operator()(char* block) const;
  };

  void measure_block();

  std::unique_ptr<char, FreeBlock> block_;  // the text, while it lies in a malloc block
  std::size_t block_size_ = 0;
  bool measured_ = true;
  std::string string_;  // otherwise the text, with the padding in its room
};

}  // namespace gearloom
