// The text of the page's messages, converted to UTF-8 on the main thread
// (JSC values are touched only there) a piece at a time: one piece a turn of
// the main loop, at idle priority, so that a log import's 48 MB text never
// holds the loop for long and the window repaints and takes input between
// pieces. Messages are converted, and handed on, in the order they came.
#pragma once

#include <jsc/jsc.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "shell/invoke/invocation_text.h"

namespace gearloom {

// The most UTF-16 characters converted in one turn of the main loop: about
// 10 ms of conversion on the machines measured.
inline constexpr int kMessagePieceCharacters = 4 << 20;

class MessageTexts {
 public:
  MessageTexts() : MessageTexts(kMessagePieceCharacters) {}
  // Pieces of `piece_characters` (at least 1) instead.
  explicit MessageTexts(int piece_characters);
  MessageTexts(const MessageTexts&) = delete;
  MessageTexts& operator=(const MessageTexts&) = delete;
  ~MessageTexts();

  // Converts `value` (a reference is taken) after the messages before it;
  // `done` then gets its text, or an empty text when it is not a string. A
  // text ends at its first NUL character.
  void add(JSCValue* value, std::function<void(InvocationText)> done);

 private:
  struct Conversion;

  void schedule();
  void convert_next_piece();

  int piece_characters_;
  std::deque<std::unique_ptr<Conversion>> waiting_;
  std::shared_ptr<MessageTexts*> self_ = std::make_shared<MessageTexts*>(this);
  bool scheduled_ = false;
};

}  // namespace gearloom
