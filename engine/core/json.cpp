// The engine's JSON: reading through nlohmann (with a SAX builder that bounds
// the depth and can refuse duplicate keys), our own compact writer with fixed
// float and string layout, and the phrases that name a value in argument
// errors.
#include "engine/core/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/fmt.h"
#include "engine/core/json_error.h"
#include "engine/core/text.h"

namespace gearloom {
namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// ---- Reading ---------------------------------------------------------------

// Builds the value from nlohmann's SAX events the way its own DOM parser
// does (integers keep their kind), and refuses a container opened deeper
// than kMaxJsonDepth. It never throws: a failure is recorded and ends the
// parse. What a key given twice does depends on the marking depth: 0 refuses
// it; otherwise objects at that depth or deeper keep it as a discarded value
// (every reader then finds the member invalid), and shallower objects keep
// the last value (a marking depth past kMaxJsonDepth: last value everywhere).
class ValueBuilder {
 public:
  static constexpr std::size_t kRefuseRepeatedKeys = 0;
  static constexpr std::size_t kKeepLastValue = kMaxJsonDepth + 1;

  explicit ValueBuilder(std::size_t marking_depth) : marking_depth_(marking_depth) {}

  bool null() { return put(nullptr); }
  bool boolean(bool value) { return put(value); }
  bool number_integer(Json::number_integer_t value) { return put(value); }
  bool number_unsigned(Json::number_unsigned_t value) { return put(value); }
  bool number_float(Json::number_float_t value, const Json::string_t& /*text*/) {
    return put(value);
  }
  bool string(Json::string_t& value) { return put(std::move(value)); }
  bool binary(Json::binary_t& value) { return put(std::move(value)); }

