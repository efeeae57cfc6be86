// The local garage file, read at every start and written after every
// change: a Garage of 20 bikes made on this PC, 200 server bikes of about
// 10 KB (a dyno sheet each) and 500 pending edits, about 2 MB of document.
// Beside the references measured in the same run (one parse of the file's
// text, one write of the same document as a JSON value):
//   - the load: the parse as the load command does it, then load_local_garage
//     (each pending edit tried on its server bike) into the engine state;
//   - the text a save builds under the Engine lock, straight from the state;
//   - the whole save: that text, then the temporary file, its flush, the move
//     and the folder's flush.
// Aim: the load and the text within 3x their references.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include <unistd.h>

#include "engine/core/fmt.h"
#include "engine/garage/local_garage.h"
#include "engine/ops/local_garage_load.h"
#include "shell/garage_file.h"
#include "shell/memory_platform.h"

namespace gearloom::bench {
namespace {

constexpr int kServerBikes = 200;
constexpr int kLocalBikes = 20;
constexpr int kPendingEdits = 500;

// A server bike of about 10 KB: the record's own members and a Ravolt dyno
// sheet of 270 points.
Json server_bike(int index) {
  Json points = Json::array();
  for (int p = 0; p < 270; ++p) {
    points.push_back({{"hp", 60.5 + p}, {"rpm", 4000 + 60 * p}, {"tq", 70.25 - p / 4.0}});
  }
  return {{"id", "bike-" + fmt_int(index)},
          {"name", "Bike " + fmt_int(index)},
          {"make", "Honda"},
          {"model", "CBR1000RR-R SP"},
          {"year", 2022},
          {"primary", 1.625},
          {"gears", {2.6, 2.1, 1.8, 1.55, 1.36, 1.22}},
          {"front", 16},
          {"rear", 42},
          {"updatedAt", 1700000000000},
          {"ext",
           {{"loom", {{"octane", 95}, {"tireCircMm", 1990}, {"v", 1}}},
            {"ravolt",
             {{"engine", {{"boreMm", 81}, {"strokeMm", 48.5}}}, {"dyno", {{"points", points}}}}}}}};
}

Json local_bike(int index) {
  return {{"id", "gl-loyw3v28-" + fmt_int(index)},
          {"make", "Suzuki"},
          {"model", "GSX-R1000"},
          {"name", "Made here " + fmt_int(index)},
          {"drive", "chain"},
          {"updatedAt", 1700000000000 + index},
          {"year", 2005 + index}};
}

// One of four kinds of edit, in turn: a name, a redline, a bore, a fuel mix.
Edit pending_edit(int index) {
  switch (index % 4) {
    case 0:
      return {"bike", "name", "Edited " + fmt_int(index)};
    case 1:
      return {"bike", "redline", 14000 + index};
    case 2:
      return {"ravolt", "engine.boreMm", 81.5};
    default:
      return {"loom",
              "fuelMix",
              {{"components", {{{"amount", 1.0}, {"id", "e85"}, {"name", "E85"}}}},
               {"label", "E85"},
               {"math", "Corvantis Trellan fuelmix.js 1.3.114"},
               {"result", {{"afr", 9.8}, {"ethVolPct", 85.0}}},
               {"unit", "gal"},
               {"v", 1}}};
  }
}

EngineState garage_state() {
  EngineState state = make_engine_state();
  for (int i = 0; i < kServerBikes; ++i) state.garage.bikes.push_back(server_bike(i));
  for (int i = 0; i < kLocalBikes; ++i) state.garage.local.push_back(local_bike(i));
  for (int i = 0; i < kPendingEdits; ++i) {
    state.garage.pending["bike-" + fmt_int(i % kServerBikes)].push_back(pending_edit(i));
  }
  state.garage.active = "bike-0";
  state.garage.pulled = true;
  state.garage.picked = "bike-7";
  state.garage.last_sync = Json{{"at", 1700000000000}, {"ok", true}, {"sent", 3}};
  return state;
}

const std::string& garage_text() {
  static const std::string text = write_local_garage_text(garage_state().garage);
  return text;
}

void report_bytes(benchmark::State& bench) {
  bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations() * garage_text().size()));
  bench.counters["file_bytes"] = static_cast<double>(garage_text().size());
}

// Reference: one parse of the file's text.
void BM_GarageFileParse(benchmark::State& bench) {
  for (auto _ : bench) {
    Result<Json> document = parse_json(garage_text());
    if (!document) return bench.SkipWithError(document.error().c_str());
    benchmark::DoNotOptimize(document);
  }
  report_bytes(bench);
}
BENCHMARK(BM_GarageFileParse)->Unit(benchmark::kMillisecond);

// The load: the parse, then the document taken into the state.
void BM_GarageFileLoad(benchmark::State& bench) {
  EngineState state = make_engine_state();
  for (auto _ : bench) {
    Result<Json> document = parse_json(garage_text());
    if (!document) return bench.SkipWithError(document.error().c_str());
    Result<LocalGarageLoad> loaded = load_local_garage(state, std::move(document).value());
    if (!loaded) return bench.SkipWithError(loaded.error().c_str());
    if (loaded.value().dropped.any()) return bench.SkipWithError("the load dropped edits");
    benchmark::DoNotOptimize(loaded);
  }
  report_bytes(bench);
}
BENCHMARK(BM_GarageFileLoad)->Unit(benchmark::kMillisecond);

// Reference: one write of the same document as a JSON value.
void BM_GarageFileWriteValue(benchmark::State& bench) {
  const Json document = parse_json(garage_text()).value();
  for (auto _ : bench) {
    std::string text = write_json(document);
    benchmark::DoNotOptimize(text);
  }
  report_bytes(bench);
}
BENCHMARK(BM_GarageFileWriteValue)->Unit(benchmark::kMillisecond);

// The text a save builds under the Engine lock.
void BM_GarageFileSaveText(benchmark::State& bench) {
  const EngineState state = garage_state();
  GarageFile file;
  for (auto _ : bench) {
    GarageDocument document = number_local_garage(file, state);
    benchmark::DoNotOptimize(document);
  }
  report_bytes(bench);
}
BENCHMARK(BM_GarageFileSaveText)->Unit(benchmark::kMillisecond);

// The whole save into a temporary data folder, flushes included.
void BM_GarageFileSave(benchmark::State& bench) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("gearloom-bench-garage-" + fmt_int(::getpid()));
  MemoryPlatform platform(folder / "com.ventrisk.corvantis.gearloom");
  const EngineState state = garage_state();
  GarageFile file;
  for (auto _ : bench) {
    Result<std::string> saved =
        save_local_garage_file(platform, file, number_local_garage(file, state));
    if (!saved) return bench.SkipWithError(saved.error().c_str());
  }
  report_bytes(bench);
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}
BENCHMARK(BM_GarageFileSave)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace gearloom::bench
