// Reading the head of an invocation.
#include "shell/invoke/invocation_head.h"

#include <algorithm>
#include <cstddef>

namespace gearloom {
namespace {

// Takes `prefix` off the front of `text`.
bool take(std::string_view& text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return false;
  text.remove_prefix(prefix.size());
  return true;
}

// Takes a string's characters up to its closing quote (which is taken too);
// none when an escape, a control character or the limit comes first.
std::optional<std::string_view> take_plain_string(std::string_view& text) {
  const std::size_t limit = std::min(text.size(), kLongestHeadString + 1);
  for (std::size_t i = 0; i < limit; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"') {
      const std::string_view characters = text.substr(0, i);
      text.remove_prefix(i + 1);
      return characters;
    }
    if (c == '\\' || c < 0x20) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::optional<InvocationHead> peek_invocation_head(std::string_view text) {
  if (!take(text, R"({"key":")")) return std::nullopt;
  const std::optional<std::string_view> key = take_plain_string(text);
  if (!key || !take(text, R"(,"cmd":")")) return std::nullopt;
  const std::optional<std::string_view> cmd = take_plain_string(text);
  if (!cmd || !(text.starts_with(',') || text.starts_with('}'))) return std::nullopt;
  return InvocationHead{*key, *cmd};
}

}  // namespace gearloom
