// Invocation texts with the request reader's padding after them.
#include "shell/invocation_text.h"

#include "engine/core/request_json.h"

namespace gearloom {

InvocationText::InvocationText(std::string text) : text_(std::move(text)) {
  // The padding is written (as zeros) so that the reader reads only
  // initialised bytes; shrinking back keeps the room and the content.
  const std::size_t size = text_.size();
  text_.resize(size + kRequestTextPadding);
  text_.resize(size);
}

std::string_view InvocationText::head(std::size_t limit) const {
  return std::string_view(text_).substr(0, limit);
}

Result<Json> InvocationText::read(std::size_t from_depth) const {
  return read_padded_request_json(text_, from_depth);
}

}  // namespace gearloom
