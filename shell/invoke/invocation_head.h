// The head of an invocation as the injected page script writes it
// (JSON.stringify of {key, cmd, args}): the text starts {"key":"KEY","cmd":"NAME"
// followed by "," or "}", both strings short and without escapes. The head
// names the command and carries the key without the rest of the text being
// read, so that the main thread can dispatch an asynchronous command whose
// arguments a worker reads. Any other text has no head and is read whole.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace gearloom {

// A key is 32 characters and a command name a few words; a longer string
// is no head's.
inline constexpr std::size_t kLongestHeadString = 128;

// The most bytes a head takes, and so all peek_invocation_head looks at.
inline constexpr std::size_t kInvocationHeadBytes = 2 * kLongestHeadString + 32;

struct InvocationHead {
  std::string_view key;
  std::string_view cmd;
};

std::optional<InvocationHead> peek_invocation_head(std::string_view text);

}  // namespace gearloom
