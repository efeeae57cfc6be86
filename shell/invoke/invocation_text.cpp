// Invocation texts with the request reader's padding after them.
#include "shell/invoke/invocation_text.h"

#include <algorithm>
#include <cstring>

#include "engine/core/request_json.h"

namespace gearloom {

InvocationText::InvocationText(std::string text) : text_(std::move(text)) {
  // The padding is written (as zeros) so that the reader reads only
  // initialised bytes; shrinking back keeps the room and the content.
  const std::size_t size = text_.size();
  text_.resize(size + kRequestTextPadding);
  text_.resize(size);
}

std::string_view InvocationText::head(std::size_t limit) const { return text().substr(0, limit); }

std::string_view InvocationText::text() const {
  return block_ ? std::string_view(block_.get(), block_size_) : std::string_view(text_);
}

Result<Json> InvocationText::read(std::size_t from_depth) const {
  return read_padded_request_json(text(), from_depth);
}

char* TextGatherer::room(std::size_t want) {
  if (capacity_ - size_ < want + kRequestTextPadding) {
    const std::size_t grown = std::max(2 * capacity_, size_ + want + kRequestTextPadding);
    char* moved = static_cast<char*>(std::realloc(block_.get(), grown));
    if (moved == nullptr) return nullptr;
    static_cast<void>(block_.release());
    block_.reset(moved);
    capacity_ = grown;
  }
  return block_.get() + size_;
}

InvocationText TextGatherer::take() {
  char* padding = room(0);
  const std::size_t size = size_;
  InvocationText::Block block = std::move(block_);
  size_ = 0;
  capacity_ = 0;
  if (padding == nullptr) return InvocationText();
  std::memset(padding, 0, kRequestTextPadding);
  return InvocationText(std::move(block), size);
}

}  // namespace gearloom
