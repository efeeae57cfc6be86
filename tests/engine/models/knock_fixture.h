// A synthetic ride for the knock tests: an engine-speed trace that never
// repeats within a search window, a WRT log sampled from it and a knock log
// of the same trace on a clock of its own.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/fmt.h"
#include "engine/logs/log.h"

namespace gearloom::testing {

inline double ride_rpm(double t) {
  return 6000.0 + 3000.0 * std::sin(0.7 * t) + 1500.0 * std::sin(0.13 * t + 1.0) +
         800.0 * std::sin(2.3 * t);
}

// A WRT log of `seconds` at `step`, channels Time and RPM (and `extra`
// columns of zeros).
inline LogData wrt_ride(double seconds, double step, std::vector<std::string> extra = {}) {
  LogData log;
  log.name = "ride.csv";
  log.channels = {"Time", "RPM"};
  for (const std::string& name : extra) log.channels.push_back(name);
  log.columns.resize(log.channels.size());
  const auto rows = static_cast<std::size_t>(seconds / step) + 1;
  for (std::size_t i = 0; i < rows; ++i) {
    const double t = static_cast<double>(i) * step;
    log.time.push_back(t);
    log.columns[0].push_back(t);
    log.columns[1].push_back(ride_rpm(t));
    for (std::size_t c = 2; c < log.columns.size(); ++c) log.columns[c].push_back(0.0);
  }
  return log;
}

// Knock-log times and engine speed for a box that started `late_s` after the
// WRT log: its clock reads late_s less at the same moment.
struct KnockTrace {
  std::vector<double> time;
  std::vector<double> rpm;
};

inline KnockTrace knock_trace(double seconds, double step, double late_s) {
  KnockTrace trace;
  const auto rows = static_cast<std::size_t>(seconds / step) + 1;
  for (std::size_t i = 0; i < rows; ++i) {
    const double tau = static_cast<double>(i) * step;
    trace.time.push_back(tau);
    trace.rpm.push_back(ride_rpm(tau + late_s));
  }
  return trace;
}

// The same as a text log with a millisecond clock: ms,Rpm,Knock1 where
// Knock1 is 5 on every row whose index is in `knocks`, else 0.
inline std::string knock_csv_ms(const KnockTrace& trace, const std::vector<std::size_t>& knocks) {
  std::string text = "ms,Rpm,Knock1\n";
  std::size_t next = 0;
  for (std::size_t i = 0; i < trace.time.size(); ++i) {
    const bool knock = next < knocks.size() && knocks[next] == i;
    if (knock) ++next;
    text += fmt_fixed(trace.time[i] * 1000.0, 0) + "," + fmt_fixed(trace.rpm[i], 1) + "," +
            (knock ? "5" : "0") + "\n";
  }
  return text;
}

// A WRT log as CSV text: Time,RPM, and when named a knock channel reading 1
// on row 100 and 0 elsewhere.
inline std::string wrt_csv(const LogData& log, const std::string& knock_channel = "") {
  std::string text = "Time,RPM";
  if (!knock_channel.empty()) text += "," + knock_channel;
  text += "\n";
  for (std::size_t i = 0; i < log.time.size(); ++i) {
    text += fmt_fixed(log.time[i], 2) + "," + fmt_fixed(log.columns[1][i], 1);
    if (!knock_channel.empty()) text += i == 100 ? ",1" : ",0";
    text += "\n";
  }
  return text;
}

}  // namespace gearloom::testing
