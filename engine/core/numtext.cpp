// Number and time texts of text logs, and the line and field splitters of the
// delimited reader. Every number goes through std::from_chars, so no locale
// setting can change a result. Reading one value never allocates: texts
// that need their commas rewritten are copied into a stack buffer (only a
// text longer than that buffer, which no log writes, falls back to a string).
// Only text_lines, split_trimmed and next_non_blank allocate, for the
// containers they return.
#include "engine/core/numtext.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#include "engine/core/text.h"

namespace gearloom {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool holds(std::string_view text, char c) {
  return !text.empty() && std::memchr(text.data(), c, text.size()) != nullptr;
}

// trim_ws, with the common case of ASCII blanks (or none) handled in place;
// the UTF-8 walk only runs when a non-ASCII byte stands at an end.
std::string_view trim_fast(std::string_view text) {
  while (!text.empty() && is_ascii_space(text.front())) text.remove_prefix(1);
  if (!text.empty() && static_cast<unsigned char>(text.front()) >= 0x80) {
    text = trim_ws_start(text);
  }
  while (!text.empty() && is_ascii_space(text.back())) text.remove_suffix(1);
  if (!text.empty() && static_cast<unsigned char>(text.back()) >= 0x80) text = trim_ws_end(text);
  return text;
}

// True when the line holds nothing but white space.
bool is_blank_line(std::string_view line) {
  if (line.empty()) return true;
  const auto first = static_cast<unsigned char>(line.front());
  if (first > ' ' && first < 0x80) return false;
  return is_blank(line);
}

// Saturates far beyond any exponent a double can need, so that absurd digit
// runs cannot overflow the arithmetic.
constexpr long long kExponentLimit = 1'000'000'000;

long long clamp_exponent(long long value) {
  return value > kExponentLimit ? kExponentLimit
                                : (value < -kExponentLimit ? -kExponentLimit : value);
}

// For a decimal text that from_chars found out of range (no sign): the power
// of ten of its first significant digit, which is positive for an overflow
// and negative for an underflow. A double spans about 1e-324..1e308, so the
// answer is never near 0 for such a text.
long long leading_digit_power(std::string_view digits) {
  long long integer_digits = 0;  // significant digits before the point
  long long leading_zeros = 0;   // zeros after the point before the first significant digit
  bool significant = false;
  bool after_point = false;
  std::size_t i = 0;
  for (; i < digits.size() && digits[i] != 'e' && digits[i] != 'E'; ++i) {
    const char c = digits[i];
    if (c == '.') {
      after_point = true;
    } else if (!significant && c == '0') {
      if (after_point) leading_zeros = clamp_exponent(leading_zeros + 1);
    } else {
      significant = true;
      if (!after_point) integer_digits = clamp_exponent(integer_digits + 1);
    }
  }
  long long exponent = 0;
  if (i < digits.size()) {
    ++i;
    bool negative = false;
    if (i < digits.size() && (digits[i] == '+' || digits[i] == '-')) negative = digits[i++] == '-';
    for (; i < digits.size(); ++i) exponent = clamp_exponent(exponent * 10 + (digits[i] - '0'));
    if (negative) exponent = -exponent;
  }
  const long long position = integer_digits > 0 ? integer_digits - 1 : -leading_zeros - 1;
  return position + exponent;
}

// The plain number grammar over an untrimmed text. from_chars does the
// grammar check itself: it stops before anything it cannot read, and it
// reads exactly the plain grammar except for a leading "+" (handled here)
// and the "nan(chars)" form (refused here by its closing parenthesis).
std::optional<double> read_plain(std::string_view text) {
  const char* first = text.data();
  const char* const last = first + text.size();
  bool negative = false;
  if (first != last && *first == '+') {
    ++first;
    if (first != last && *first == '-') return std::nullopt;
  } else if (first != last && *first == '-') {
    negative = true;
  }
  if (first == last || last[-1] == ')') return std::nullopt;
  double value = 0.0;
  const auto [end, error] = std::from_chars(first, last, value);
  if (end != last) return std::nullopt;
  if (error == std::errc::result_out_of_range) {
    const std::string_view digits(negative ? first + 1 : first, last);
    const double magnitude =
        leading_digit_power(digits) >= 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -magnitude : magnitude;
  }
  if (error != std::errc()) return std::nullopt;
  return value;
}

// A copy of a text with its commas replaced or removed: in a stack buffer,
// or in a string for a text longer than the buffer.
class CommaRewrite {
 public:
  std::string_view replace(std::string_view text, char with) {
    char* out = prepare(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) out[i] = text[i] == ',' ? with : text[i];
    return {out, text.size()};
  }

