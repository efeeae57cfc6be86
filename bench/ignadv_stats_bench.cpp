// The ignition cell statistics over one, two and three imported one-hour
// rides (180,000 rows each) on the profile's 35 x 30 ignition axes, each log
// with knock marks on every row and a 1 s full-throttle pull every 20 s,
// beside the reference: one plain pass per log placing every sample on its
// nearest breakpoints and counting it. The statistics' time divided by the
// reference's says what the means, knock and pull sets cost on top of the
// binning; the time per log shows the cost growing linearly.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>

#include "bench/log_fixtures.h"
#include "bench/per_log.h"
#include "engine/models/ignadv_stats.h"
#include "engine/ops/api.h"

namespace gearloom::bench {
namespace {

struct Rides {
  EngineState state;
  IgnitionAxes axes;
  std::vector<IgnitionLogSource> sources;
};

KnockRows marks_for(std::size_t rows) {
  KnockRows knock;
  knock.source = "logged_knock";
  knock.knock.resize(rows, KnockMark::clean);
  for (std::size_t i = 0; i < rows; i += 997) knock.knock[i] = KnockMark::knock;
  return knock;
}

std::vector<IgnitionPull> pulls_for(double seconds) {
  std::vector<IgnitionPull> pulls;
  for (std::uint64_t id = 1; 20.0 * id < seconds; ++id) {
    pulls.push_back(IgnitionPull{id, 20.0 * id, 20.0 * id + 1.0});
  }
  return pulls;
}

const Rides& rides(int logs) {
  static std::map<int, Rides> cache;
  auto [it, fresh] = cache.try_emplace(logs);
  Rides& r = it->second;
  if (!fresh) return r;
  r.state = make_engine_state();
  for (int i = 0; i < logs; ++i) {
    const std::string name = "ride-" + std::to_string(i) + ".csv";
    // A row fewer each: the same ride text twice is one log.
    run_engine_op(r.state, "log.import", Json{{"name", name}, {"text", ride_csv(kRideRows - i)}});
  }
  if (r.state.logs.size() != static_cast<std::size_t>(logs)) std::abort();
  r.axes = ignition_axes_from_profile(r.state.profile, 35, 30).value();
  for (const ImportedLog& log : r.state.logs) {
    r.sources.push_back(IgnitionLogSource{&log.data, marks_for(log.data.time.size()),
                                          pulls_for(log.data.time.back())});
  }
  return r;
}

void BM_IgnitionCellStats(benchmark::State& bench) {
  const int logs = static_cast<int>(bench.range(0));
  const Rides& r = rides(logs);
  for (auto _ : bench) {
    IgnitionStatsGrid grid = ignition_cell_stats(r.sources, r.axes.rpm, r.axes.tps, 20);
    benchmark::DoNotOptimize(grid);
  }
  set_per_log_counters(bench, logs);
}

const std::vector<double>& column(const LogData& log, const std::string& name) {
  const auto at = std::find(log.channels.begin(), log.channels.end(), name);
  return log.columns[static_cast<std::size_t>(at - log.channels.begin())];
}

// Every sample placed on its nearest breakpoints and counted.
void BM_IgnitionBinReference(benchmark::State& bench) {
  const int logs = static_cast<int>(bench.range(0));
  const Rides& r = rides(logs);
  const BreakpointLocator rpm_axis(r.axes.rpm);
  const BreakpointLocator tps_axis(r.axes.tps);
  for (auto _ : bench) {
    std::vector<std::uint64_t> counts(r.axes.rpm.size() * r.axes.tps.size());
    for (const ImportedLog& log : r.state.logs) {
      const std::vector<double>& rpm = column(log.data, "RPM");
      const std::vector<double>& tps = column(log.data, "TPS");
      for (std::size_t i = 0; i < rpm.size(); ++i) {
        if (!std::isfinite(rpm[i]) || !std::isfinite(tps[i])) continue;
        ++counts[*rpm_axis.nearest(rpm[i]) * r.axes.tps.size() + *tps_axis.nearest(tps[i])];
      }
    }
    benchmark::DoNotOptimize(counts);
  }
  set_per_log_counters(bench, logs);
}

BENCHMARK(BM_IgnitionCellStats)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IgnitionBinReference)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace gearloom::bench
