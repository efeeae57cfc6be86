// "knock.import" of a one-hour 50 Hz knock log against a one-hour ride,
// beside its reference: one plain coarse-shift evaluation (the knock engine
// speed resampled onto the ride's 0.1 s grid, then correlated). The knock log
// carries the ride's RPM 7.4 s late (the ride's RPM repeats every 20 s, so
// the default search of 2,401 coarse shifts and 31 fine ones answers the
// shift nearest zero); the import's time divided by the reference's says how
// many plain evaluations the whole import costs.
#include <benchmark/benchmark.h>

#include <cmath>

#include "bench/log_fixtures.h"
#include "engine/models/knock_align.h"
#include "engine/ops/api.h"

namespace gearloom::bench {
namespace {

constexpr std::size_t kLateRows = 370;  // 7.4 s at 50 Hz

double ride_rpm(std::size_t row) {
  std::string text;
  append_ride_value(text, row, 1);
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// ms,Rpm,Knock1: the ride's RPM from `kLateRows` on, a knock every 1,000 rows.
const std::string& knock_log_text() {
  static const std::string text = [] {
    std::string out = "ms,Rpm,Knock1\n";
    out.reserve(kRideRows * 20);
    for (std::size_t i = 0; i < kRideRows; ++i) {
      append_fixed(out, static_cast<double>(i * 20), 0);
      out.push_back(',');
      append_fixed(out, ride_rpm(i + kLateRows), 0);
      out += i % 1000 == 500 ? ",6\n" : ",0\n";
    }
    return out;
  }();
  return text;
}

EngineState ride_state() {
  EngineState state = make_engine_state();
  run_engine_op(state, "log.import", Json{{"name", "ride.csv"}, {"text", ride_csv()}});
  return state;
}

void BM_KnockImport(benchmark::State& bench) {
  EngineState state = ride_state();
  const Json args{{"name", "box.csv"},
                  {"text", knock_log_text()},
                  {"mapping",
                   {{"time", "ms"},
                    {"time_scale", 0.001},
                    {"rpm", "Rpm"},
                    {"level", {"Knock1"}},
                    {"level_threshold", 5},
                    {"retard", Json::array()},
                    {"retard_threshold", 2},
                    {"count", Json::array()}}}};
  double offset = 0;
  for (auto _ : bench) {
    EngineReply reply = run_engine_op(state, "knock.import", args);
    if (reply.kind != EngineReply::Kind::value) {
      bench.SkipWithError(reply.error.c_str());
      break;
    }
    offset = reply.value["alignment"]["offset_s"].get<double>();
    benchmark::DoNotOptimize(reply);
  }
  bench.counters["offset_s"] = offset;
}

// One coarse shift, evaluated plainly over the whole grid.
void BM_KnockShiftReference(benchmark::State& bench) {
  std::vector<double> wrt_time(kRideRows);
  std::vector<double> wrt_rpm(kRideRows);
  std::vector<double> knock_time(kRideRows);
  std::vector<double> knock_rpm(kRideRows);
  for (std::size_t i = 0; i < kRideRows; ++i) {
    wrt_time[i] = static_cast<double>(i) * 0.02;
    wrt_rpm[i] = ride_rpm(i);
    knock_time[i] = wrt_time[i] + 7.4;
    knock_rpm[i] = ride_rpm(i + kLateRows);
  }
  const std::size_t grid = static_cast<std::size_t>(std::floor(wrt_time.back() / 0.1)) + 1;
  const std::vector<double> x = resample_on_grid({wrt_time, wrt_rpm}, 0.0, 0.1, grid);
  for (auto _ : bench) {
    const std::vector<double> y = resample_on_grid({knock_time, knock_rpm}, 0.0, 0.1, grid);
    double n = 0, sx = 0, sy = 0;
    for (std::size_t j = 0; j < grid; ++j) {
      if (std::isfinite(x[j]) && std::isfinite(y[j])) n += 1, sx += x[j], sy += y[j];
    }
    const double mx = sx / n, my = sy / n;
    double sxy = 0, sxx = 0, syy = 0;
    for (std::size_t j = 0; j < grid; ++j) {
      if (!std::isfinite(x[j]) || !std::isfinite(y[j])) continue;
      sxy += (x[j] - mx) * (y[j] - my);
      sxx += (x[j] - mx) * (x[j] - mx);
      syy += (y[j] - my) * (y[j] - my);
    }
    benchmark::DoNotOptimize(sxy / std::sqrt(sxx * syy));
  }
}

BENCHMARK(BM_KnockImport)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_KnockShiftReference)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace gearloom::bench