  std::string_view remove(std::string_view text) {
    char* const out = prepare(text.size());
    std::size_t size = 0;
    for (const char c : text) {
      if (c != ',') out[size++] = c;
    }
    return {out, size};
  }

 private:
  char* prepare(std::size_t size) {
    if (size <= sizeof small_) return small_;
    large_.resize(size);
    return large_.data();
  }

  char small_[128];
  std::string large_;
};

// looks_like_thousands over a text already trimmed.
bool is_grouped(std::string_view text) {
  if (!text.empty() && text.front() == '-') text.remove_prefix(1);
  const std::size_t point = text.find('.');
  if (point != std::string_view::npos) {
    const std::string_view fraction = text.substr(point + 1);
    if (fraction.empty()) return false;
    for (const char c : fraction) {
      if (!is_ascii_digit(c)) return false;
    }
    text = text.substr(0, point);
  }
  if (!holds(text, ',')) return false;
  std::size_t group = 0;
  for (std::size_t start = 0;; ++group) {
    const std::size_t comma = text.find(',', start);
    const std::string_view digits = text.substr(start, comma - start);
    const std::size_t shortest = group == 0 ? 1 : 3;
    if (digits.size() < shortest || digits.size() > 3) return false;
    for (const char c : digits) {
      if (!is_ascii_digit(c)) return false;
    }
    if (comma == std::string_view::npos) return true;
    start = comma + 1;
  }
}

// The decimal comma format: every "," read as ".".
std::optional<double> read_decimal_comma(std::string_view text) {
  if (!holds(text, ',')) return read_plain(text);
  CommaRewrite rewrite;
  return read_plain(rewrite.replace(text, '.'));
}

// The thousands format: commas only as whole groups, then dropped.
std::optional<double> read_thousands(std::string_view text) {
  if (!holds(text, ',')) return read_plain(text);
  if (!is_grouped(text)) return std::nullopt;
  CommaRewrite rewrite;
  return read_plain(rewrite.remove(text));
}

// parse_number over a text already trimmed.
std::optional<double> read_number(std::string_view text, NumberFormat format) {
  std::optional<double> value;
  switch (format) {
    case NumberFormat::plain:
      value = read_plain(text);
      break;
    case NumberFormat::decimal_comma:
      value = read_decimal_comma(text);
      break;
    case NumberFormat::thousands_comma:
      value = read_thousands(text);
      break;
  }
  if (value && !std::isfinite(*value)) return std::nullopt;
  return value;
}

// 1 for on/yes/true, 0 for off/no/false (ASCII case folded), else none.
std::optional<double> read_switch(std::string_view text) {
  if (text.size() < 2 || text.size() > 5) return std::nullopt;
  char folded[5];
  for (std::size_t i = 0; i < text.size(); ++i) folded[i] = lower_ascii(text[i]);
  const std::string_view word(folded, text.size());
  if (word == "on" || word == "yes" || word == "true") return 1.0;
  if (word == "off" || word == "no" || word == "false") return 0.0;
  return std::nullopt;
}

// Clock pieces separated by ":", each read by the plain grammar after
// `prepare` has had its say: total = total * 60 + piece.
template <class Prepare>
std::optional<double> read_clock(std::string_view text, Prepare prepare) {
  double total = 0.0;
  for (std::size_t start = 0;;) {
    const std::size_t colon = text.find(':', start);
    const auto piece = read_plain(prepare(text.substr(start, colon - start)));
    if (!piece) return std::nullopt;
    total = total * 60.0 + *piece;
    if (colon == std::string_view::npos) return total;
    start = colon + 1;
  }
}

// The part of an ISO 8601 duration after "PT": numbers closed by H, M or S.
std::optional<double> read_duration(std::string_view text) {
  double total = 0.0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != 'H' && c != 'M' && c != 'S') continue;
    const auto value = read_plain(text.substr(start, i - start));
    if (!value) return std::nullopt;
    total += *value * (c == 'H' ? 3600.0 : c == 'M' ? 60.0 : 1.0);
    start = i + 1;
  }
  return total;
}

