// A sync of a garage file of many bikes made on this PC: 19 bikes of about
// 15 KB each (a dyno sheet of 300 points, near the 16 KB a bike's extension
// data may take), none of them on the server yet, beside one server bike
// whose size sets the file's: small, or about 8 MiB (a server bike is not
// held to that limit). The same with the 19 bikes already the server's and
// a rename of each waiting instead ("edits"). The program loads its file
// and runs garage_sync's body against a loopback Garage (the test suites'
// fake server over plain HTTP) that takes every bike in and answers the
// whole Garage: the read, the write with its answer, and every save of the
// garage file around them. Beside a plain save of the same program measured
// in the same run: the sync's time over the plain save's (time_x), and the
// sync's time alone. A sync that carries bikes made here writes the file
// before its write goes out (the records of those bikes) and after its
// answer; one that carries edits alone writes it after its answer only.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/garage_fixtures.h"
#include "engine/core/fmt.h"
#include "engine/garage/local_garage.h"
#include "engine/ops/state.h"
#include "shell/account/auth_state.h"
#include "shell/account/session_change.h"
#include "shell/garage/garage_file.h"
#include "shell/garage/garage_server.h"
#include "shell/invoke/app_states.h"
#include "shell/platform/memory_platform.h"
#include "tests/net/fake_server.h"
#include "tests/net/server_fakes.h"

namespace gearloom::bench {
namespace {

constexpr int kBikesHere = 19;
constexpr int kDynoPoints = 300;
const std::string kGarage = "/wp-json/corvantis/v1/garage";

Json bike_made_here(int index) { return dyno_bike_made_here(index, kDynoPoints); }

// The server's one bike, with notes of `mib` MiB.
Json server_bike(int mib) {
  return {{"id", "srv-1"},
          {"make", "Honda"},
          {"model", "CBR600RR"},
          {"updatedAt", 1700000000000},
          {"notes", std::string(static_cast<std::size_t>(mib) << 20, 'n')}};
}

// The 19 bikes, as the server holds them once synced.
std::vector<Json> synced_bikes() {
  std::vector<Json> bikes;
  for (int i = 0; i < kBikesHere; ++i) bikes.push_back(bike_made_here(i));
  return bikes;
}

// What the sync carries: the 19 bikes made here, or a rename of each of
// them once they are the server's.
enum class Carried { bikes_made_here, edits };

// The server's Garage before the sync.
Json server_garage(int mib, Carried carried) {
  Json bikes = Json::array({server_bike(mib)});
  if (carried == Carried::edits) {
    for (Json& bike : synced_bikes()) bikes.push_back(std::move(bike));
  }
  return bikes;
}

const std::string& file_text(int mib, Carried carried) {
  static std::map<std::pair<int, Carried>, std::string> texts;
  std::string& text = texts[{mib, carried}];
  if (!text.empty()) return text;
  GarageState garage;
  garage.account = "id:101";
  garage.account_name = "Rider A";
  garage.pulled = true;
  garage.bikes = server_garage(mib, carried).get<std::vector<Json>>();
  for (Json& bike : synced_bikes()) {
    if (carried == Carried::bikes_made_here) {
      garage.local.push_back(std::move(bike));
    } else {
      garage.pending[bike["id"].get<std::string>()] = {{"bike", "name", "Renamed here"}};
    }
  }
  text = write_local_garage_text(garage);
  return text;
}

// The account's Garage at the loopback server: a write keeps every bike it
// carries in place of the bike with its id; reads and writes answer the
// whole Garage.
class ServerGarage {
 public:
  explicit ServerGarage(Json bikes) : bikes_(std::move(bikes)) {}

  testing::ScriptedReply reply(bool write) {
    testing::ScriptedReply reply;
    reply.body_from = [this, write](const testing::RecordedRequest& request) {
      std::lock_guard<std::mutex> hold(lock_);
      if (write) take(parse_json(request.body).value());
      return write_json(Json{{"schema", "corvantis-garage-v1"}, {"bikes", bikes_}});
    };
    return reply;
  }

