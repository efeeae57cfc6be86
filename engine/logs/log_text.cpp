// The delimited text log reader. One streaming pass over the lines (no list
// of lines is built); the number format is decided from at most 2000 data
// lines read ahead. A long text's data lines are cut into stretches of whole
// lines; their non-blank lines are counted at once, the columns are sized to
// every row, and each stretch is read on its own thread, writing its values
// in place from its first row. The times are then checked row by row in line
// order, and the first refusal in line order is the answer, so the log read
// or the refusal does not depend on the cut. A short text is read in one
// pass into columns reserved once from a count of the line feeds. Either way
// a stored log costs about 8 bytes per value (while reading, 24 more bytes a
// row for its time as written); reading a value allocates nothing. A failure
// discards everything read.
#include "engine/logs/log_text.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "engine/core/fmt.h"
#include "engine/core/huge_pages.h"
#include "engine/core/numtext.h"
#include "engine/core/run_together.h"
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

// One stretch of whole data lines, read apart from the others: its values
// and, with a time column, each row's time as written and the line it
// stands on. Line numbers count from the stretch's first line.
struct WrittenTime {
  std::string_view text;
  std::size_t line = 0;
};

struct Stretch {
  std::string_view text;
  std::size_t first_row = 0;  // where its rows go in the log's columns, when placed
  std::size_t room = 0;       // its non-blank lines: the rows it may place
  std::vector<WrittenTime> times;
  std::size_t rows = 0;               // the rows read whole
  std::optional<TextLogError> error;  // the first row refused; reading stops there
  std::size_t lines = 0;              // the lines passed, blank ones counted
  bool out_of_room = false;           // a line found no room (never, as the room is counted)
};

// Gives back the reserve that blank lines made too large.
void release_spare(LogData& log) {
  const auto release = [](std::vector<double>& values) {
    if (values.capacity() - values.size() > values.size() / 8) values.shrink_to_fit();
  };
  release(log.time);
  for (std::vector<double>& column : log.columns) release(column);
}

// Number of pieces of a line once blank pieces past the header width are
// dropped from its end.
std::size_t count_kept_pieces(std::size_t pieces, std::size_t last_written, std::size_t width) {
  return pieces > width ? std::max(width, last_written) : pieces;
}

