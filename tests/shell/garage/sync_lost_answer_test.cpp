// garage_sync against a loopback Garage that stores the write and then
// loses its answer: it hangs up, breaks off its answer half-way, answers
// after the client's time-out, or the program is killed while the write waits (the page's save of
// the local garage file meanwhile, then a new run that loads that file). A change made here to the
// bike of this PC that the write carried, while it waited or after, is still here, reaches the
// server with the next good sync, and is in the local garage file then. A 500, where the server
// stored nothing, keeps the change as well.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/garage/garage_list.h"
#include "engine/ops/api.h"
#include "shell/account/session_change.h"
#include "shell/garage/garage_file.h"
#include "tests/shell/server_commands_fixture.h"

namespace gearloom {
namespace {

using testing::FakeServer;
using testing::ReplyGate;
using testing::ScriptedReply;
using namespace std::chrono_literals;

constexpr std::int64_t kNow = 1'700'000'000'000;

// How the answer to the sync's write is lost.
enum class Lost { hang_up, cut_off, time_out, restart, refused };
// When the change is made: while the write waits, or once the sync has
// failed (for a restart: once the new run has loaded the file).
enum class When { waiting, after };
enum class Change { rename, remove };

const std::string kMadeHere = "gl-a-1";

// The write's reply: stored at the server and then lost, or refused with
// nothing stored. It waits at the gate once the request is in.
ScriptedReply lost_write(GarageOnServer& garage, Lost lost, std::shared_ptr<ReplyGate> gate) {
  if (lost == Lost::refused) {
    ScriptedReply refused{500, R"({"message":"down"})"};
    refused.gate = std::move(gate);
    return refused;
  }
  ScriptedReply stored = garage.reply(true, std::move(gate));
  stored.close_unanswered = lost == Lost::hang_up;
  stored.close_mid_body = lost == Lost::cut_off;
  return stored;
}

// Another run of the program on its own data folder, signed in as the
// first was.
struct LaterRun {
  explicit LaterRun(const std::filesystem::path& folder) : platform(folder) {
    register_managed_states(states);
    platform.pin_clock(std::chrono::system_clock::time_point(std::chrono::milliseconds(kNow)));
    begin_session(states.get<Auth>(), platform,
                  SignedInSession{TokenPair{"A1", 1, "R1", 2}, Json{{"name", "N"}}});
  }
  MemoryPlatform platform;
  ManagedStates states;
};

std::filesystem::path garage_file_of(MemoryPlatform& platform) {
  return platform.application_data_folder().value() / "garage-local.json";
}

void make_change(ManagedStates& states, Change change) {
  Engine& engine = states.get<Engine>();
  std::lock_guard<std::mutex> hold(engine.lock);
  const EngineReply reply =
      change == Change::rename
          ? run_engine_op(engine.state, "garage.spec_set",
                          {{"id", kMadeHere},
                           {"edits", {{{"ns", "bike"}, {"key", "name"}, {"value", "Changed"}}}},
                           {"now_ms", kNow}})
          : run_engine_op(engine.state, "garage.local_delete", {{"id", kMadeHere}});
  EXPECT_EQ(reply.kind, EngineReply::Kind::value) << reply.error;
}

// The Garage of `states` holds the change and nothing unsynced.
void expect_change_held(ManagedStates& states, Change change) {
  Engine& engine = states.get<Engine>();
  std::lock_guard<std::mutex> hold(engine.lock);
  const std::optional<Json> bike = find_garage_bike(engine.state.garage, kMadeHere);
  if (change == Change::rename) {
    ASSERT_TRUE(bike.has_value());
    EXPECT_EQ((*bike)["name"], "Changed");
  } else {
    EXPECT_FALSE(bike.has_value()) << write_json(*bike);
  }
  EXPECT_EQ(list_garage_bikes(engine.state.garage)["unsynced"], 0);
}

// The server holds the change: the bike renamed, or no bike that is not
// marked deleted.
void expect_change_at_server(GarageOnServer& garage, Change change) {
  std::optional<Json> held;
  for (const Json& bike : garage.bikes()) {
    if (bike["id"] == kMadeHere) held = bike;
  }
  if (change == Change::rename) {
    ASSERT_TRUE(held.has_value());
    EXPECT_EQ((*held)["name"], "Changed");
    EXPECT_FALSE(held->contains("deleted"));
  } else if (held) {
    EXPECT_EQ((*held)["deleted"], true);
  }
}

TEST_F(ServerCommands, AChangeOfABikeWhoseSyncLostItsAnswerReachesTheServerNext) {
  platform.pin_clock(std::chrono::system_clock::time_point(std::chrono::milliseconds(kNow)));
  const Json made_here = {{"id", kMadeHere},
                          {"make", "Suzuki"},
                          {"model", "GSX-R750"},
                          {"name", "Gixxer"},
                          {"updatedAt", 70}};
  struct Case {
    const char* name;
    Lost lost;
    When when;
    Change change;
    const char* error;  // the first sync's answer; null when killed
  };
  const Case cases[] = {
      {"hang-up, renamed while the write waited", Lost::hang_up, When::waiting, Change::rename,
       "network"},
      {"hang-up, removed while the write waited", Lost::hang_up, When::waiting, Change::remove,
       "network"},
      {"hang-up, renamed after the failed sync", Lost::hang_up, When::after, Change::rename,
       "network"},
      {"answer cut off, renamed while the write waited", Lost::cut_off, When::waiting,
       Change::rename, "Not a corvantis-garage-v1 response"},
      {"time-out, renamed while the write waited", Lost::time_out, When::waiting, Change::rename,
       "timeout"},
      {"time-out, renamed after the failed sync", Lost::time_out, When::after, Change::rename,
       "timeout"},
      {"killed, renamed while the write waited", Lost::restart, When::waiting, Change::rename,
       nullptr},
      {"killed, removed while the write waited", Lost::restart, When::waiting, Change::remove,
       nullptr},
      {"killed, renamed after the restart", Lost::restart, When::after, Change::rename, nullptr},
      {"500, renamed while the write waited", Lost::refused, When::waiting, Change::rename,
       "garage http 500: down"},
      {"500, removed while the write waited", Lost::refused, When::waiting, Change::remove,
       "garage http 500: down"},
  };
  sign_in_as("A1", "R1");
  const ServerSettings first_settings = app.server;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeServer fake;
    GarageOnServer garage(Json::array({bike("b1")}));
    app.server = first_settings;
    app.server.accounts_base = fake.base();
    if (c.lost == Lost::time_out) app.server.head_deadline = 1500ms;
    const auto gate = std::make_shared<ReplyGate>();
    fake.script("GET", kGarage, garage.reply(false));
    fake.script("PUT", kGarage, lost_write(garage, c.lost, gate));
    fake.script("PUT", kGarage, garage.reply(true));
    set_garage(Json::array({bike("b1")}), {made_here});
    std::filesystem::remove(garage_file_of(platform));
    std::filesystem::remove_all(folder_ / "restarted");

    std::optional<CommandReply> first;
    dispatch_command(app, "garage_sync", Json::object(), [&](CommandReply r) { first = r; });
    ASSERT_TRUE(fake.wait_for_requests(2));  // the read, and the write the server stored
    if (c.when == When::waiting) make_change(states, c.change);

    std::optional<LaterRun> restarted;
    if (c.lost == Lost::restart) {
      // The page saves the file while the write waits; then the program dies.
      const CommandReply saved = call("garage_local_save");
      ASSERT_TRUE(saved.ok()) << saved.text;
      restarted.emplace(folder_ / "restarted" / "com.ventrisk.corvantis.gearloom");
      std::filesystem::create_directories(garage_file_of(restarted->platform).parent_path());
      std::filesystem::copy_file(garage_file_of(platform), garage_file_of(restarted->platform));
    } else {
      if (c.lost != Lost::time_out) gate->open();
      drain_until([&] { return first.has_value(); });
      EXPECT_EQ(first->text, c.error);
      gate->open();
    }
    AppHandle restarted_app{restarted ? restarted->platform : platform,
                            restarted ? restarted->states : states, pool};
    restarted_app.server = app.server;
    AppHandle& next = restarted ? restarted_app : app;
    MemoryPlatform& next_platform = restarted ? restarted->platform : platform;
    ManagedStates& next_states = restarted ? restarted->states : states;
    if (restarted) {
      Result<Json> loaded = load_local_garage_file(next);
      ASSERT_TRUE(loaded) << loaded.error();
    }
    if (c.when == When::after) make_change(next_states, c.change);

    const CommandReply second = run_command(next, next_platform, "garage_sync");
    ASSERT_TRUE(second.ok()) << second.text;
    EXPECT_EQ(parse_json(second.text).value()["garage"]["unsynced"], 0);
    {
      SCOPED_TRACE("here");
      expect_change_held(next_states, c.change);
    }
    {
      SCOPED_TRACE("at the server");
      expect_change_at_server(garage, c.change);
    }
    {
      SCOPED_TRACE("in the local garage file");
      ManagedStates fresh;
      register_managed_states(fresh);
      AppHandle reader{next_platform, fresh, pool};
      Result<Json> loaded = load_local_garage_file(reader);
      ASSERT_TRUE(loaded) << loaded.error();
      expect_change_held(fresh, c.change);
    }
    if (restarted) {  // the killed run's write is let go
      gate->open();
      drain_until([&] { return first.has_value(); });
    }
  }
}

// A Garage on the fake server that keeps a bike changed on another PC: a
// write that marks such a bike deleted leaves the server's copy as it is;
// every other bike a write carries replaces its namesake.
class KeepsChangedBikes {
 public:
  explicit KeepsChangedBikes(Json bikes) : bikes_(std::move(bikes)) {}

