// The answer of one command: a JSON value (written as text) that resolves
// the page's promise, or one text that rejects it.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "engine/core/json.h"
#include "engine/core/result.h"

namespace gearloom {

struct CommandReply {
  enum class Kind { value, error };
  Kind kind = Kind::value;
  std::string text;  // the value as JSON text, or the error text

  static CommandReply of(const Json& value) { return {Kind::value, write_json(value)}; }
  static CommandReply null() { return {Kind::value, "null"}; }
  static CommandReply fail(std::string text) { return {Kind::error, std::move(text)}; }
  bool ok() const { return kind == Kind::value; }
};

// A body's result as a command's answer: its value, or its error text.
inline CommandReply reply_of(const Result<Json>& result) {
  if (!result) return CommandReply::fail(result.error());
  return CommandReply::of(result.value());
}

// Called exactly once, on the main thread, with a command's answer.
using Respond = std::function<void(CommandReply)>;

}  // namespace gearloom