// Hands one data line's values to `put` (column, value), and keeps its time
// as written; a row whose count of values is not the header's is refused.
template <class Put>
std::optional<TextLogError> take_values(const TextLine& line, const RowRules& rules,
                                        std::size_t width, Put put, Stretch& stretch) {
  std::size_t pieces = 0;
  std::size_t last_written = 0;  // 1 + position of the last non-blank piece past the width
  std::string_view time_piece;
  for (std::string_view rest = line.text;; ++pieces) {
    std::size_t length = 0;
    if (pieces < width) {
      const LeadingField field = read_leading_field(rest, rules.separator, rules.format);
      put(pieces, field.value);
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
  if (rules.time_column) stretch.times.push_back(WrittenTime{time_piece, line.number});
  ++stretch.rows;
  return std::nullopt;
}

// Reads the only stretch, appending its values to the log's columns, which
// are reserved once from a count of the line feeds.
void read_appended(const RowRules& rules, Stretch& stretch, LogData& log) {
  const std::size_t width = log.columns.size();
  const std::size_t rows = estimate_rows(stretch.text, width);
  for (std::vector<double>& column : log.columns) {
    column.reserve(rows);
    advise_huge_pages(column);
  }
  if (rules.time_column) stretch.times.reserve(rows);
  const auto append = [&log](std::size_t column, double value) {
    log.columns[column].push_back(value);
  };
  TextLineCursor lines(stretch.text);
  while (const auto line = lines.next()) {
    if (auto error = take_values(*line, rules, width, append, stretch)) {
      stretch.error = std::move(error);
      return;
    }
  }
  stretch.lines = lines.lines_passed();
}

// Reads one of several stretches, writing its values in place in the log's
// columns, which hold every row already, from the stretch's first row.
void read_placed(const RowRules& rules, Stretch& stretch, LogData& log) {
  const std::size_t width = log.columns.size();
  std::vector<double*> starts;
  starts.reserve(width);
  for (std::vector<double>& column : log.columns) {
    starts.push_back(column.data() + stretch.first_row);
  }
  if (rules.time_column) stretch.times.reserve(stretch.room);
  const auto place = [&starts, &stretch](std::size_t column, double value) {
    starts[column][stretch.rows] = value;
  };
  TextLineCursor lines(stretch.text);
  while (const auto line = lines.next()) {
    if (stretch.rows == stretch.room) {
      stretch.out_of_room = true;
      return;
    }
    if (auto error = take_values(*line, rules, width, place, stretch)) {
      stretch.error = std::move(error);
      return;
    }
  }
  stretch.lines = lines.lines_passed();
}

// Adds the stretch's rows to the time column in the order they were read,
// then its refusal, if it had one. `first_line` is the number of its first
// line in the whole text. A time refusal names the row by its line number,
// as the other row sentences do with " (line N)", so it carries no line of
// its own.
std::optional<TextLogError> add_times(const Stretch& stretch, std::size_t first_line,
                                      const RowRules& rules, RowTimes& times,
                                      std::vector<double>& time) {
  for (std::size_t row = 0; row < stretch.rows; ++row) {
    if (!rules.time_column) {
      time.push_back(static_cast<double>(time.size()) * kStepWithoutTime);
      continue;
    }
    const WrittenTime& written = stretch.times[row];
    const std::size_t line = first_line + written.line + 1;
    const auto read = read_text_time(written.text);
    if (!read) return TextLogError{fill("Bad time '{}'", {written.text}), line};
    Result<double> since_first = times.add(*read, line, written.text);
    if (!since_first) return TextLogError{since_first.error(), std::nullopt};
    time.push_back(since_first.value());
  }
  if (!stretch.error) return std::nullopt;
  TextLogError error = *stretch.error;
  if (error.line) *error.line += first_line;
  return error;
}

// The body cut into at most `count` stretches, each but the last ending just
// after a line feed.
std::vector<Stretch> cut_into_stretches(std::string_view body, std::size_t count) {
  std::vector<Stretch> stretches;
  std::size_t start = 0;
  for (std::size_t i = 1; i < count; ++i) {
    const std::size_t aim = std::max(start, body.size() / count * i);
    const std::size_t feed = body.find('\n', aim);
    if (feed == std::string_view::npos) break;
    stretches.emplace_back().text = body.substr(start, feed + 1 - start);
    start = feed + 1;
  }
  stretches.emplace_back().text = body.substr(start);
  return stretches;
}

std::size_t count_stretches(std::size_t body_bytes, const TextReadSharing& sharing) {
  const std::size_t most = std::max<std::size_t>(sharing.threads, 1);
  if (sharing.min_stretch_bytes == 0) return most;
  return std::clamp<std::size_t>(body_bytes / sharing.min_stretch_bytes, 1, most);
}

std::size_t count_filled_lines(std::string_view text) {
  TextLineCursor lines(text);
  std::size_t count = 0;
  while (lines.next()) ++count;
  return count;
}

// Gives every stretch its room (its non-blank lines, counted at once) and
// its first row, and the log's columns every row, so that the stretches
// can write their values in place. False when the lines are more than the
// rows the body's bytes could hold (a row takes a byte per column at
// least): such a text is refused at a row, and reading it in one stretch
// reserves no more than its bytes allow.
bool place_stretches(std::vector<Stretch>& stretches, std::size_t body_bytes, LogData& log) {
  std::vector<std::function<void()>> counts;
  for (Stretch& stretch : stretches) {
    counts.emplace_back([&stretch] { stretch.room = count_filled_lines(stretch.text); });
  }
  run_together(counts);
  std::size_t rows = 0;
  for (Stretch& stretch : stretches) {
    stretch.first_row = rows;
    rows += stretch.room;
  }
  if (rows > body_bytes / log.columns.size() + 1) return false;
  for (std::vector<double>& column : log.columns) {
    column.reserve(rows);
    advise_huge_pages(column);
    column.resize(rows);
  }
  return true;
}

// Where the data lines start: just after the line feed that ends `last`,
// the header or the units row.
std::size_t body_offset(std::string_view text, const TextLine& last) {
  const auto end = static_cast<std::size_t>(last.text.data() - text.data()) + last.text.size();
  const std::size_t feed = text.find('\n', end);
  return feed == std::string_view::npos ? text.size() : feed + 1;
}

// Reads the data lines: a long body in stretches at once, each writing its
// rows in place, then the times row by row in line order.
std::optional<TextLogError> read_rows(std::string_view body, std::size_t first_line,
                                      const RowRules& rules, const TextReadSharing& sharing,
                                      LogData& log) {
  std::vector<Stretch> stretches = cut_into_stretches(body, count_stretches(body.size(), sharing));
  bool placed = stretches.size() > 1 && place_stretches(stretches, body.size(), log);
  if (placed) {
    std::vector<std::function<void()>> reads;
    for (Stretch& stretch : stretches) {
      reads.emplace_back([&rules, &stretch, &log] { read_placed(rules, stretch, log); });
    }
    run_together(reads);
    placed = std::none_of(stretches.begin(), stretches.end(),
                          [](const Stretch& stretch) { return stretch.out_of_room; });
  }
  if (!placed) {
    for (std::vector<double>& column : log.columns) std::vector<double>().swap(column);
    stretches.assign(1, Stretch{});
    stretches.front().text = body;
    read_appended(rules, stretches.front(), log);
  }

  std::size_t rows = 0;
  for (const Stretch& stretch : stretches) rows += stretch.rows;
  log.time.reserve(rows);
  advise_huge_pages(log.time);
  RowTimes times;
  for (const Stretch& stretch : stretches) {
    if (auto error = add_times(stretch, first_line, rules, times, log.time)) return error;
    first_line += stretch.lines;
  }
  return std::nullopt;
}

}  // namespace

TextReadSharing default_text_read_sharing() {
  const unsigned cores = std::thread::hardware_concurrency();
  return TextReadSharing{std::clamp<std::size_t>(cores, 1, 8), std::size_t{2} << 20};
}

TextLogRead read_text_log(std::string_view name, std::string_view text) {
  return read_text_log(name, text, default_text_read_sharing());
}

TextLogRead read_text_log(std::string_view name, std::string_view text,
                          const TextReadSharing& sharing) {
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

  TextLine last = *header;
  if (const auto first = lines.next(); first && is_units_row(first->text, rules.separator)) {
    last = *first;
  }
  const std::size_t body_at = body_offset(text, last);
  if (auto error = read_rows(text.substr(body_at), last.number + 1, rules, sharing, log)) {
    return std::move(*error);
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