std::string_view drop_trailing_z(std::string_view piece) {
  while (!piece.empty() && piece.back() == 'Z') piece.remove_suffix(1);
  return piece;
}

std::string_view keep_as_is(std::string_view piece) { return piece; }

std::optional<TimeText> as_time(std::optional<double> seconds, bool clock) {
  if (!seconds) return std::nullopt;
  return TimeText{*seconds, clock};
}

std::optional<double> seconds_of(std::optional<TimeText> time) {
  if (!time) return std::nullopt;
  return time->seconds;
}

// A decimal-comma piece that starts like a number, read in one copy: the
// piece up to the separator, its commas made points, handed to from_chars.
// None when the piece needs the general way: from_chars does not read all
// of it (white space at its end, say), the reading is not finite, or the
// piece is longer than any number a logger writes.
std::optional<LeadingField> read_comma_piece(std::string_view text, char separator) {
  char buffer[64];
  std::size_t length = 0;
  for (; length < text.size() && text[length] != separator; ++length) {
    if (length == sizeof buffer) return std::nullopt;
    buffer[length] = text[length] == ',' ? '.' : text[length];
  }
  double value = 0.0;
  const auto [end, error] = std::from_chars(buffer, buffer + length, value);
  if (error != std::errc() || end != buffer + length || !std::isfinite(value)) return std::nullopt;
  return LeadingField{value, length};
}

}  // namespace

std::optional<double> parse_plain_number(std::string_view text) { return read_plain(text); }

bool looks_like_thousands(std::string_view text) { return is_grouped(trim_fast(text)); }

std::optional<double> parse_number(std::string_view text, NumberFormat format) {
  return read_number(trim_fast(text), format);
}

double parse_field_value(std::string_view text, NumberFormat format) {
  text = trim_fast(text);
  if (text.empty()) return kNaN;
  if (is_ascii_letter(text.front())) {
    if (const auto state = read_switch(text)) return *state;
  }
  return read_number(text, format).value_or(kNaN);
}

// The fast cases need no trimming: the piece starts like a number and
// from_chars reads all of it, so nothing stands around the number. Read
// straight from the text, the piece holds no comma (from_chars never reads
// one), which all three formats read as plain; a decimal-comma piece is
// read from a copy with its commas made points. A non-finite or
// out-of-range reading takes the general way, which knows what it means.
LeadingField read_leading_field(std::string_view text, char separator, NumberFormat format) {
  const char* const first = text.data();
  const char* const last = first + text.size();
  if (first != last && (is_ascii_digit(*first) || *first == '-' || *first == '.')) {
    if (format == NumberFormat::decimal_comma) {
      if (const auto field = read_comma_piece(text, separator)) return *field;
    } else {
      double value = 0.0;
      const auto [end, error] = std::from_chars(first, last, value);
      if (error == std::errc() && (end == last || *end == separator) && std::isfinite(value)) {
        return {value, static_cast<std::size_t>(end - first)};
      }
    }
  }
  const std::size_t length = std::min(text.find(separator), text.size());
  return {parse_field_value(text.substr(0, length), format), length};
}

