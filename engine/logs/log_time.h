// The time column of a text or XML log, checked row by row as it is read.
// Every later step (the sample filter's search for the delayed AFR row above
// all) takes the times as a finite, never decreasing sequence that starts at
// 0, so a log that breaks it is refused here with the row that breaks it.
#pragma once

#include <cstddef>
#include <string_view>

#include "engine/core/numtext.h"
#include "engine/core/result.h"

namespace gearloom {

inline constexpr double kSecondsPerDay = 86400.0;

// Whether a time of day that fell by `drop` seconds since the row before
// has passed midnight: a drop of more than half a day, and at most a day.
bool drop_passes_midnight(double drop);

// Turns the times as read into seconds since the first row. A time that is
// not a finite number is refused, and so is a time earlier than the row
// before it, with one exception: when both rows are clock times and the time
// drops by more than half a day (and at most a day), the ride went past
// midnight, and from that row on a day is added. Equal times pass.
class RowTimes {
 public:
  // The row's seconds since the first row, or the refusal. `row` is the
  // number the sentence shows; `written` is the time as the log writes it.
  Result<double> add(TimeText time, std::size_t row, std::string_view written);

 private:
  bool started_ = false;
  double origin_ = 0.0;    // the first row's time
  double previous_ = 0.0;  // the previous row's time as read, without added days
  bool previous_clock_ = false;
  double days_ = 0.0;  // seconds added for the midnights passed
};

}  // namespace gearloom
