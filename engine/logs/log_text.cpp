// The delimited text log reader. One streaming pass over the lines (no list
// of lines is built); the number format is decided from at most 2000 data
// lines read ahead. The columns are reserved once from a count of the line
// feeds, so a stored log costs about 8 bytes per value; reading a value
// allocates nothing. A failure discards everything read.
#include "engine/logs/log_text.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/core/fmt.h"
#include "engine/core/huge_pages.h"
#include "engine/core/numtext.h"
#include "engine/core/text.h"
#include "engine/logs/log_time.h"

namespace gearloom {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::size_t kDetectionLines = 2000;
constexpr double kStepWithoutTime = 0.02;  // rows taken as 50 samples a second
constexpr std::array<std::string_view, 4> kTimeNames = {"time", "timestamp", "log time",
                                                        "time (s)"};

// How every data line is read once the header is known.
struct RowRules {
  char separator = ',';
  NumberFormat format = NumberFormat::plain;
  std::optional<std::size_t> time_column;
};

TextLogError error_at(std::string message, const TextLine& line) {
  return TextLogError{std::move(message), line.number + 1};
}

char choose_separator(std::string_view header) {
  if (header.find('\t') != std::string_view::npos) return '\t';
  if (header.find(';') != std::string_view::npos) return ';';
  return ',';
}

// The trimmed header names, without the empty ones at the end.
std::vector<std::string> read_channel_names(std::string_view header, char separator) {
  std::vector<std::string> names = split_trimmed(header, separator);
  while (!names.empty() && names.back().empty()) names.pop_back();
  return names;
}

std::optional<std::size_t> find_time_column(const std::vector<std::string>& names) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string lowered = ascii_lower(names[i]);
    if (std::find(kTimeNames.begin(), kTimeNames.end(), lowered) != kTimeNames.end()) return i;
  }
  return std::nullopt;
}

// Calls `visit` with every piece of the line split at the separator.
template <class Visit>
void for_each_piece(std::string_view line, char separator, Visit visit) {
  const char* piece = line.data();
  const char* const end = piece + line.size();
  for (;;) {
    const char* stop = piece;
    while (stop != end && *stop != separator) ++stop;
    visit(std::string_view(piece, static_cast<std::size_t>(stop - piece)));
    if (stop == end) return;
    piece = stop + 1;
  }
}

// The number format: plain for a "," log; for a ";" or tab log, decided from
// every field of the first data lines. Takes the cursor by value, so the
// look-ahead does not move the reader.
NumberFormat detect_format(TextLineCursor lines, char separator) {
  if (separator == ',') return NumberFormat::plain;
  NumberFormatDetector detector;
  for (std::size_t read = 0; read < kDetectionLines; ++read) {
    const auto line = lines.next();
    if (!line) break;
    for_each_piece(line->text, separator, [&](std::string_view piece) { detector.add(piece); });
  }
  return detector.result();
}

// A first data line of labels such as "s;rpm;kPa": something written, and
// nothing that reads as a time or a number.
bool is_units_row(std::string_view line, char separator) {
  const std::vector<std::string_view> fields = next_non_blank(line, separator);
  return !fields.empty() && std::none_of(fields.begin(), fields.end(), [](std::string_view field) {
    return parse_text_time(field) || parse_number(field, NumberFormat::decimal_comma);
  });
}

// An upper bound on the rows left in the text that does not trust blank
// lines: a stored row has a byte per column at least.
std::size_t estimate_rows(std::string_view rest, std::size_t width) {
  std::size_t feeds = 0;
  for (const char *at = rest.data(), *end = at + rest.size();;) {
    const void* feed = std::memchr(at, '\n', static_cast<std::size_t>(end - at));
    if (!feed) break;
    ++feeds;
    at = static_cast<const char*>(feed) + 1;
  }
  return std::min(feeds + 1, rest.size() / width + 1);
}