  bool start_object(std::size_t /*size*/) { return open(Json::value_t::object); }
  bool start_array(std::size_t /*size*/) { return open(Json::value_t::array); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(Json::string_t& name) {
    auto* members = open_.back()->get_ptr<Json::object_t*>();
    const auto [slot, inserted] = members->try_emplace(name);
    if (inserted) {
      member_ = &slot->second;
      return true;
    }
    if (marking_depth_ == kRefuseRepeatedKeys) {
      error_ = "duplicate field `" + name + "`";
      return false;
    }
    if (open_.size() < marking_depth_) {
      member_ = &slot->second;  // the last value wins
      return true;
    }
    slot->second = Json(Json::value_t::discarded);
    member_ = &discarded_.emplace_back();  // read, then thrown away
    return true;
  }

  // The library's message never leaves: it quotes the text and carries its
  // own error codes. It only tells the kind of fault for the sentence.
  bool parse_error(std::size_t position, const std::string& /*last_token*/,
                   const nlohmann::detail::exception& failure) {
    syntax_position_ = position;
    syntax_message_ = failure.what();
    return false;
  }

  Result<Json> finish(bool parsed, std::string_view text) && {
    if (parsed) return std::move(root_);
    if (!error_.empty()) return Error{std::move(error_)};
    return Error{json_syntax_error_text(text, syntax_position_, syntax_message_)};
  }

 private:
  // Stores a finished value where the parse stands: the root, the next array
  // element or the member named by the last key.
  template <class Value>
  bool put(Value&& value) {
    place(std::forward<Value>(value));
    return true;
  }

  template <class Value>
  Json& place(Value&& value) {
    if (open_.empty()) return root_ = Json(std::forward<Value>(value));
    if (auto* elements = open_.back()->get_ptr<Json::array_t*>()) {
      return elements->emplace_back(std::forward<Value>(value));
    }
    return *member_ = Json(std::forward<Value>(value));
  }

  bool open(Json::value_t kind) {
    if (open_.size() == kMaxJsonDepth) {
      error_ = json_too_deep_text();
      return false;
    }
    open_.push_back(&place(kind));
    return true;
  }

  bool close() {
    open_.pop_back();
    return true;
  }

  Json root_;
  std::vector<Json*> open_;     // containers not yet closed; a parent never grows meanwhile
  std::deque<Json> discarded_;  // values of repeated keys; addresses stay put
  std::size_t marking_depth_;
  Json* member_ = nullptr;
  std::string error_;  // our own sentence: too deep, a repeated key
  std::size_t syntax_position_ = 0;
  std::string syntax_message_;
};

// ---- Writing ---------------------------------------------------------------

// The two-character escape of a byte, or an empty view when it has none.
std::string_view short_escape(unsigned char byte) {
  switch (byte) {
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    case '\b':
      return "\\b";
    case '\t':
      return "\\t";
    case '\n':
      return "\\n";
    case '\f':
      return "\\f";
    case '\r':
      return "\\r";
    default:
      return {};
  }
}

void append_escape(std::string& out, unsigned char byte) {
  if (const std::string_view escape = short_escape(byte); !escape.empty()) {
    out += escape;
    return;
  }
  constexpr char kHex[] = "0123456789abcdef";
  out += "\\u00";
  out.push_back(kHex[byte >> 4]);
  out.push_back(kHex[byte & 0x0F]);
}

bool needs_escape(unsigned char byte) { return byte < 0x20 || byte == '"' || byte == '\\'; }

// The shortest round-trip digits of a finite non-zero magnitude, without
// point or trailing zeros, and the decimal exponent of the first digit.
struct Decimal {
  char digits[17];
  std::size_t count = 0;
  int exponent = 0;
};

Decimal decompose(double magnitude) {
  // std::to_chars in scientific form yields "d[.ddd]e(+|-)XX".
  char text[32];
  const auto [end, ec] =
      std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific);
  Decimal decimal;
  const char* p = text;
  for (; p != end && *p != 'e'; ++p) {
    if (*p != '.' && decimal.count < sizeof decimal.digits) decimal.digits[decimal.count++] = *p;
  }
  if (p != end) ++p;                          // 'e'
  if (p != end && *p == '+') ++p;             // from_chars takes '-' but not '+'
  std::from_chars(p, end, decimal.exponent);  // always digits here
  return decimal;
}

// Writes the layout of a decompose()d magnitude at `p` (at most 23 bytes)
// and answers the end.
char* lay_out_decimal(char* p, const Decimal& d) {
  const char* digits = d.digits;
  const int count = static_cast<int>(d.count);
  const int e = d.exponent;
  if (e >= 0 && e <= 15) {
    if (count <= e + 1) {
      p = std::copy_n(digits, count, p);
      p = std::fill_n(p, e + 1 - count, '0');
      *p++ = '.';
      *p++ = '0';
    } else {
      p = std::copy_n(digits, e + 1, p);
      *p++ = '.';
      p = std::copy_n(digits + e + 1, count - e - 1, p);
    }
  } else if (e >= -5 && e < 0) {
    *p++ = '0';
    *p++ = '.';
    p = std::fill_n(p, -e - 1, '0');
    p = std::copy_n(digits, count, p);
  } else {
    *p++ = digits[0];
    if (count > 1) {
      *p++ = '.';
      p = std::copy_n(digits + 1, count - 1, p);
    }
    *p++ = 'e';
    *p++ = e < 0 ? '-' : '+';
    p = std::to_chars(p, p + 3, e < 0 ? -e : e).ptr;
  }
  return p;
}

template <class Integer>
void append_integer(std::string& out, Integer value) {
  char text[24];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  out.append(text, end);
}

// A value that holds no other value (containers count when empty).
void append_leaf(std::string& out, const Json& value) {
  switch (value.type()) {
    case Json::value_t::object:
      out += "{}";
      return;
    case Json::value_t::array:
      out += "[]";
      return;
    case Json::value_t::string:
      append_json_string(out, *value.get_ptr<const Json::string_t*>());
      return;
    case Json::value_t::boolean:
      out += *value.get_ptr<const bool*>() ? "true" : "false";
      return;
    case Json::value_t::number_integer:
      append_integer(out, *value.get_ptr<const Json::number_integer_t*>());
      return;
    case Json::value_t::number_unsigned:
      append_integer(out, *value.get_ptr<const Json::number_unsigned_t*>());
      return;
    case Json::value_t::number_float:
      append_json_number(out, *value.get_ptr<const Json::number_float_t*>());
      return;
    case Json::value_t::null:
    case Json::value_t::binary:
    case Json::value_t::discarded:
      out += "null";
      return;
  }
  out += "null";
}

bool is_open_container(const Json& value) {
  return (value.is_object() || value.is_array()) && !value.empty();
}

// ---- Describing ------------------------------------------------------------

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// The backslash escape of a character inside a described text, or an empty
// view when it is written as \u{hex}.
std::string_view described_escape(char32_t c) {
  switch (c) {
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    case 0:
      return "\\0";
    default:
      return {};
  }
}

void append_described_scalar(std::string& out, char32_t c) {
  if (const std::string_view escape = described_escape(c); !escape.empty()) {
    out += escape;
    return;
  }
  char hex[8];
  const auto [end, ec] = std::to_chars(hex, hex + sizeof hex, static_cast<std::uint32_t>(c), 16);
  out += "\\u{";
  out.append(hex, end);
  out.push_back('}');
}

// The text between double quotes, control characters escaped; invalid UTF-8
// shows as U+FFFD.
std::string describe_text(std::string_view text) {
  std::string out = "string \"";
  while (!text.empty()) {
    const Utf8Step step = decode_utf8_front(text);
    if (!step.valid) {
      out += kReplacementCharacter;
    } else if (is_control(step.scalar) || step.scalar == '"' || step.scalar == '\\') {
      append_described_scalar(out, step.scalar);
    } else {
      out += text.substr(0, step.length);
    }
    text.remove_prefix(step.length);
  }
  out.push_back('"');
  return out;
}

std::string describe_float(double value) {
  std::string text = fmt_num(value);
  if (std::isfinite(value) && text.find('.') == std::string::npos) text += ".0";
  return "floating point `" + text + "`";
}

}  // namespace