 private:
  void take(const Json& body) {
    for (const Json& sent : body["bikes"]) {
      auto same = std::find_if(bikes_.begin(), bikes_.end(),
                               [&sent](const Json& held) { return held["id"] == sent["id"]; });
      if (same != bikes_.end()) {
        *same = sent;
      } else {
        bikes_.push_back(sent);
      }
    }
  }

  std::mutex lock_;
  Json bikes_;
};

// One run of the program on a data folder of its own, its file loaded and
// the rider signed in, aimed at a fresh loopback Garage.
class SyncRun {
 public:
  SyncRun(const std::filesystem::path& folder, int mib, Carried carried)
      : platform_(folder / "com.ventrisk.corvantis.gearloom"),
        pool_(1),
        garage_(server_garage(mib, carried)) {
    register_managed_states(states_);
    const std::filesystem::path data = platform_.application_data_folder().value();
    std::filesystem::create_directories(data);
    const std::string& text = file_text(mib, carried);
    std::ofstream(data / "garage-local.json", std::ios::binary | std::ios::trunc)
        .write(text.data(), static_cast<std::streamsize>(text.size()));
    Result<Json> loaded = load_local_garage_file(app_);
    if (!loaded) failure_ = loaded.error();
    begin_session(states_.get<Auth>(), platform_,
                  SignedInSession{TokenPair{"A1", 4102444800, "R1", 4102444800},
                                  Json{{"id", 101}, {"name", "Rider A"}}});
    fake_.script("GET", kGarage, garage_.reply(false));
    fake_.script("PUT", kGarage, garage_.reply(true));
    testing::aim_at(app_.server, fake_, fake_);
  }

  const std::string& failure() const { return failure_; }

  void save() {
    Result<std::string> saved = save_local_garage(app_);
    if (!saved) failure_ = saved.error();
  }

  void sync() {
    Result<Json> synced = sync_garage(app_);
    if (!synced) {
      failure_ = "the sync failed: " + synced.error();
    } else if (synced.value()["sent"] != kBikesHere) {
      failure_ = "the sync sent " + write_json(synced.value()["sent"]) + " bikes";
    }
  }

 private:
  MemoryPlatform platform_;
  ManagedStates states_;
  WorkerPool pool_;
  AppHandle app_{platform_, states_, pool_};
  testing::FakeServer fake_;
  ServerGarage garage_;
  std::string failure_;
};

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The seconds of one plain save and of one sync by the same program.
std::pair<double, double> timed_save_and_sync(int mib, Carried carried, std::string& failure) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("gearloom-bench-sync-" + fmt_int(::getpid()));
  std::pair<double, double> took;
  {
    SyncRun run(folder, mib, carried);
    Clock::time_point start = Clock::now();
    run.save();
    took.first = seconds_since(start);
    start = Clock::now();
    run.sync();
    took.second = seconds_since(start);
    if (!run.failure().empty()) failure = run.failure();
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return took;
}

// A sync beside a plain save of the same program: time_x (the sync over
// the plain save), plain_ms and the sync's own time.
void BM_GarageSync(benchmark::State& bench) {
  const int mib = static_cast<int>(bench.range(0));
  const Carried carried = bench.range(1) != 0 ? Carried::edits : Carried::bikes_made_here;
  std::string failure;
  std::vector<double> plain;
  std::vector<double> synced;
  for (auto _ : bench) {
    const auto [save, sync] = timed_save_and_sync(mib, carried, failure);
    plain.push_back(save);
    synced.push_back(sync);
    bench.SetIterationTime(sync);
  }
  if (!failure.empty()) return bench.SkipWithError(failure.c_str());
  auto median = [](std::vector<double>& times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
  };
  const double plain_seconds = median(plain);
  bench.counters["file_mib"] = static_cast<double>(file_text(mib, carried).size()) / (1 << 20);
  bench.counters["plain_ms"] = plain_seconds * 1000;
  bench.counters["time_x"] = median(synced) / plain_seconds;
}
BENCHMARK(BM_GarageSync)
    ->ArgNames({"server_mib", "edits"})
    ->Args({0, 0})
    ->Args({8, 0})
    ->Args({0, 1})
    ->Args({8, 1})
    ->UseManualTime()
    ->Iterations(7)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace gearloom::bench
