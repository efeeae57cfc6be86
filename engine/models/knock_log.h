// The knock-sensor log reader: a knock box's own log (delimited text or Data
// Viewer XML, read by the log readers) and the rider's `KnockMapping` of its
// columns become the knock log's sample times in seconds, its optional
// engine-speed column and its knock columns. One pass over the text, then one
// copy of each distinct named column; nothing is kept after the import.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/json.h"
#include "engine/core/result.h"

namespace gearloom {

// Which columns of a knock log mean what (names compared normalised).
struct KnockMapping {
  std::optional<std::string> time;  // absent: the reader's time column
  double time_scale = 1.0;          // time values to seconds
  std::optional<std::string> rpm;   // needed only for automatic alignment
  std::vector<std::string> level;
  std::optional<double> level_threshold;  // needed when level is not empty
  std::vector<std::string> retard;
  double retard_threshold = 0.0;
  std::vector<std::string> count;
};

using KnockColumns = std::vector<std::vector<double>>;

// The columns of one knock log that an import uses. A column named twice in
// one list is taken once.
struct KnockLog {
  std::vector<double> time;  // seconds, finite, never decreasing
  std::optional<std::vector<double>> rpm;
  KnockColumns level;
  KnockColumns retard;
  KnockColumns count;
};

// The "mapping" argument: an object of the fields or an array of the eight in
// declaration order. Errors are the JSON reader's reason ("missing field
// `count`"); the caller adds "bad 'mapping': ".
Result<KnockMapping> read_knock_mapping(const Json* value);

// The largest of the numbers of distinct level, retard and count columns.
std::size_t knock_cylinders(const KnockLog& knock);

// Reads the knock log text and takes the mapped columns, refusing in this
// order: the reader's sentence, no knock column mapped, the time column
// (missing, blanks, not increasing), the engine-speed column, the knock
// columns (a list longer than the log's columns, then a missing name), a
// level column without its threshold.
Result<KnockLog> read_knock_log(std::string_view name, std::string_view text,
                                const KnockMapping& mapping);

}  // namespace gearloom
