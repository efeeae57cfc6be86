// The local garage file, read at every start and written after every
// change: a Garage of 20 bikes made on this PC, 200 server bikes of about
// 10 KB (a dyno sheet each) and 500 pending edits, about 2 MB of document.
// Beside the references measured in the same run (one parse of the file's
// text, one write of the same document as a JSON value):
//   - the load: the parse as the load command does it, then load_local_garage
//     (each pending edit tried on its server bike) into the engine state;
//   - the copy of the Garage a save takes under the Engine lock (its server
//     bikes shared, not copied), alone;
//   - the text a save builds: that copy, then the text written from it with
//     the Engine free;
//   - the whole save: that text, then the temporary file, its flush, the move
//     and the folder's flush.
// Aim: the load and the text within 3x their references. Beside them, the
// look at the file before each act on the Garage (the latest stamp of its
// edits, only its "pending" and "waiting" members parsed).
// Aim: the look within the parse.
//
// Large files (16 and 30 MiB; a load refuses more than the limit, 80 MiB):
// the load as the command does it (the file read from the disk, parsed and
// taken into the state) beside one parse of the same bytes, for two kinds of
// Garage: many bikes of about 10 KB with their pending edits, and one bike
// carrying megabytes with thousands of pending edits of its own. Each also
// reports peak_x, the memory it took at its peak (measured once, in a child
// process) over the file's size.
// Aim: the load within 3x the parse, in time and in peak memory.
//
// Saves that take another program's write in, at 8 MiB and at the 80 MiB
// limit: this program loads its file and changes a bike, another program
// on the same data folder and account then writes the file (a bike made
// and a bike renamed there, or a pull that changed every server bike), and
// this program saves. Beside a plain save of the same program measured in
// the same run: the merging save's time over the plain save's (time_x),
// the peak memory of the program during the save over the plain save's
// (peak_x; each program runs in a child process, its Garage included), and
// for each save the longest wait
// of a "state" sent during it over the save's time (plain_wait_x,
// merge_wait_x).
// Aim: time_x at most 3, peak_x at most 2, every wait at most 0.1.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/core/fmt.h"
#include "engine/garage/act_stamp.h"
#include "engine/garage/local_garage.h"
#include "engine/ops/api.h"
#include "engine/ops/local_garage_load.h"
#include "shell/garage/garage_file.h"
#include "shell/garage/garage_file_read.h"
#include "shell/invoke/app_states.h"
#include "shell/platform/memory_platform.h"
#include "shell/tuning/engine_command.h"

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
  std::vector<Json> server;
  for (int i = 0; i < kServerBikes; ++i) server.push_back(server_bike(i));
  state.garage.bikes = std::move(server);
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
void BM_GarageFileLook(benchmark::State& bench) {
  for (auto _ : bench) benchmark::DoNotOptimize(latest_document_stamp(garage_text()));
  report_bytes(bench);
}
BENCHMARK(BM_GarageFileLook)->Unit(benchmark::kMillisecond);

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

// The copy of the Garage a save takes under the Engine lock.
void BM_GarageFileSaveCopy(benchmark::State& bench) {
  const EngineState state = garage_state();
  GarageFile file;
  for (auto _ : bench) {
    GarageSnapshot snapshot = snapshot_local_garage(file, state);
    benchmark::DoNotOptimize(snapshot);
  }
  report_bytes(bench);
}
BENCHMARK(BM_GarageFileSaveCopy)->Unit(benchmark::kMillisecond);

// The text a save builds: the copy, then the text written from it.
void BM_GarageFileSaveText(benchmark::State& bench) {
  const EngineState state = garage_state();
  GarageFile file;
  for (auto _ : bench) {
    const GarageSnapshot snapshot = snapshot_local_garage(file, state);
    std::string text = write_local_garage_text(snapshot.garage);
    benchmark::DoNotOptimize(text);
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
    Result<std::string> saved = save_local_garage_file(app, snapshot_local_garage(file, state));
    if (!saved) return bench.SkipWithError(saved.error().c_str());
  }
  report_bytes(bench);
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}
BENCHMARK(BM_GarageFileSave)->Unit(benchmark::kMillisecond);

// ---- Large files ------------------------------------------------------------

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
    std::vector<Json> server;
    for (int i = 0; i < bikes; ++i) {
      server.push_back(server_bike(i));
      state.garage.pending["bike-" + fmt_int(i)].push_back(pending_edit(i));
    }
    state.garage.bikes = std::move(server);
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
    std::vector<Json> one;
    one.push_back(std::move(bike));
    state.garage.bikes = std::move(one);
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

// ---- Saves that take another program's write in ------------------------------

