// Number and time texts of text logs: which values are numbers under a log's
// number format (decimal point, decimal comma, comma thousands groups), which
// are times (seconds, clock texts, ISO 8601 durations), and the line and
// field splitters of the delimited text reader. Pure functions; no messages,
// no allocation except where a container or text is returned; never throws.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gearloom {

enum class NumberFormat { plain, decimal_comma, thousands_comma };

// The plain grammar: optional sign, digits with at most one point (at least
// one digit), optional exponent; or inf/infinity/nan in any case. Beyond the
// range of a double reads as an infinity of its sign. No trimming.
std::optional<double> parse_plain_number(std::string_view text);

// True when the (trimmed) text is a number written with comma thousands groups.
bool looks_like_thousands(std::string_view text);

// A finite number under the format, or none. Trims first.
std::optional<double> parse_number(std::string_view text, NumberFormat format);

// One log value: blank gives NaN; on/yes/true 1, off/no/false 0 (ASCII case
// folded); else parse_number or NaN.
double parse_field_value(std::string_view text, NumberFormat format);

// The value at the front of a line: parse_field_value of the piece before
// the first separator (the whole text when there is none), and the length
// of that piece. A number that ends right at the separator is read in one
// pass, without a separate search for the separator.
struct LeadingField {
  double value = 0.0;
  std::size_t length = 0;
};
LeadingField read_leading_field(std::string_view text, char separator, NumberFormat format);

// Decides the format from sample texts, fed one at a time.
class NumberFormatDetector {
 public:
  void add(std::string_view sample);
  NumberFormat result() const;

 private:
  bool comma_seen_ = false;
  bool comma_not_grouped_ = false;
  bool long_integer_seen_ = false;
};

NumberFormat detect_number_format(const std::vector<std::string_view>& samples);

// A time text read: its seconds, and whether it was written as a clock
// time (h:m:s pieces), which is a time of day that wraps at midnight.
// "inf" and "nan" read as times; finiteness is the reader's question.
struct TimeText {
  double seconds = 0.0;
  bool clock = false;
};

// PT1H2M3.5S, -PT2S, clock texts with an optional leading date
// (2024-05-01T00:00:10Z), or a plain number; none when it is not a time.
std::optional<TimeText> read_xml_time(std::string_view text);

// h:m:s pieces or a plain number, "," read as "."; none when it is not a time.
std::optional<TimeText> read_text_time(std::string_view text);

// The seconds of read_xml_time and read_text_time alone.
std::optional<double> parse_xml_time(std::string_view text);
std::optional<double> parse_text_time(std::string_view text);

struct TextLine {
  std::size_t number = 0;  // 0-based, blank lines counted
  std::string_view text;   // untrimmed, without the line break
};

// The non-blank lines of a text; a CR before the LF is removed.
std::vector<TextLine> text_lines(std::string_view text);

// The lines of text_lines one at a time, for readers that stream a large
// text instead of holding every line. Keeps a view of the text.
class TextLineCursor {
 public:
  explicit TextLineCursor(std::string_view text) : text_(text) {}

  // The next non-blank line, or none at the end of the text.
  std::optional<TextLine> next();

  // The lines passed so far, blank ones counted.
  std::size_t lines_passed() const { return number_; }

 private:
  std::string_view text_;
  std::size_t offset_ = 0;
  std::size_t number_ = 0;
};

// The fields of a line split at every delimiter, each trimmed and copied.
std::vector<std::string> split_trimmed(std::string_view line, char delimiter);

// The fields that are not blank after trimming, each untrimmed.
std::vector<std::string_view> next_non_blank(std::string_view line, char delimiter);

}  // namespace gearloom