void NumberFormatDetector::add(std::string_view sample) {
  sample = trim_fast(sample);
  if (sample.empty()) return;
  if (holds(sample, ',')) {
    comma_seen_ = true;
    if (!is_grouped(sample)) comma_not_grouped_ = true;
    return;
  }
  if (holds(sample, '.')) return;
  if (sample.front() == '-') sample.remove_prefix(1);
  if (sample.size() < 4) return;
  for (const char c : sample) {
    if (!is_ascii_digit(c)) return;
  }
  long_integer_seen_ = true;
}

NumberFormat NumberFormatDetector::result() const {
  if (comma_not_grouped_) return NumberFormat::decimal_comma;
  if (comma_seen_ && long_integer_seen_) return NumberFormat::decimal_comma;
  if (comma_seen_) return NumberFormat::thousands_comma;
  return NumberFormat::plain;
}

NumberFormat detect_number_format(const std::vector<std::string_view>& samples) {
  NumberFormatDetector detector;
  for (const std::string_view sample : samples) detector.add(sample);
  return detector.result();
}

std::optional<TimeText> read_xml_time(std::string_view text) {
  CommaRewrite rewrite;
  text = trim_fast(text);
  if (holds(text, ',')) text = rewrite.replace(text, '.');
  if (text.starts_with("PT")) return as_time(read_duration(text.substr(2)), false);
  if (text.starts_with("-PT")) {
    const auto seconds = read_duration(text.substr(3));
    if (!seconds) return std::nullopt;
    return TimeText{-*seconds, false};
  }
  if (holds(text, ':')) {
    const std::size_t date_end = text.find_last_of("T ");
    if (date_end != std::string_view::npos) text.remove_prefix(date_end + 1);
    return as_time(read_clock(text, drop_trailing_z), true);
  }
  return as_time(read_plain(text), false);
}

std::optional<TimeText> read_text_time(std::string_view text) {
  CommaRewrite rewrite;
  text = trim_fast(text);
  if (holds(text, ',')) text = rewrite.replace(text, '.');
  if (holds(text, ':')) return as_time(read_clock(text, keep_as_is), true);
  return as_time(read_plain(text), false);
}

std::optional<double> parse_xml_time(std::string_view text) {
  return seconds_of(read_xml_time(text));
}

std::optional<double> parse_text_time(std::string_view text) {
  return seconds_of(read_text_time(text));
}

std::optional<TextLine> TextLineCursor::next() {
  while (offset_ < text_.size()) {
    const std::string_view rest = text_.substr(offset_);
    const void* feed = std::memchr(rest.data(), '\n', rest.size());
    const std::size_t length =
        feed ? static_cast<std::size_t>(static_cast<const char*>(feed) - rest.data()) : rest.size();
    std::string_view line = rest.substr(0, length);
    if (feed && line.ends_with('\r')) line.remove_suffix(1);
    offset_ += feed ? length + 1 : length;
    const std::size_t number = number_++;
    if (!is_blank_line(line)) return TextLine{number, line};
  }
  return std::nullopt;
}

std::vector<TextLine> text_lines(std::string_view text) {
  std::vector<TextLine> lines;
  TextLineCursor cursor(text);
  while (const auto line = cursor.next()) lines.push_back(*line);
  return lines;
}

std::vector<std::string> split_trimmed(std::string_view line, char delimiter) {
  std::vector<std::string> fields;
  for (std::size_t start = 0;;) {
    const std::size_t end = line.find(delimiter, start);
    fields.emplace_back(trim_fast(line.substr(start, end - start)));
    if (end == std::string_view::npos) return fields;
    start = end + 1;
  }
}

std::vector<std::string_view> next_non_blank(std::string_view line, char delimiter) {
  std::vector<std::string_view> fields;
  for (std::size_t start = 0;;) {
    const std::size_t end = line.find(delimiter, start);
    const std::string_view field = line.substr(start, end - start);
    if (!trim_fast(field).empty()) fields.push_back(field);
    if (end == std::string_view::npos) return fields;
    start = end + 1;
  }
}

}  // namespace gearloom
