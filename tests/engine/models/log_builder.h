// Small logs built in memory for the engine-model tests: named channels and a
// time column, one row at a time.
#pragma once

#include <string>
#include <vector>

#include "engine/logs/log.h"

namespace gearloom::testing {

inline LogData make_log(std::vector<std::string> channels) {
  LogData log;
  log.name = "test.csv";
  log.columns.resize(channels.size());
  log.channels = std::move(channels);
  return log;
}

inline void add_row(LogData& log, double time, const std::vector<double>& values) {
  log.time.push_back(time);
  for (std::size_t c = 0; c < log.columns.size(); ++c) log.columns[c].push_back(values[c]);
}

}  // namespace gearloom::testing