// ---- Reading ---------------------------------------------------------------

namespace {

// One pass of nlohmann's reader (a loop with its own stack of open
// containers, no recursion) feeding the builder.
Result<Json> read_with(std::string_view text, ValueBuilder builder) {
  const bool parsed = Json::sax_parse(text.begin(), text.end(), &builder);
  return std::move(builder).finish(parsed, text);
}

}  // namespace

std::string json_too_deep_text() {
  return fill("JSON nests deeper than {} levels", {fmt_uint(kMaxJsonDepth)});
}

Result<Json> parse_json(std::string_view text) {
  return read_with(text, ValueBuilder(ValueBuilder::kKeepLastValue));
}

Result<Json> parse_json_unique_keys(std::string_view text) {
  return read_with(text, ValueBuilder(ValueBuilder::kRefuseRepeatedKeys));
}

Result<Json> parse_json_marking_duplicates(std::string_view text, std::size_t from_depth) {
  return read_with(text, ValueBuilder(from_depth == 0 ? 1 : from_depth));
}

// ---- Writing ---------------------------------------------------------------

std::string write_json(const Json& value) {
  std::string out;
  append_json(out, value);
  return out;
}

// Walks the value with an explicit stack, so that nesting depth is bounded
// by memory rather than by the call stack.
void append_json(std::string& out, const Json& value) {
  struct Frame {
    const Json* container;
    Json::const_iterator next;
  };
  std::vector<Frame> open;
  const Json* pending = &value;
  while (true) {
    if (pending != nullptr) {
      if (is_open_container(*pending)) {
        out.push_back(pending->is_object() ? '{' : '[');
        open.push_back({pending, pending->cbegin()});
      } else {
        append_leaf(out, *pending);
        pending = nullptr;
        continue;
      }
    } else {
      if (open.empty()) return;
      Frame& frame = open.back();
      if (frame.next == frame.container->cend()) {
        out.push_back(frame.container->is_object() ? '}' : ']');
        open.pop_back();
        continue;
      }
      out.push_back(',');
    }
    Frame& frame = open.back();
    if (frame.container->is_object()) {
      append_json_string(out, frame.next.key());
      out.push_back(':');
    }
    pending = &*frame.next;
    ++frame.next;
  }
}