// This program's Garage: `bikes` server bikes of about 10 KB with one
// pending edit each, a few bikes made here, the account it belongs to;
// another program on the same data folder and account then saves one of two
// changes: a bike made there and a bike renamed there, or a pull that brought
// every server bike back changed.
enum class TheirWrite { change, pull };

EngineState mine_with(int bikes) {
  EngineState state = make_engine_state();
  std::vector<Json> server;
  for (int i = 0; i < bikes; ++i) {
    server.push_back(server_bike(i));
    state.garage.pending["bike-" + fmt_int(i)].push_back(pending_edit(i));
  }
  state.garage.bikes = std::move(server);
  for (int i = 0; i < 3; ++i) state.garage.local.push_back(local_bike(i));
  state.garage.account = "id:101";
  state.garage.account_name = "Rider A";
  state.garage.active = "bike-0";
  state.garage.pulled = true;
  state.garage.last_sync = Json{{"at", 1700000000000}, {"ok", true}, {"sent", 3}};
  return state;
}

// This program's Garage at just under `mib` MiB of file (64 KiB to spare,
// room for the other program's change), sized from the file of 40 bikes.
EngineState mine_at(int mib) {
  const std::size_t wanted = (static_cast<std::size_t>(mib) << 20) - (64 << 10);
  const std::size_t small = write_local_garage_text(mine_with(40).garage).size();
  return mine_with(static_cast<int>(wanted * 40 / (small + 1)));
}

struct SaveTexts {
  std::string mine;    // the file as this program last read it
  std::string theirs;  // the file as the other program left it
};

const SaveTexts& save_texts(int mib, TheirWrite write) {
  static std::map<std::pair<int, TheirWrite>, SaveTexts> made;
  SaveTexts& texts = made[{mib, write}];
  if (!texts.mine.empty()) return texts;
  EngineState state = mine_at(mib);
  texts.mine = write_local_garage_text(state.garage);
  if (write == TheirWrite::change) {
    state.garage.local.push_back(local_bike(99));
    state.garage.pending["bike-1"].push_back({"bike", "name", "Renamed there"});
  } else {
    std::vector<Json> pulled;
    for (const Json& bike : state.garage.bikes) {
      pulled.push_back(bike);
      pulled.back()["updatedAt"] = 1700000000001;
    }
    state.garage.bikes = std::move(pulled);
  }
  texts.theirs = write_local_garage_text(state.garage);
  return texts;
}

// One run of the program on a data folder of its own: it loads the file,
// the rider changes one bike, and (for a merging save) another program
// writes the file before this one saves.
class SaveRun {
 public:
  SaveRun(const std::filesystem::path& folder, const SaveTexts& texts, bool merging)
      : platform_(folder / "com.ventrisk.corvantis.gearloom"), pool_(1) {
    register_managed_states(states_);
    const std::filesystem::path data = platform_.application_data_folder().value();
    std::filesystem::create_directories(data);
    path_ = data / "garage-local.json";
    put(texts.mine);
    Result<Json> loaded = load_local_garage_file(app_);
    if (!loaded) failure_ = loaded.error();
    Engine& engine = states_.get<Engine>();
    {
      std::lock_guard<std::mutex> hold(engine.lock);
      const EngineReply edited =
          run_engine_op(engine.state, "garage.spec_set",
                        {{"id", "bike-2"},
                         {"edits", {{{"ns", "bike"}, {"key", "name"}, {"value", "Renamed here"}}}},
                         {"now_ms", 1700000000002}});
      if (edited.kind == EngineReply::Kind::error) failure_ = edited.error;
    }
    if (merging) put(texts.theirs);
  }

  const std::string& failure() const { return failure_; }
  Engine& engine() { return states_.get<Engine>(); }

  // The save, as garage_local_save runs it.
  void save() {
    Result<std::string> saved = save_local_garage(app_);
    if (!saved) failure_ = saved.error();
  }

 private:
  void put(const std::string& text) {
    std::ofstream(path_, std::ios::binary | std::ios::trunc)
        .write(text.data(), static_cast<std::streamsize>(text.size()));
  }

  MemoryPlatform platform_;
  ManagedStates states_;
  WorkerPool pool_;
  AppHandle app_{platform_, states_, pool_};
  std::filesystem::path path_;
  std::string failure_;
};

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::filesystem::path run_folder(const char* name) {
  return std::filesystem::temp_directory_path() /
         ("gearloom-bench-" + std::string(name) + "-" + fmt_int(::getpid()));
}

