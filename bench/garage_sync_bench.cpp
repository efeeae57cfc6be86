// A sync of a garage file of many bikes made on this PC (garage_sync_run.h:
// 19 bikes of about 15 KB beside one server bike, small or about 8 MiB; or
// the 19 already the server's with a rename of each waiting, "edits"). The
// program loads its file, saves it once (the plain save, the reference) and
// runs garage_sync's body against a loopback Garage (the test suites' fake
// server over plain HTTP) that takes every bike in and answers the whole
// Garage: the take-in of the garage file once the sync has the turn of
// server writes, the read, the write with its answer, and every save of
// the garage file around them. A sync that carries bikes made here writes
// the file before its write goes out (the records of those bikes) and
// after its answer; one that carries edits alone writes it after its answer
// only.
//
// Two cases of the file the sync finds:
//   - BM_GarageSync: the file as this program's plain save left it, so the
//     take-in is the read of its bytes and their compare with what this
//     program last wrote, and nothing more;
//   - BM_GarageSyncAfterTheirWrite: another program on the same data folder
//     and account saved a change of its own after that save (the first bike
//     renamed there), so the sync merges that write into its Garage.
//     their_sent says whether the sync's write carried that change (1) or
//     left it to the next sync (0).
// Each beside the plain save of the same program measured in the same run:
// the sync's time over the plain save's (time_x), and the sync's time alone.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "bench/garage_sync_run.h"

namespace gearloom::bench {
namespace {

struct SaveAndSync {
  double save = 0;  // seconds of the plain save
  double sync = 0;  // seconds of the sync
  bool their_sent = false;
};

// One plain save and one sync by the same program; with another program's
// write of the file between them when `writer` says so.
SaveAndSync timed_save_and_sync(int mib, Carried carried, Writer writer, std::string& failure) {
  const std::filesystem::path folder = sync_run_folder("sync");
  SaveAndSync took;
  {
    SyncRun run(folder, mib, carried);
    Clock::time_point start = Clock::now();
    run.save();
    took.save = seconds_since(start);
    if (writer == Writer::another_program) run.their_write();
    start = Clock::now();
    run.sync();
    took.sync = seconds_since(start);
    took.their_sent = run.server().name_of(first_bike_id()) == kTheirName;
    if (!run.failure().empty()) failure = run.failure();
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return took;
}

// A sync beside a plain save of the same program: time_x (the sync over
// the plain save), plain_ms and the sync's own time; after another
// program's write, their_sent too.
void sync_beside_save(benchmark::State& bench, Writer writer) {
  const int mib = static_cast<int>(bench.range(0));
  const Carried carried = bench.range(1) != 0 ? Carried::edits : Carried::bikes_made_here;
  std::string failure;
  std::vector<double> plain;
  std::vector<double> synced;
  int their_sent = 0;
  for (auto _ : bench) {
    const SaveAndSync took = timed_save_and_sync(mib, carried, writer, failure);
    plain.push_back(took.save);
    synced.push_back(took.sync);
    their_sent += took.their_sent ? 1 : 0;
    bench.SetIterationTime(took.sync);
  }
  if (!failure.empty()) return bench.SkipWithError(failure.c_str());
  const double plain_seconds = median_of(plain);
  bench.counters["file_mib"] =
      static_cast<double>(file_text(mib, carried, writer).size()) / (1 << 20);
  bench.counters["plain_ms"] = plain_seconds * 1000;
  bench.counters["time_x"] = median_of(synced) / plain_seconds;
  if (writer == Writer::another_program) {
    bench.counters["their_sent"] =
        static_cast<double>(their_sent) / static_cast<double>(plain.size());
  }
}

void BM_GarageSync(benchmark::State& bench) { sync_beside_save(bench, Writer::this_program); }

void BM_GarageSyncAfterTheirWrite(benchmark::State& bench) {
  sync_beside_save(bench, Writer::another_program);
}

void sync_cases(benchmark::internal::Benchmark* bench) {
  bench->ArgNames({"server_mib", "edits"})
      ->Args({0, 0})
      ->Args({8, 0})
      ->Args({0, 1})
      ->Args({8, 1})
      ->UseManualTime()
      ->Iterations(7)
      ->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_GarageSync)->Apply(sync_cases);
BENCHMARK(BM_GarageSyncAfterTheirWrite)->Apply(sync_cases);

}  // namespace
}  // namespace gearloom::bench