  // Another PC changes the bike with this id.
  void change_elsewhere(const std::string& id) {
    std::lock_guard<std::mutex> hold(lock_);
    for (Json& bike : bikes_) {
      if (bike["id"] == id) bike["name"] = "Changed elsewhere";
    }
    changed_.push_back(id);
  }

  Json bikes() {
    std::lock_guard<std::mutex> hold(lock_);
    return bikes_;
  }

  ScriptedReply reply(bool write) {
    ScriptedReply reply;
    reply.body_from = [this, write](const testing::RecordedRequest& request) {
      std::lock_guard<std::mutex> hold(lock_);
      if (write) take(parse_json(request.body).value());
      return garage_text(bikes_);
    };
    return reply;
  }

 private:
  void take(const Json& body) {
    for (const Json& sent : body["bikes"]) {
      const bool removal = sent.value("deleted", false);
      if (removal && std::find(changed_.begin(), changed_.end(), sent["id"]) != changed_.end()) {
        continue;
      }
      auto same = std::find_if(bikes_.begin(), bikes_.end(),
                               [&sent](const Json& kept) { return kept["id"] == sent["id"]; });
      if (same != bikes_.end()) {
        *same = sent;
      } else {
        bikes_.push_back(sent);
      }
    }
  }

  std::mutex lock_;
  Json bikes_;
  std::vector<Json> changed_;
};

// A bike of this PC whose sync stored it and lost the answer, then removed
// here while another PC changed it at the server, which keeps it: the next
// sync sends the removal, and its answer, still listing the bike, settles
// it. The bike is listed again with the word that the Garage kept it,
// nothing waits, and later syncs send nothing more.
TEST_F(ServerCommands, ARemovalTheServerKeepsIsSettledAndTheBikeListedAgain) {
  platform.pin_clock(std::chrono::system_clock::time_point(std::chrono::milliseconds(kNow)));
  sign_in_as("A1", "R1");
  KeepsChangedBikes garage(Json::array({bike("b1")}));
  ScriptedReply stored_then_hung_up = garage.reply(true);
  stored_then_hung_up.close_unanswered = true;
  server.script("GET", kGarage, garage.reply(false));
  server.script("PUT", kGarage, stored_then_hung_up);
  server.script("PUT", kGarage, garage.reply(true));
  set_garage(Json::array({bike("b1")}), {Json{{"id", kMadeHere},
                                              {"make", "Suzuki"},
                                              {"model", "GSX-R750"},
                                              {"name", "Gixxer"},
                                              {"updatedAt", 70}}});

  EXPECT_EQ(run_command(app, platform, "garage_sync").text, "network");
  make_change(states, Change::remove);
  garage.change_elsewhere(kMadeHere);
  EXPECT_EQ(listed(kMadeHere), nullptr);

  const CommandReply second = run_command(app, platform, "garage_sync");
  ASSERT_TRUE(second.ok()) << second.text;
  EXPECT_EQ(server.requests_to(kGarage).size(), 4u);  // read, lost write, read, the removal
  const Json shown = listed(kMadeHere);
  ASSERT_NE(shown, nullptr) << "the bike the Garage kept is listed again";
  EXPECT_EQ(shown["name"], "Changed elsewhere");
  EXPECT_EQ(shown["kept"], true);
  EXPECT_EQ(shown["local_only"], false);
  EXPECT_EQ(parse_json(second.text).value()["garage"]["unsynced"], 0);
  EXPECT_EQ(state()["garage_unsynced"], 0);

  for (int more = 0; more < 2; ++more) {
    const CommandReply later = run_command(app, platform, "garage_sync");
    ASSERT_TRUE(later.ok()) << later.text;
    EXPECT_EQ(parse_json(later.text).value()["sent"], 0);
    EXPECT_EQ(parse_json(later.text).value()["garage"]["unsynced"], 0);
  }
  EXPECT_EQ(server.requests_to(kGarage).size(), 6u);  // two more reads, no write
  ASSERT_NE(listed(kMadeHere), nullptr);
  EXPECT_EQ(garage.bikes().size(), 2u);
  EXPECT_FALSE(garage.bikes()[1].contains("deleted"));
}

}  // namespace
}  // namespace gearloom