// The seconds one save takes, set-up left out.
double timed_save(const SaveTexts& texts, bool merging, std::string& failure) {
  const std::filesystem::path folder = run_folder("save");
  double took = 0;
  {
    SaveRun run(folder, texts, merging);
    const Clock::time_point start = Clock::now();
    run.save();
    took = seconds_since(start);
    if (!run.failure().empty()) failure = run.failure();
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return took;
}

// The longest a "state" sent during the save waits for the Engine, over the
// save's time: a "state" is sent every 0.2 ms while the save runs on a
// thread of its own.
double state_wait_share(const SaveTexts& texts, bool merging, std::string& failure) {
  const std::filesystem::path folder = run_folder("wait");
  double share = 0;
  {
    SaveRun run(folder, texts, merging);
    std::atomic<bool> done{false};
    const Clock::time_point start = Clock::now();
    std::thread saver([&] {
      run.save();
      done = true;
    });
    double longest = 0;
    while (!done) {
      const Clock::time_point sent = Clock::now();
      {
        std::lock_guard<std::mutex> hold(run.engine().lock);
        longest = std::max(longest, seconds_since(sent));
        benchmark::DoNotOptimize(run_engine_op(run.engine().state, "state", Json::object()));
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    saver.join();
    share = longest / seconds_since(start);
    if (!run.failure().empty()) failure = run.failure();
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return share;
}

// The peak of memory of a program that loads the file and saves it, over
// what its process held before it started: the load and the change run
// first in a child process, the peak is then counted afresh
// (/proc/self/clear_refs) over the save alone.
double save_peak_bytes(const SaveTexts& texts, bool merging) {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return 0;
  ::malloc_trim(0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_ends[0]);
    const double before = resident_bytes();
    const std::filesystem::path folder = run_folder("peak");
    double peak = 0;
    {
      SaveRun run(folder, texts, merging);
      ::malloc_trim(0);
      std::ofstream("/proc/self/clear_refs") << "5";
      run.save();
      std::ifstream status("/proc/self/status");
      std::string line;
      while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) != 0) continue;
        std::uint64_t kib = 0;
        const std::size_t digits = line.find_first_of("0123456789");
        if (digits != std::string::npos) {
          std::from_chars(line.data() + digits, line.data() + line.size(), kib);
        }
        peak = static_cast<double>(kib) * 1024.0 - before;
      }
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    [[maybe_unused]] const ssize_t wrote = ::write(pipe_ends[1], &peak, sizeof peak);
    ::_exit(0);
  }
  ::close(pipe_ends[1]);
  double peak = 0;
  if (child > 0 && ::read(pipe_ends[0], &peak, sizeof peak) != sizeof peak) peak = 0;
  ::close(pipe_ends[0]);
  if (child > 0) ::waitpid(child, nullptr, 0);
  return peak;
}

// A merging save beside a plain save of the same program, measured in the
// same run: time_x (merging over plain), peak_x (the peak memory of the
// program over the plain save's), and for each the longest wait of a
// "state" sent during the save over the save's time (plain_wait_x,
// merge_wait_x).
// Aim: time_x at most 3, peak_x at most 2, both waits at most 0.1.
void BM_GarageFileMergingSave(benchmark::State& bench) {
  const int mib = static_cast<int>(bench.range(0));
  const SaveTexts& texts = save_texts(mib, static_cast<TheirWrite>(bench.range(1)));
  std::string failure;
  std::vector<double> plain;
  std::vector<double> merging;
  for (auto _ : bench) {
    plain.push_back(timed_save(texts, false, failure));  // in turn, so that both see the same load
    merging.push_back(timed_save(texts, true, failure));
    bench.SetIterationTime(merging.back());
  }
  if (!failure.empty()) return bench.SkipWithError(failure.c_str());
  auto median = [](std::vector<double>& times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
  };
  const double plain_seconds = median(plain);
  const double plain_peak = save_peak_bytes(texts, false);
  const double merge_peak = save_peak_bytes(texts, true);
  bench.counters["file_mib"] = static_cast<double>(texts.theirs.size()) / (1 << 20);
  bench.counters["plain_ms"] = plain_seconds * 1000;
  bench.counters["time_x"] = median(merging) / plain_seconds;
  bench.counters["plain_peak_mib"] = plain_peak / (1 << 20);
  bench.counters["merge_peak_mib"] = merge_peak / (1 << 20);
  bench.counters["peak_x"] = plain_peak > 0 ? merge_peak / plain_peak : 0;
  bench.counters["plain_wait_x"] = state_wait_share(texts, false, failure);
  bench.counters["merge_wait_x"] = state_wait_share(texts, true, failure);
  if (!failure.empty()) bench.SkipWithError(failure.c_str());
}
BENCHMARK(BM_GarageFileMergingSave)
    ->ArgNames({"mib", "pull"})
    ->Args({8, 0})
    ->Args({8, 1})
    ->Args({80, 0})
    ->Args({80, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace
}  // namespace gearloom::bench
