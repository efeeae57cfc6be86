// The knock log reader: the mapping argument, the reader chosen by the text,
// the time column and the mapped columns found by normalised name.
#include "engine/models/knock_log.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <unordered_map>
#include <variant>

#include "engine/core/fmt.h"
#include "engine/core/json_read.h"
#include "engine/logs/channel_match.h"
#include "engine/logs/log.h"
#include "engine/logs/log_text.h"
#include "engine/logs/xmllog.h"

namespace gearloom {

namespace {

// Builds a KnockLog in two stages that share one KnockMapping. The mapping JSON is read first, as
// an object or as a positional array. read_knock_log then parses the text, indexes the channel
// names once, and resolves the time, rpm and knock lists through that index. Failures travel as
// Result errors and the first one ends the read, so the order of the checks decides which message
// the rider sees. The index holds a reference to the parsed log, which therefore has to outlive
// it.
constexpr std::size_t kMappingFields = 8;

// The three lists may be empty but have to be present, and the same goes for time_scale and
// retard_threshold, so the defaults in KnockMapping do not stand in for a missing member.
// level_threshold is optional at this point because it matters only with level columns, which
// read_knock_log checks later.
Result<KnockMapping> read_mapping_object(const Json& value) {
  return read_record<KnockMapping>(
      value, "struct KnockMapping", [](FieldReader& fields, KnockMapping& mapping) {
        fields.optional("time", mapping.time, read_text);
        fields.required("time_scale", mapping.time_scale, read_f64);
        fields.optional("rpm", mapping.rpm, read_text);
        fields.required("level", mapping.level, read_text_list);
        fields.optional("level_threshold", mapping.level_threshold, read_f64);
        fields.required("retard", mapping.retard, read_text_list);
        fields.required("retard_threshold", mapping.retard_threshold, read_f64);
        fields.required("count", mapping.count, read_text_list);
      });
}

// Stores one array element into its field; false after the first bad one.
template <class T, class Read>
bool take_element(const Json& value, T& out, Read read, std::optional<Error>& error) {
  // The callers below ignore the returned flag and rely on this test: once an error is held, later
  // elements are not read, so the lowest bad index is the one reported.
  if (error) return false;
  auto result = read(value);
  if (!result) {
    error = std::move(result).take_error();
    return false;
  }
  out = std::move(result).value();
  return true;
}

Result<KnockMapping> read_mapping_array(const Json& value) {
  // The length has to be settled before the fixed indexes 0 to 7 are used. An array of 7 elements
  // ends here with "invalid length 7".
  if (value.size() != kMappingFields) {
    return make_error(fill("invalid length {}, expected struct KnockMapping with 8 elements",
                           {fmt_uint(value.size())}));
  }
  KnockMapping mapping;
  std::optional<Error> error;
  // Position alone ties an element to its field, so this order has to follow the declaration order
  // of KnockMapping. An array of fixed length cannot leave a field out, so time, rpm and
  // level_threshold go through the read_optional readers instead.
  take_element(value[0], mapping.time, read_optional_text, error);
  take_element(value[1], mapping.time_scale, read_f64, error);
  take_element(value[2], mapping.rpm, read_optional_text, error);
  take_element(value[3], mapping.level, read_text_list, error);
  take_element(value[4], mapping.level_threshold, read_optional_f64, error);
  take_element(value[5], mapping.retard, read_text_list, error);
  take_element(value[6], mapping.retard_threshold, read_f64, error);
  take_element(value[7], mapping.count, read_text_list, error);
  if (error) return std::move(*error);
  return mapping;
}

// The knock log's channels, columns and time column, from either reader.
Result<LogData> read_knock_text(std::string_view name, std::string_view text) {
  // The format is decided from the text alone; the name is only handed on to the chosen reader.
  if (looks_like_xml(text)) {
    Result<XmlLog> xml = read_xml_log(name, text);
    if (!xml) return std::move(xml).take_error();
    return std::move(xml.value().data);
  }
  TextLogRead parsed = read_text_log(name, text);
  // The error alternative has to be ruled out before the std::get below, which throws
  // bad_variant_access when the variant does not hold a LogData.
  if (const TextLogError* error = std::get_if<TextLogError>(&parsed)) {
    return make_error(text_log_error_text(*error));
  }
  return std::move(std::get<LogData>(parsed));
}

std::string joined_channels(const std::vector<std::string>& channels) {
  std::string out;
  for (std::size_t i = 0; i < channels.size(); ++i) {
    if (i > 0) out += ", ";
    out += channels[i];
  }
  return out;
}

// The knock log's columns by normalised name, the first of equal names
// winning: every lookup is one hash, however long the mapping's lists.
struct ColumnIndex {
  const LogData& log;
  // The value is a position in log.channels that is also used in log.columns, so the two have to
  // run in parallel.
  std::unordered_map<std::string, std::size_t> by_key;
};

ColumnIndex index_columns(const LogData& log) {
  ColumnIndex index{log, {}};
  index.by_key.reserve(log.channels.size());
  for (std::size_t i = 0; i < log.channels.size(); ++i) {
    // try_emplace leaves an existing entry alone, which is what makes the first of equal names
    // win; insert_or_assign would let the last one win.
    index.by_key.try_emplace(normalize_channel_name(log.channels[i]), i);
  }
  return index;
}

// The first column whose normalised name equals the requested one.
Result<std::size_t> find_knock_column(const ColumnIndex& index, std::string_view wanted) {
  const auto found = index.by_key.find(normalize_channel_name(wanted));
  if (found != index.by_key.end()) return found->second;
  // The message shows the request and the channels as they were spelled, not their normalised
  // keys.
  return make_error(fill("Knock log has no column '{}'. Columns: {}",
                         {wanted, joined_channels(index.log.channels)}));
}

// The distinct columns one list names, in the order first named, each copied
// once; a list longer than the knock log's columns must repeat or miss some,
// and is refused before any lookup.
Result<KnockColumns> take_knock_columns(const ColumnIndex& index,
                                        const std::vector<std::string>& names,
                                        std::string_view list) {
  const LogData& log = index.log;
  if (names.size() > log.columns.size()) {
    return make_error(
        fill("Knock mapping lists more {} columns than the knock log has ({} columns)",
             {list, fmt_uint(log.columns.size())}));
  }
  // Repeats are tracked by column position, not by name, so two spellings that normalise alike
  // count as one column. Names that resolve to columns 2, 0, 2 give columns 2 and 0, in that
  // order.
  std::vector<bool> taken(log.columns.size(), false);
  KnockColumns columns;
  for (const std::string& name : names) {
    Result<std::size_t> found = find_knock_column(index, name);
    if (!found) return std::move(found).take_error();
    if (taken[found.value()]) continue;
    taken[found.value()] = true;
    columns.push_back(log.columns[found.value()]);
  }
  return columns;
}

// Step 5: the times in seconds, finite and rising. A clock that wraps, or a
// scale of 0, would put knock on the wrong WRT rows; equal neighbours pass.
Result<std::vector<double>> scaled_times(std::vector<double> times, double scale) {
  constexpr const char* kMissing = "Knock log time column is missing or has blanks";
  constexpr const char* kFalling =
      "Knock log times must increase; check the time column and its unit";
  // Two samples are the least that can show a rising clock, and the check also keeps back() and
  // front() below off an empty vector.
  if (times.size() < 2) return make_error(kMissing);
  for (double& t : times) {
    // Scaling comes before the finite test, so the test catches blanks read as NaN as well as
    // products that overflow to infinity.
    t *= scale;
    if (!std::isfinite(t)) return make_error(kMissing);
  }
  for (std::size_t i = 1; i < times.size(); ++i) {
    if (times[i] < times[i - 1]) return make_error(kFalling);
  }
  // The loop above accepts equal neighbours, so a column that never moves gets past it. With a
  // scale of 0 every time becomes 0, and this comparison of the ends is what refuses it. Times
  // 1000, 1500, 1500, 2000 with a scale of 0.001 become 1, 1.5, 1.5, 2 and pass.
  if (!(times.back() > times.front())) return make_error(kFalling);
  return times;
}

}  // namespace

Result<KnockMapping> read_knock_mapping(const Json* value) {
  // An absent argument goes through the object reader as a default Json value, so any error takes
  // the same form as for a malformed mapping.
  if (value == nullptr) return read_mapping_object(Json());
  if (value->is_array()) return read_mapping_array(*value);
  return read_mapping_object(*value);
}

std::size_t knock_cylinders(const KnockLog& knock) {
  // Four retard columns and one count column give 4; a log with no knock columns gives 0.
  return std::max({knock.level.size(), knock.retard.size(), knock.count.size()});
}

Result<KnockLog> read_knock_log(std::string_view name, std::string_view text,
                                const KnockMapping& mapping) {
  Result<LogData> read = read_knock_text(name, text);
  if (!read) return std::move(read).take_error();
  const LogData& log = read.value();
  if (mapping.level.empty() && mapping.retard.empty() && mapping.count.empty()) {
    return make_error("Map at least one knock column (level, retard or count)");
  }
  const ColumnIndex index = index_columns(log);

  KnockLog knock;
  std::vector<double> raw_times;
  if (mapping.time) {
    Result<std::size_t> column = find_knock_column(index, *mapping.time);
    if (!column) return std::move(column).take_error();
    // The column is copied, not moved, because rpm or a knock list may name the same one again.
    raw_times = log.columns[column.value()];
  } else {
    raw_times = log.time;
  }
  // The scale applies to the reader's own time column too, not only to a mapped one.
  Result<std::vector<double>> times = scaled_times(std::move(raw_times), mapping.time_scale);
  if (!times) return std::move(times).take_error();
  knock.time = std::move(times).value();

  if (mapping.rpm) {
    Result<std::size_t> column = find_knock_column(index, *mapping.rpm);
    if (!column) return std::move(column).take_error();
    knock.rpm = log.columns[column.value()];
  }
  Result<KnockColumns> level = take_knock_columns(index, mapping.level, "level");
  if (!level) return std::move(level).take_error();
  Result<KnockColumns> retard = take_knock_columns(index, mapping.retard, "retard");
  if (!retard) return std::move(retard).take_error();
  Result<KnockColumns> count = take_knock_columns(index, mapping.count, "count");
  if (!count) return std::move(count).take_error();
  // Only the pairing of level columns with a threshold is enforced; a threshold without level
  // columns is let through.
  if (!mapping.level.empty() && !mapping.level_threshold) {
    return make_error("Knock level columns need a level threshold (sensor units)");
  }
  knock.level = std::move(level).value();
  knock.retard = std::move(retard).value();
  knock.count = std::move(count).value();
  return knock;
}

}  // namespace gearloom
