// Converting the page's messages to UTF-8 in pieces on the main loop.
#include "shell/gtk/message_text.h"

#include <algorithm>
#include <cstring>

#include "engine/core/request_json.h"
#include "shell/gtk/main_thread.h"

namespace gearloom {

namespace {

// Cuts the piece of `s` that starts at `from` and holds `most` characters,
// or one fewer (or one more, when `most` is 1) so as not to end between the
// two halves of a surrogate pair, which UTF-8 writes as one character;
// answers the piece, where the next one starts and the length of `s`.
constexpr const char* kCutPiece = R"js((function (s, from, most) {
  var to = Math.min(s.length, from + most);
  if (to < s.length) {
    var unit = s.charCodeAt(to - 1);
    if (unit >= 0xD800 && unit <= 0xDBFF) to += to - 1 > from ? -1 : 1;
  }
  return [s.substring(from, to), to, s.length];
}))js";

double number_at(JSCValue* array, guint index) {
  JSCValue* item = jsc_value_object_get_property_at_index(array, index);
  const double number = jsc_value_to_double(item);
  g_object_unref(item);
  return number;
}

}  // namespace

struct MessageTexts::Conversion {
  JSCValue* value;
  JSCValue* cut = nullptr;
  std::function<void(InvocationText)> done;
  std::string text;
  double from = 0;

  Conversion(JSCValue* message, std::function<void(InvocationText)> then)
      : value(JSC_VALUE(g_object_ref(message))), done(std::move(then)) {}
  Conversion(const Conversion&) = delete;
  Conversion& operator=(const Conversion&) = delete;
  ~Conversion() {
    g_object_unref(value);
    if (cut != nullptr) g_object_unref(cut);
  }

  // Converts the next piece, of about `most` characters, onto the text;
  // whether more remain.
  bool convert_piece(int most) {
    if (!jsc_value_is_string(value)) return false;
    if (cut == nullptr) cut = jsc_context_evaluate(jsc_value_get_context(value), kCutPiece, -1);
    JSCValue* parts = jsc_value_function_call(cut, JSC_TYPE_VALUE, value, G_TYPE_DOUBLE, from,
                                              G_TYPE_INT, most, G_TYPE_NONE);
    if (parts == nullptr || !jsc_value_is_array(parts)) {
      if (parts != nullptr) g_object_unref(parts);
      text.clear();
      return false;
    }
    const double to = number_at(parts, 1);
    const double length = number_at(parts, 2);
    JSCValue* piece = jsc_value_object_get_property_at_index(parts, 0);
    g_object_unref(parts);
    char* utf8 = jsc_value_to_string(piece);
    g_object_unref(piece);
    if (utf8 == nullptr) {
      text.clear();
      return false;
    }
    if (from == 0) text.reserve(static_cast<std::size_t>(length) + kRequestTextPadding);
    // Every character takes a byte at least, so fewer bytes mean that a NUL
    // character ended the piece, and with it the text.
    const std::size_t size = std::strlen(utf8);
    text.append(utf8, size);
    g_free(utf8);
    if (static_cast<double>(size) < to - from) return false;
    from = to;
    return to < length;
  }
};

MessageTexts::MessageTexts(int piece_characters)
    : piece_characters_(std::max(piece_characters, 1)) {}

MessageTexts::~MessageTexts() { *self_ = nullptr; }

void MessageTexts::add(JSCValue* value, std::function<void(InvocationText)> done) {
  waiting_.push_back(std::make_unique<Conversion>(value, std::move(done)));
  schedule();
}

void MessageTexts::schedule() {
  if (scheduled_ || waiting_.empty()) return;
  scheduled_ = true;
  queue_on_main_thread_when_idle([self = self_] {
    if (*self != nullptr) (*self)->convert_next_piece();
  });
}

void MessageTexts::convert_next_piece() {
  scheduled_ = false;
  Conversion& front = *waiting_.front();
  if (!front.convert_piece(piece_characters_)) {
    std::unique_ptr<Conversion> finished = std::move(waiting_.front());
    waiting_.pop_front();
    finished->done(InvocationText(std::move(finished->text)));
  }
  schedule();
}

}  // namespace gearloom
