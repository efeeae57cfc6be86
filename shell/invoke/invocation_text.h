// The text of one invocation from the page, kept where the request reader
// reads it in place: its bytes followed by kRequestTextPadding bytes of room
// in the same string. An invocation can carry a whole log (48 MB for an
// hour's ride), so the text is moved from the window's message to the
// thread that reads it and never copied on the way.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/json.h"
#include "engine/core/result.h"

namespace gearloom {

class TextGatherer;

class InvocationText {
 public:
  InvocationText() : InvocationText(std::string()) {}
  // The string's room grows by the padding when it has less spare room.
  InvocationText(std::string text);  // NOLINT: a string is an invocation's text

  // The first bytes of the text, at most `limit`.
  std::string_view head(std::size_t limit) const;

  // The whole text.
  std::string_view text() const;

  // The whole text read by the request reader (duplicates marked from
  // `from_depth`), in place.
  Result<Json> read(std::size_t from_depth) const;

 private:
  friend class TextGatherer;
  struct FreeBlock {
    void operator()(char* block) const { std::free(block); }
  };
  using Block = std::unique_ptr<char, FreeBlock>;
  InvocationText(Block block, std::size_t size) : block_(std::move(block)), block_size_(size) {}

  std::string text_;
  Block block_;  // holds the text instead, when set
  std::size_t block_size_ = 0;
};

// Gathers a text of unknown length a piece at a time, in one block of
// memory that grows by realloc: a large block's pages are moved rather than
// copied, and pages that are reserved but never written are never touched,
// so a generous reservation costs nothing. Then it becomes an invocation's
// text, in place.
class TextGatherer {
 public:
  // Room for at least `want` more bytes after those gathered; where they go.
  // Null when the memory cannot be had.
  char* room(std::size_t want);
  // `count` bytes were written into the last room.
  void wrote(std::size_t count) { size_ += count; }
  std::size_t size() const { return size_; }
  // The gathered bytes as an invocation's text (empty when memory failed);
  // the gatherer starts empty again.
  InvocationText take();

 private:
  InvocationText::Block block_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace gearloom
