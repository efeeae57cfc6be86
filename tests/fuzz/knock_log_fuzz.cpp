// The knock log reader on any text, with the knock work that follows it. The
// first line is the mapping as JSON (a default mapping when it does not
// read); the rest is the knock log. A log it reads has finite, never falling
// times and columns of their length; flagging, alignment against a short WRT
// log and matching stay inside their inputs.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/core/json.h"
#include "engine/models/knock_align.h"
#include "engine/models/knock_log.h"
#include "engine/models/knock_rows.h"
#include "tests/fuzz/fuzz_support.h"

using namespace gearloom;

namespace {

KnockMapping default_mapping() {
  KnockMapping mapping;
  mapping.rpm = "RPM";
  mapping.level = {"Knock"};
  mapping.level_threshold = 1.0;
  mapping.retard = {"Retard"};
  mapping.retard_threshold = 2.0;
  mapping.count = {"Count"};
  return mapping;
}

KnockMapping read_mapping_line(std::string_view line) {
  Result<Json> json = parse_json(line);
  if (!json) return default_mapping();
  Result<KnockMapping> mapping = read_knock_mapping(&json.value());
  return mapping ? mapping.value() : default_mapping();
}

// A 20 s WRT log at 10 Hz with a varying engine speed.
LogData short_wrt_log() {
  LogData log;
  log.name = "ride.csv";
  log.channels = {"RPM"};
  log.columns.resize(1);
  for (int i = 0; i <= 200; ++i) {
    log.time.push_back(i * 0.1);
    log.columns[0].push_back(5000.0 + 2000.0 * std::sin(i * 0.07) + 300.0 * std::sin(i * 0.9));
  }
  return log;
}

void check_knock_log(const KnockLog& log) {
  const std::size_t n = log.time.size();
  fuzz::require(n >= 2, "a knock log has fewer than 2 times");
  for (std::size_t i = 0; i < n; ++i) {
    fuzz::require(std::isfinite(log.time[i]), "a knock time is not finite");
    fuzz::require(i == 0 || log.time[i] >= log.time[i - 1], "knock times fall");
  }
  fuzz::require(log.time.back() > log.time.front(), "knock times do not rise");
  fuzz::require(!log.rpm || log.rpm->size() == n, "the engine-speed column has another length");
  for (const KnockColumns* columns : {&log.level, &log.retard, &log.count}) {
    for (const std::vector<double>& column : *columns) {
      fuzz::require(column.size() == n, "a knock column has another length");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = fuzz::input_text(data, size);
  const std::size_t end = text.find('\n');
  const KnockMapping mapping =
      read_mapping_line(end == std::string_view::npos ? text : text.substr(0, end));
  if (end != std::string_view::npos) text.remove_prefix(end + 1);

  Result<KnockLog> read = read_knock_log("box.csv", text, mapping);
  if (!read) {
    fuzz::require(!read.error().empty(), "a refused knock log has no message");
    return 0;
  }
  const KnockLog& log = read.value();
  check_knock_log(log);
  const std::vector<bool> flags =
      flag_knock_samples({log.level, log.retard, log.count, mapping.level_threshold.value_or(0.0),
                          mapping.retard_threshold},
                         log.time.size());
  fuzz::require(flags.size() == log.time.size(), "a flag per knock sample");

  static const LogData wrt = short_wrt_log();
  AlignConfig config;
  config.search_s = 5.0;
  Result<KnockAlignment> aligned = align_knock_log(config, wrt, log.time, log.rpm);
  const double offset = aligned ? aligned.value().offset_s : 0.0;
  std::vector<double> shifted = log.time;
  for (double& t : shifted) t += offset;
  const KnockRows rows = attribute_knock_rows(shifted, flags, wrt.time, config.tolerance_s);
  fuzz::require(rows.knock.size() == wrt.time.size(), "a mark per WRT sample");
  fuzz::require(rows.knock_rows <= rows.covered_rows && rows.covered_rows <= wrt.time.size(),
                "knock rows beyond the covered rows");
  return 0;
}
