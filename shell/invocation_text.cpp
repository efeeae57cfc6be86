// Invocation texts with the request reader's padding after them.
#include "shell/invocation_text.h"

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/core/request_json.h"

namespace gearloom {

namespace {

// The padding is written (as zeros) so that the reader reads only
// initialised bytes; shrinking back keeps the room and the content.
void make_room(std::string& text) {
  const std::size_t size = text.size();
  text.resize(size + kRequestTextPadding);
  text.resize(size);
}

}  // namespace

void InvocationText::FreeBlock::operator()(char* block) const { std::free(block); }

InvocationText::InvocationText(std::string text) : string_(std::move(text)) { make_room(string_); }

InvocationText InvocationText::adopt_c_string(char* block) {
  InvocationText adopted;
  if (block == nullptr) return adopted;
  adopted.block_.reset(block);
  adopted.measured_ = false;
  return adopted;
}

std::string_view InvocationText::head(std::size_t limit) const {
  if (!block_) return std::string_view(string_).substr(0, limit);
  const std::size_t size = measured_ ? std::min(block_size_, limit) : strnlen(block_.get(), limit);
  return {block_.get(), size};
}

void InvocationText::measure_block() {
  measured_ = true;
  const std::size_t size = std::strlen(block_.get());
  const std::size_t usable = malloc_usable_size(block_.get());
  if (usable < size || usable - size < kRequestTextPadding) {
    string_.assign(block_.get(), size);
    make_room(string_);
    block_.reset();
    return;
  }
  std::memset(block_.get() + size, 0, kRequestTextPadding);
  block_size_ = size;
}

std::string_view InvocationText::text() {
  if (!measured_) measure_block();
  if (block_) return {block_.get(), block_size_};
  return string_;
}

Result<Json> InvocationText::read(std::size_t from_depth) {
  return read_padded_request_json(text(), from_depth);
}

}  // namespace gearloom
