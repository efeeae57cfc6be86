// The take-in that create, edit and sync run once they have the turn of
// server writes (bring_garage_file_in), alone, on the 8 MiB garage files
// of the sync's benchmarks (garage_sync_run.h: one server bike of about
// 8 MiB beside 19 bikes made here, or beside the 19 already the server's
// with a rename of each waiting). The program loads its file and saves it
// once (the plain save, the reference); then it takes the file in:
//   - theirs:0, the file as that save left it: the read of its bytes
//     without the lock file and their compare with what this program last
//     wrote, and nothing more;
//   - theirs:1, after another program on the same data folder and account
//     saved a change of its own (the first bike renamed there): the same
//     read, then the merging save under the file's locks (that write read
//     again, merged into this program's Garage, which is taken into the
//     engine and written).
// Beside the plain save of the same program measured in the same run:
// take_in_ms, and the take-in's time over the plain save's (time_x).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "bench/garage_sync_run.h"
#include "shell/garage/garage_file.h"

namespace gearloom::bench {
namespace {

constexpr int kFileMib = 8;

struct SaveAndTakeIn {
  double save = 0;     // seconds of the plain save
  double take_in = 0;  // seconds of the take-in
};

SaveAndTakeIn timed_save_and_take_in(Carried carried, Writer writer, std::string& failure) {
  const std::filesystem::path folder = sync_run_folder("take-in");
  SaveAndTakeIn took;
  {
    SyncRun run(folder, kFileMib, carried);
    Clock::time_point start = Clock::now();
    run.save();
    took.save = seconds_since(start);
    if (writer == Writer::another_program) run.their_write();
    start = Clock::now();
    Result<std::string> taken = bring_garage_file_in(run.app());
    took.take_in = seconds_since(start);
    if (!run.failure().empty()) failure = run.failure();
    if (!taken) failure = "the take-in failed: " + taken.error();
    // The file as this program now knows it holds the other program's
    // change exactly when there was one to take in.
    const std::optional<std::string>& seen = run.app().states.get<GarageFile>().last_seen;
    const bool holds_theirs = seen && seen->find(kTheirName) != std::string::npos;
    if (holds_theirs != (writer == Writer::another_program)) {
      failure = holds_theirs ? "the take-in of an unchanged file changed it"
                             : "the take-in left the other program's change out";
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return took;
}

void BM_GarageTakeIn(benchmark::State& bench) {
  const Carried carried = bench.range(0) != 0 ? Carried::edits : Carried::bikes_made_here;
  const Writer writer = bench.range(1) != 0 ? Writer::another_program : Writer::this_program;
  std::string failure;
  std::vector<double> plain;
  std::vector<double> taken;
  for (auto _ : bench) {
    const SaveAndTakeIn took = timed_save_and_take_in(carried, writer, failure);
    plain.push_back(took.save);
    taken.push_back(took.take_in);
    bench.SetIterationTime(took.take_in);
  }
  if (!failure.empty()) return bench.SkipWithError(failure.c_str());
  const double plain_seconds = median_of(plain);
  const double take_in_seconds = median_of(taken);
  bench.counters["file_mib"] =
      static_cast<double>(file_text(kFileMib, carried, writer).size()) / (1 << 20);
  bench.counters["plain_ms"] = plain_seconds * 1000;
  bench.counters["take_in_ms"] = take_in_seconds * 1000;
  bench.counters["time_x"] = take_in_seconds / plain_seconds;
}
BENCHMARK(BM_GarageTakeIn)
    ->ArgNames({"edits", "theirs"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->UseManualTime()
    ->Iterations(7)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace gearloom::bench
