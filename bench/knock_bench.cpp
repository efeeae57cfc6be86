// "knock.import" of a one-hour 50 Hz knock log against a one-hour ride,
// beside its reference: one plain coarse-shift evaluation (the knock engine
// speed resampled onto the ride's 0.1 s grid, then correlated). The knock log
// carries the ride's RPM 7.4 s late (the ride's RPM repeats every 20 s, so
// the default search of 2,401 coarse shifts and 31 fine ones answers the
// shift nearest zero); the import's time divided by the reference's says how
// many plain evaluations the whole import costs.
//
// Beside them, the largest alignments the work budget accepts, one per shape
// of log (long and sparse, long rides at 50 Hz, a 1 kHz knock box, a short
// knock log on a long ride): each should answer within about 2 s, and a
// window 0.2 s wider is refused (counter refused_past).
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

// The largest accepted automatic alignments: a WRT log and a knock log of a
// smooth engine-speed trace (the knock log's clock starting at 0 in the
// middle of the ride, 3.27 s behind), searched over the widest window the work
// budget accepts. Twenty hours at one row a second is near the longest span
// the budget takes at all (its fine pass alone is most of it); three hours at
// 50 rows a second is a long ride.
struct BudgetCase {
  LogData wrt;
  std::vector<double> knock_time;
  std::vector<double> knock_rpm;
  double search_s = 0.0;
};

double smooth_rpm(double t) {
  return 6000.0 + 3000.0 * std::sin(0.7 * t) + 1500.0 * std::sin(0.13 * t + 1.0) +
         800.0 * std::sin(2.3 * t);
}

// The widest search window (to 0.1 s) whose work fits the budget.
double widest_accepted_search(Trace wrt, Trace knock) {
  double low = 0.0;
  double high = 86400.0;
  while (high - low > 0.1) {
    const double mid = (low + high) / 2;
    (alignment_work(wrt, knock, mid) <= kAlignWorkBudget ? low : high) = mid;
  }
  return low;
}

// WRT rows every `wrt_step_s` for `hours`; knock rows every `knock_step_s`
// for `knock_hours` from the middle of the ride.
BudgetCase budget_case(double hours, double wrt_step_s, double knock_hours, double knock_step_s) {
  BudgetCase c;
  c.wrt.name = "ride.csv";
  c.wrt.channels = {"Time", "RPM"};
  c.wrt.columns.resize(2);
  for (std::size_t i = 0; static_cast<double>(i) * wrt_step_s <= hours * 3600.0; ++i) {
    const double t = static_cast<double>(i) * wrt_step_s;
    c.wrt.time.push_back(t);
    c.wrt.columns[0].push_back(t);
    c.wrt.columns[1].push_back(smooth_rpm(t));
  }
  const double start = (hours - knock_hours) * 1800.0;
  for (std::size_t i = 0; static_cast<double>(i) * knock_step_s <= knock_hours * 3600.0; ++i) {
    const double tau = static_cast<double>(i) * knock_step_s;
    c.knock_time.push_back(tau);
    c.knock_rpm.push_back(smooth_rpm(start + tau + 3.27));
  }
  c.search_s = widest_accepted_search({c.wrt.time, c.wrt.columns[1]}, {c.knock_time, c.knock_rpm});
  return c;
}

void BM_KnockAlignAtBudget(benchmark::State& bench, double hours, double wrt_step_s,
                           double knock_hours, double knock_step_s) {
  const BudgetCase c = budget_case(hours, wrt_step_s, knock_hours, knock_step_s);
  AlignConfig config;
  config.search_s = c.search_s;
  const std::optional<std::vector<double>> rpm = c.knock_rpm;
  double offset = 0;
  for (auto _ : bench) {
    Result<KnockAlignment> aligned = align_knock_log(config, c.wrt, c.knock_time, rpm);
    if (!aligned && aligned.error().starts_with("Search window too wide")) {
      bench.SkipWithError(aligned.error().c_str());
      break;
    }
    // A weak match still did the whole search.
    offset = aligned ? aligned.value().offset_s : std::nan("");
    benchmark::DoNotOptimize(aligned);
  }
  const Trace wrt{c.wrt.time, c.wrt.columns[1]};
  const Trace knock{c.knock_time, c.knock_rpm};
  bench.counters["search_s"] = c.search_s;
  bench.counters["work_M"] = static_cast<double>(alignment_work(wrt, knock, c.search_s)) / 1e6;
  bench.counters["refused_past"] =
      alignment_work(wrt, knock, c.search_s + 0.2) > kAlignWorkBudget ? 1 : 0;
  bench.counters["offset_s"] = offset;
}

BENCHMARK(BM_KnockImport)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(BM_KnockAlignAtBudget, long_1hz, 20.0, 1.0, 20.0, 1.0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_KnockAlignAtBudget, long_sparse_knock, 20.0, 1.0, 20.0, 100.0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_KnockAlignAtBudget, three_hours_50hz, 3.0, 0.02, 3.0, 0.02)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_KnockAlignAtBudget, hour_knock_1khz, 1.0, 0.02, 1.0, 0.001)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_KnockAlignAtBudget, minute_knock_long_ride, 20.0, 1.0, 1.0 / 60, 0.02)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_KnockShiftReference)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace gearloom::bench
