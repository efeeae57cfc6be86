// Throughput of the Data Viewer XML log reader on a long log (180,000 rows of
// 40 attributes, about 110 MB), against a plain scan of the same bytes that
// only finds each quoted value and reads it with std::from_chars.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/fmt.h"
#include "engine/logs/xmllog.h"

namespace gearloom {
namespace {

constexpr std::size_t kRows = 180'000;
constexpr std::size_t kChannels = 40;  // the Time attribute included

std::vector<std::string> channel_names() {
  std::vector<std::string> names = {
      "Time",
      "RPM",
      "TPS",
      "IAP1",
      "IAP2",
      "AFR1",
      "AFR2",
      "Lambda1",
      "Lambda2",
      "ECT",
      "IAT",
      "Battery",
      "Gear",
      "Speed",
      "Ign_x0020_Cyl1",
      "Ign_x0020_Cyl2",
      "Ign_x0020_Cyl3",
      "Ign_x0020_Cyl4",
      "Inj_x0020_Cyl1",
      "Inj_x0020_Cyl2",
      "Inj_x0020_Cyl3",
      "Inj_x0020_Cyl4",
      "ETV_x0020_Target",
      "ETV_x0020_Actual",
      "APS",
      "Clutch",
      "Neutral",
      "Lean_x0020_Angle",
      "Knock1",
      "Knock2",
      "Fuel_x0020_Trim",
      "Baro",
      "Oil_x0020_Temp",
      "Idle_x0020_Valve",
      "Map_x0020_Mode",
      "Traction",
      "Wheelie",
      "Launch",
      "Quickshift",
      "Engine_x0020_Brake",
  };
  names.resize(kChannels);
  return names;
}

// A Data Viewer export: an XML declaration, a root, one self-closing Row per
// sample with a Time attribute and values written with 1 to 3 decimals.
std::string make_log_text() {
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> value(0.0, 14000.0);
  std::uniform_int_distribution<int> decimals(1, 3);
  const std::vector<std::string> names = channel_names();
  std::string text =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<DataViewerExport xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n";
  for (std::size_t row = 0; row < kRows; ++row) {
    text += "  <Row Time=\"" + fmt_fixed(static_cast<double>(row) * 0.02, 2) + "\"";
    for (std::size_t c = 1; c < names.size(); ++c) {
      text += " " + names[c] + "=\"" + fmt_fixed(value(random), decimals(random)) + "\"";
    }
    text += "/>\n";
  }
  text += "</DataViewerExport>\n";
  return text;
}

const std::string& log_text() {
  static const std::string text = make_log_text();
  return text;
}

void BM_ReadXmlLog(benchmark::State& state) {
  const std::string& text = log_text();
  for (auto _ : state) {
    const auto log = read_xml_log("bench", text);
    if (!log.ok() || log.value().data.time.size() != kRows) {
      state.SkipWithError("the log did not read");
      return;
    }
    benchmark::DoNotOptimize(log.value().data.columns.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadXmlLog)->Unit(benchmark::kMillisecond);

// The floor: every value between double quotes read as a number.
void BM_ScanXmlQuotedValues(benchmark::State& state) {
  const std::string& text = log_text();
  for (auto _ : state) {
    double sum = 0.0;
    const char* at = text.data();
    const char* const end = text.data() + text.size();
    while (const char* open = static_cast<const char*>(std::memchr(at, '"', end - at))) {
      const char* close = static_cast<const char*>(std::memchr(open + 1, '"', end - open - 1));
      if (close == nullptr) break;
      double value = 0.0;
      std::from_chars(open + 1, close, value);
      sum += value;
      at = close + 1;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ScanXmlQuotedValues)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace gearloom