void reserve_rows(LogData& log, std::size_t rows) {
  log.time.reserve(rows);
  advise_huge_pages(log.time);
  for (std::vector<double>& column : log.columns) {
    column.reserve(rows);
    advise_huge_pages(column);
  }
}

// Gives back the reserve that blank lines made too large.
void release_spare(LogData& log) {
  const std::size_t rows = log.time.size();
  if (log.time.capacity() - rows <= rows / 8) return;
  log.time.shrink_to_fit();
  for (std::vector<double>& column : log.columns) column.shrink_to_fit();
}

// Number of pieces of a line once blank pieces past the header width are
// dropped from its end.
std::size_t count_kept_pieces(std::size_t pieces, std::size_t last_written, std::size_t width) {
  return pieces > width ? std::max(width, last_written) : pieces;
}

// Appends one data line: a value to every column and its time. A time
// refusal names the row by its line number, as the other row sentences do
// with " (line N)", so it carries no line of its own.
std::optional<TextLogError> append_row(const TextLine& line, const RowRules& rules, RowTimes& times,
                                       LogData& log) {
  const std::size_t width = log.columns.size();
  std::size_t pieces = 0;
  std::size_t last_written = 0;  // 1 + position of the last non-blank piece past the width
  std::string_view time_piece;
  for (std::string_view rest = line.text;; ++pieces) {
    std::size_t length = 0;
    if (pieces < width) {
      const LeadingField field = read_leading_field(rest, rules.separator, rules.format);
      log.columns[pieces].push_back(field.value);
      length = field.length;
      if (pieces == rules.time_column) time_piece = rest.substr(0, length);
    } else {
      length = std::min(rest.find(rules.separator), rest.size());
      if (!is_blank(rest.substr(0, length))) last_written = pieces + 1;
    }
    if (length == rest.size()) break;
    rest.remove_prefix(length + 1);
  }
  ++pieces;

  const std::size_t kept = count_kept_pieces(pieces, last_written, width);
  if (kept != width) {
    return error_at(fill("Row has {} values, header has {}", {fmt_uint(kept), fmt_uint(width)}),
                    line);
  }

  if (!rules.time_column) {
    log.time.push_back(static_cast<double>(log.time.size()) * kStepWithoutTime);
    return std::nullopt;
  }
  const auto time = read_text_time(time_piece);
  if (!time) return error_at(fill("Bad time '{}'", {time_piece}), line);
  Result<double> since_first = times.add(*time, line.number + 1, time_piece);
  if (!since_first) return TextLogError{since_first.error(), std::nullopt};
  log.time.push_back(since_first.value());
  return std::nullopt;
}

}  // namespace

TextLogRead read_text_log(std::string_view name, std::string_view text) {
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  TextLineCursor lines(text);
  const auto header = lines.next();
  if (!header) return TextLogError{"Log file is empty", std::nullopt};

  RowRules rules;
  rules.separator = choose_separator(header->text);
  LogData log;
  log.name = std::string(name);
  log.source = rules.separator;
  log.channels = read_channel_names(header->text, rules.separator);
  if (log.channels.empty()) return TextLogError{"No header row", 1};
  log.columns.resize(log.channels.size());
  rules.time_column = find_time_column(log.channels);
  rules.format = detect_format(lines, rules.separator);

  const std::size_t header_end =
      static_cast<std::size_t>(header->text.data() - text.data()) + header->text.size();
  reserve_rows(log, estimate_rows(text.substr(header_end), log.channels.size()));

  RowTimes times;
  auto line = lines.next();
  if (line && is_units_row(line->text, rules.separator)) line = lines.next();
  for (; line; line = lines.next()) {
    if (auto error = append_row(*line, rules, times, log)) return std::move(*error);
  }
  if (log.time.empty()) return TextLogError{"Log has a header but no samples", std::nullopt};
  release_spare(log);
  return log;
}

std::string text_log_error_text(const TextLogError& error) {
  if (!error.line) return error.message;
  return fill("{} (line {})", {error.message, fmt_uint(*error.line)});
}

}  // namespace gearloom
