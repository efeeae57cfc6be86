// The garage files, the loopback Garage and the program run that the sync's
// benchmarks and the take-in's share. A garage file of many bikes made on
// this PC: 19 bikes of about 15 KB each (a dyno sheet of 300 points, near
// the 16 KB a bike's extension data may take), none of them on the server
// yet, beside one server bike whose size sets the file's: small, or about
// 8 MiB (a server bike is not held to that limit). The same with the 19
// bikes already the server's and a rename of each waiting instead
// ("edits"). Each also as another program on the same data folder and
// account leaves it after a change of its own: the first of the 19 bikes
// renamed there ("Renamed there"; a bike made here renamed, or the rename
// waiting for it changed).
#pragma once

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>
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

inline constexpr int kBikesHere = 19;
inline constexpr int kDynoPoints = 300;
inline const std::string kGarage = "/wp-json/corvantis/v1/garage";
// The name the other program gives the first of the 19 bikes.
inline const std::string kTheirName = "Renamed there";

inline Json bike_made_here(int index) { return dyno_bike_made_here(index, kDynoPoints); }

// The id of the first of the 19 bikes, the one the other program renames.
inline std::string first_bike_id() { return bike_made_here(0)["id"].get<std::string>(); }

// The server's one bike, with notes of `mib` MiB.
inline Json server_bike(int mib) {
  return {{"id", "srv-1"},
          {"make", "Honda"},
          {"model", "CBR600RR"},
          {"updatedAt", 1700000000000},
          {"notes", std::string(static_cast<std::size_t>(mib) << 20, 'n')}};
}

// The 19 bikes, as the server holds them once synced.
inline std::vector<Json> synced_bikes() {
  std::vector<Json> bikes;
  for (int i = 0; i < kBikesHere; ++i) bikes.push_back(bike_made_here(i));
  return bikes;
}

// What the sync carries: the 19 bikes made here, or a rename of each of
// them once they are the server's.
enum class Carried { bikes_made_here, edits };

// Who wrote the garage file last: this program (its load), or another
// program on the same data folder and account since.
enum class Writer { this_program, another_program };

// The server's Garage before the sync.
inline Json server_garage(int mib, Carried carried) {
  Json bikes = Json::array({server_bike(mib)});
  if (carried == Carried::edits) {
    for (Json& bike : synced_bikes()) bikes.push_back(std::move(bike));
  }
  return bikes;
}

inline const std::string& file_text(int mib, Carried carried,
                                    Writer writer = Writer::this_program) {
  static std::map<std::tuple<int, Carried, Writer>, std::string> texts;
  std::string& text = texts[{mib, carried, writer}];
  if (!text.empty()) return text;
  const bool theirs = writer == Writer::another_program;
  GarageState garage;
  garage.account = "id:101";
  garage.account_name = "Rider A";
  garage.pulled = true;
  garage.bikes = server_garage(mib, carried).get<std::vector<Json>>();
  std::vector<Json> bikes = synced_bikes();
  for (std::size_t i = 0; i < bikes.size(); ++i) {
    Json& bike = bikes[i];
    const bool renamed_there = theirs && i == 0;
    if (carried == Carried::bikes_made_here) {
      if (renamed_there) bike["name"] = kTheirName;
      garage.local.push_back(std::move(bike));
    } else {
      garage.pending[bike["id"].get<std::string>()] = {
          {"bike", "name", renamed_there ? kTheirName : std::string("Renamed here")}};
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

  // The name the server holds for the bike, empty when it holds none.
  std::string name_of(const std::string& id) {
    std::lock_guard<std::mutex> hold(lock_);
    for (const Json& held : bikes_) {
      if (held["id"] == id && held.contains("name") && held["name"].is_string()) {
        return held["name"].get<std::string>();
      }
    }
    return {};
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
        mib_(mib),
        carried_(carried),
        garage_(server_garage(mib, carried)) {
    register_managed_states(states_);
    const std::filesystem::path data = platform_.application_data_folder().value();
    std::filesystem::create_directories(data);
    path_ = data / "garage-local.json";
    put(file_text(mib, carried));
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
  AppHandle& app() { return app_; }
  ServerGarage& server() { return garage_; }

  // The plain save, as garage_local_save runs it.
  void save() {
    Result<std::string> saved = save_local_garage(app_);
    if (!saved) failure_ = saved.error();
  }

  // Another program's save of the same Garage with its change: its bytes
  // replace the file's.
  void their_write() { put(file_text(mib_, carried_, Writer::another_program)); }

  void sync() {
    Result<Json> synced = sync_garage(app_);
    if (!synced) {
      failure_ = "the sync failed: " + synced.error();
    } else if (synced.value()["sent"] != kBikesHere) {
      failure_ = "the sync sent " + write_json(synced.value()["sent"]) + " bikes";
    }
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
  int mib_;
  Carried carried_;
  std::filesystem::path path_;
  testing::FakeServer fake_;
  ServerGarage garage_;
  std::string failure_;
};

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A data folder of this process's own for one run.
inline std::filesystem::path sync_run_folder(const char* name) {
  return std::filesystem::temp_directory_path() /
         ("gearloom-bench-" + std::string(name) + "-" + fmt_int(::getpid()));
}

// The middle one of the times.
inline double median_of(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace gearloom::bench
