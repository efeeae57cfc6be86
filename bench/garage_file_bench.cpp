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
//
// Files near the size limit (16 and 30 MiB; a load refuses more than 32):
// the load as the command does it (the file read from the disk, parsed and
// taken into the state) beside one parse of the same bytes, for two kinds of
// Garage: many bikes of about 10 KB with their pending edits, and one bike
// carrying megabytes with thousands of pending edits of its own. Each also
// reports peak_x, the memory it took at its peak (measured once, in a child
// process) over the file's size.
// Aim: the load within 3x the parse, in time and in peak memory.
#include <benchmark/benchmark.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/core/fmt.h"
#include "engine/garage/local_garage.h"
#include "engine/ops/local_garage_load.h"
#include "shell/garage/garage_file.h"
#include "shell/garage/garage_file_read.h"
#include "shell/invoke/app_states.h"
#include "shell/platform/memory_platform.h"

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
  ManagedStates states;
  register_managed_states(states);
  WorkerPool pool(1);
  AppHandle app{platform, states, pool};
  GarageFile& file = states.get<GarageFile>();
  for (auto _ : bench) {
    Result<std::string> saved = save_local_garage_file(app, number_local_garage(file, state));
    if (!saved) return bench.SkipWithError(saved.error().c_str());
  }
  report_bytes(bench);
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}
BENCHMARK(BM_GarageFileSave)->Unit(benchmark::kMillisecond);

// ---- Files near the size limit ----------------------------------------------

enum class Shape { many_bikes, one_big_bike };

// A Garage of about `mib` MiB of document: many 10 KB server bikes with one
// pending edit each of the four kinds in turn; or a single server bike whose
// dyno sheet takes half the document and whose pending edits (a bore, a
// name, a redline, a fuel mix in turn) take the other half.
const std::string& large_garage_text(Shape shape, int mib) {
  static std::map<std::pair<Shape, int>, std::string> made;
  std::string& text = made[{shape, mib}];
  if (!text.empty()) return text;
  const std::size_t wanted = static_cast<std::size_t>(mib) << 20;
  EngineState state = make_engine_state();
  if (shape == Shape::many_bikes) {
    const std::size_t bike_bytes = write_json(server_bike(0)).size();
    const int bikes = static_cast<int>(wanted / (bike_bytes + 60));
    for (int i = 0; i < bikes; ++i) {
      state.garage.bikes.push_back(server_bike(i));
      state.garage.pending["bike-" + fmt_int(i)].push_back(pending_edit(i));
    }
  } else {
    Json bike = server_bike(0);
    Json& points = bike["ext"]["ravolt"]["dyno"]["points"];
    const Json point = points[0];
    const std::size_t point_bytes = write_json(point).size() + 1;
    while (points.size() * point_bytes < wanted / 2) points.push_back(point);
    std::vector<Edit>& edits = state.garage.pending["bike-0"];
    const std::size_t edit_bytes = 80;
    for (int i = 0; static_cast<std::size_t>(i) * edit_bytes < wanted / 2; ++i) {
      edits.push_back(i % 4 == 0 ? Edit{"ravolt", "engine.boreMm", 81.5} : pending_edit(i));
    }
    state.garage.bikes.push_back(std::move(bike));
  }
  text = write_local_garage_text(state.garage);
  return text;
}

// The bytes of this process that are in memory now.
double resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::string line;
  std::getline(statm, line);
  const std::size_t blank = line.find(' ');
  std::uint64_t pages = 0;
  if (blank != std::string::npos) {
    std::from_chars(line.data() + blank + 1, line.data() + line.size(), pages);
  }
  return static_cast<double>(pages) * static_cast<double>(::sysconf(_SC_PAGESIZE));
}

// The peak of memory `work` takes on top of what the process holds: it runs
// once in a child, whose peak resident size is compared with the size it
// started at (free memory is handed back first, so the child cannot reuse
// it unseen).
double peak_bytes_of(const std::function<void()>& work) {
  ::malloc_trim(0);
  const double start = resident_bytes();
  const pid_t child = ::fork();
  if (child == 0) {
    work();
    ::_exit(0);
  }
  rusage usage{};
  int status = 0;
  if (child < 0 || ::wait4(child, &status, 0, &usage) != child) return 0;
  return static_cast<double>(usage.ru_maxrss) * 1024.0 - start;  // ru_maxrss is in KiB
}

void report_large(benchmark::State& bench, const std::string& text, double peak) {
  bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations() * text.size()));
  bench.counters["file_mib"] = static_cast<double>(text.size()) / (1 << 20);
  bench.counters["peak_x"] = peak / static_cast<double>(text.size());
}

// Reference: one parse of the file's bytes, already in memory.
void BM_GarageFileLargeParse(benchmark::State& bench) {
  const std::string& text =
      large_garage_text(static_cast<Shape>(bench.range(0)), static_cast<int>(bench.range(1)));
  const double peak = peak_bytes_of([&] { benchmark::DoNotOptimize(parse_json(text)); });
  for (auto _ : bench) {
    Result<Json> document = parse_json(text);
    if (!document) return bench.SkipWithError(document.error().c_str());
    benchmark::DoNotOptimize(document);
  }
  report_large(bench, text, peak);
}

// The load: the file read from the disk and checked, then taken into the
// state (every pending edit tried on its bike).
void BM_GarageFileLargeLoad(benchmark::State& bench) {
  const std::string& text =
      large_garage_text(static_cast<Shape>(bench.range(0)), static_cast<int>(bench.range(1)));
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("gearloom-bench-large-" + fmt_int(::getpid()));
  std::filesystem::create_directories(folder);
  const std::filesystem::path path = folder / "garage-local.json";
  std::ofstream(path, std::ios::binary)
      .write(text.data(), static_cast<std::streamsize>(text.size()));
  auto load = [&path](benchmark::State* state) {
    GarageFileRead read = read_garage_file(path);
    if (read.outcome != GarageFileRead::Outcome::document) {
      if (state != nullptr) state->SkipWithError(read.reason.c_str());
      return;
    }
    EngineState engine = make_engine_state();
    Result<LocalGarageLoad> loaded = load_local_garage(engine, std::move(read.document));
    if (!loaded && state != nullptr) state->SkipWithError(loaded.error().c_str());
    benchmark::DoNotOptimize(loaded);
  };
  const double peak = peak_bytes_of([&] { load(nullptr); });
  for (auto _ : bench) load(&bench);
  report_large(bench, text, peak);
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

void large_files(benchmark::internal::Benchmark* bench) {
  bench->ArgNames({"one_big_bike", "mib"});
  for (const int shape : {0, 1}) {
    for (const int mib : {16, 30}) bench->Args({shape, mib});
  }
  bench->Unit(benchmark::kMillisecond)->Iterations(3);
}
BENCHMARK(BM_GarageFileLargeParse)->Apply(large_files);
BENCHMARK(BM_GarageFileLargeLoad)->Apply(large_files);

}  // namespace
}  // namespace gearloom::bench