void append_json_number(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char text[32];
  char* end = text;
  if (std::signbit(value)) *end++ = '-';
  if (value == 0) {
    *end++ = '0';
    *end++ = '.';
    *end++ = '0';
  } else {
    end = lay_out_decimal(end, decompose(std::fabs(value)));
  }
  out.append(text, end);
}

void append_json_string(std::string& out, std::string_view text) {
  out.push_back('"');
  std::size_t copied = 0;  // bytes before this index are already in `out`
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      if (needs_escape(byte)) {
        out.append(text, copied, i - copied);
        append_escape(out, byte);
        copied = i + 1;
      }
      ++i;
      continue;
    }
    const Utf8Step step = decode_utf8_front(text.substr(i));
    if (!step.valid) {
      out.append(text, copied, i - copied);
      out += kReplacementCharacter;
      copied = i + step.length;
    }
    i += step.length;
  }
  out.append(text, copied);
  out.push_back('"');
}

// ---- CompactWriter -----------------------------------------------------------

void CompactWriter::before_value() {
  if (need_comma_) out_.push_back(',');
}

void CompactWriter::begin_object() {
  before_value();
  out_.push_back('{');
  need_comma_ = false;
}

void CompactWriter::end_object() {
  out_.push_back('}');
  need_comma_ = true;
}

void CompactWriter::begin_array() {
  before_value();
  out_.push_back('[');
  need_comma_ = false;
}

void CompactWriter::end_array() {
  out_.push_back(']');
  need_comma_ = true;
}

void CompactWriter::key(std::string_view name) {
  before_value();
  append_json_string(out_, name);
  out_.push_back(':');
  need_comma_ = false;
}

void CompactWriter::string(std::string_view text) {
  before_value();
  append_json_string(out_, text);
  need_comma_ = true;
}

void CompactWriter::number(double value) {
  before_value();
  append_json_number(out_, value);
  need_comma_ = true;
}

void CompactWriter::unsigned_integer(std::uint64_t value) {
  before_value();
  append_integer(out_, value);
  need_comma_ = true;
}

void CompactWriter::signed_integer(std::int64_t value) {
  before_value();
  append_integer(out_, value);
  need_comma_ = true;
}

void CompactWriter::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
  need_comma_ = true;
}

void CompactWriter::null() {
  before_value();
  out_ += "null";
  need_comma_ = true;
}

void CompactWriter::value(const Json& value) {
  before_value();
  append_json(out_, value);
  need_comma_ = true;
}

// ---- Describing values for type errors --------------------------------------

std::string describe_json_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return *value.get_ptr<const bool*>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer:
      return "integer `" + fmt_int(*value.get_ptr<const Json::number_integer_t*>()) + "`";
    case Json::value_t::number_unsigned:
      return "integer `" + fmt_uint(*value.get_ptr<const Json::number_unsigned_t*>()) + "`";
    case Json::value_t::number_float:
      return describe_float(*value.get_ptr<const Json::number_float_t*>());
    case Json::value_t::string:
      return describe_text(*value.get_ptr<const Json::string_t*>());
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    case Json::value_t::binary:
    case Json::value_t::discarded:
      break;
  }
  return "null";
}

std::string invalid_type_text(const Json& value, std::string_view expected) {
  std::string text = "invalid type: " + describe_json_value(value) + ", expected ";
  text += expected;
  return text;
}

std::string invalid_value_text(const Json& value, std::string_view expected) {
  std::string text = "invalid value: " + describe_json_value(value) + ", expected ";
  text += expected;
  return text;
}

}  // namespace gearloom
