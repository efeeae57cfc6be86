// The shape every log reader promises: one column per channel, and as many
// values in every column as there are times.
#pragma once

#include "engine/logs/log.h"
#include "tests/fuzz/fuzz_support.h"

namespace gearloom::fuzz {

inline void require_log_shape(const LogData& data) {
  require(data.columns.size() == data.channels.size(),
          "a log has a column count unlike its channels");
  for (const std::vector<double>& column : data.columns) {
    require(column.size() == data.time.size(), "a log column is not as long as its time column");
  }
}

}  // namespace gearloom::fuzz
