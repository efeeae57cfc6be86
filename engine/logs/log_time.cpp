// Row times: the finiteness test, the midnight rule and the order test.
#include "engine/logs/log_time.h"

#include <cmath>
#include <string>

#include "engine/core/fmt.h"
#include "engine/logs/xml_pull.h"

namespace gearloom {
namespace {

Error not_a_number(std::size_t row, std::string_view written) {
  std::string shown;
  append_valid_utf8(shown, written);
  return make_error(fill("Row {} has a time that is not a number: '{}'", {fmt_uint(row), shown}));
}

Error goes_back(std::size_t row, double time, double previous) {
  return make_error(fill("Time goes back at row {} ({} s after {} s); export the log again",
                         {fmt_uint(row), fmt_num(time), fmt_num(previous)}));
}

// Two clock times of day in a row, the second lower by more than half a
// day, have passed midnight.
bool passes_midnight(bool clock, bool previous_clock, double drop) {
  return clock && previous_clock && drop_passes_midnight(drop);
}

}  // namespace

bool drop_passes_midnight(double drop) {
  return drop > kSecondsPerDay / 2.0 && drop <= kSecondsPerDay;
}

Result<double> RowTimes::add(TimeText time, std::size_t row, std::string_view written) {
  if (!std::isfinite(time.seconds)) return not_a_number(row, written);
  if (!started_) {
    started_ = true;
    origin_ = time.seconds;
  } else if (time.seconds < previous_) {
    if (!passes_midnight(time.clock, previous_clock_, previous_ - time.seconds)) {
      return goes_back(row, time.seconds, previous_);
    }
    days_ += kSecondsPerDay;
  }
  previous_ = time.seconds;
  previous_clock_ = time.clock;
  const double since_first = time.seconds + days_ - origin_;
  if (!std::isfinite(since_first)) return not_a_number(row, written);
  return since_first;
}

}  // namespace gearloom
