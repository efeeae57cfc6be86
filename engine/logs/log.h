// Imported logs: channels as flat columns of 64-bit floats (NaN for blanks),
// which channel plays which role, and the sample filter settings. A stored
// log costs about 8 bytes per value.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/file_entry.h"
#include "engine/core/json.h"

namespace gearloom {

// One optional column index per role.
struct ChannelMap {
  std::optional<std::size_t> rpm;
  std::optional<std::size_t> iap;
  std::optional<std::size_t> tps;
  std::optional<std::size_t> afr;
  std::optional<std::size_t> coolant;
  std::optional<std::size_t> gear;
  std::optional<std::size_t> clutch;
};

struct LogData {
  std::string name;
  std::vector<std::string> channels;
  std::vector<double> time;                  // seconds since the first row
  std::vector<std::vector<double>> columns;  // one per channel, one value per row
  char source = ',';                         // ',' ';' '\t' text, 'x' XML, 'w' .wrl
};

struct ImportedLog {
  ChannelMap map;
  LogData data;
  FileEntry file;
};

// One point of the AFR transport-delay curve.
struct DelayPoint {
  double rpm = 0.0;
  double delay_ms = 0.0;
};

// The sample filter.
struct FilterConfig {
  double warm_coolant_c = 70.0;
  double idle_rpm = 1800.0;
  double idle_tps = 2.0;
  double afr_min = 10.0;
  double afr_max = 17.0;
  double decel_tps = 1.0;
  std::vector<DelayPoint> delay_curve = {
      {1000.0, 600.0}, {4000.0, 300.0}, {8000.0, 150.0}, {14000.0, 80.0}};
};

// {afr, clutch, coolant, gear, iap, rpm, tps}: column indexes or null.
Json channel_map_to_json(const ChannelMap& map);

// True when the text, after any U+FEFF marks and white space, begins "<".
bool looks_like_xml(std::string_view text);

}  // namespace gearloom
