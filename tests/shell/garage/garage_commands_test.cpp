// The Garage commands through dispatch_command on the in-memory desktop,
// against the loopback fake server: the Garage pull, create, edit and sync,
// and "state" answering while Garage requests wait on a slow server.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <functional>
#include <memory>

#include "engine/garage/local_id.h"
#include "shell/garage/garage_file.h"
#include "tests/shell/server_commands_fixture.h"

namespace gearloom {
namespace {

using testing::FakeServer;
using testing::pair_text;
using testing::RecordedRequest;
using testing::ReplyGate;
using testing::ScriptedReply;
using namespace std::chrono_literals;

TEST_F(ServerCommands, SignedOutGarageCommandsSendNothingAndChangeNothing) {
  Json before = state()["garage"];
  EXPECT_EQ(call("garage_pull").text, "signed_out");
  EXPECT_EQ(call("garage_create", {{"bike", {{"make", "Honda"}, {"model", "X"}}}}).text,
            "signed_out");
  EXPECT_EQ(call("garage_edit", {{"id", "b1"}, {"edits", Json::object()}}).text, "signed_out");
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(state()["garage"], before);
}

TEST_F(ServerCommands, PullStoresTheServersGarage) {
  sign_in_as("A1", "R1");
  server.script("GET", kGarage, {200, garage_text(Json::array({bike("b1"), bike("b2")}))});
  CommandReply reply = call("garage_pull");
  ASSERT_TRUE(reply.ok()) << reply.text;
  Json view = parse_json(reply.text).value();
  EXPECT_EQ(view["bikes"].size(), 2u);
  EXPECT_EQ(view["pulled"], true);
  EXPECT_EQ(server.requests()[0].header("authorization"), "Bearer A1");
}

TEST_F(ServerCommands, CreateMakesPicksAndReportsTheNewBike) {
  sign_in_as("A1", "R1");
  const std::int64_t now_ms = 1'700'000'000'123;
  platform.pin_clock(std::chrono::system_clock::time_point(std::chrono::milliseconds(now_ms)));
  const std::string id =
      new_local_bike_id(now_ms, garage_create_salt(now_ms, static_cast<std::uint32_t>(::getpid())));
  server.script("PUT", kGarage, {200, garage_text(Json::array({bike("b1"), bike(id)}))});

  CommandReply reply =
      call("garage_create", {{"bike", {{"make", "Honda"}, {"model", "CBR600RR"}, {"year", 2009}}}});
  ASSERT_TRUE(reply.ok()) << reply.text;
  Json answer = parse_json(reply.text).value();
  EXPECT_EQ(answer["created"], id);
  EXPECT_EQ(answer["garage"]["picked"], id);
  EXPECT_TRUE(answer.contains("mapping"));
  EXPECT_EQ(state()["cg_picked"], id);
  Json sent = parse_json(server.requests()[0].body).value();
  EXPECT_EQ(sent["active"], id);
  EXPECT_EQ(sent["updatedAt"], now_ms);
  EXPECT_EQ(sent["bikes"][0]["id"], id);
}

TEST_F(ServerCommands, CreateEdgeCases) {
  sign_in_as("A1", "R1");
  // A bike without a make: the reader's sentence, no request.
  EXPECT_EQ(call("garage_create", {{"bike", {{"model", "X"}}}}).text, "missing field `make`");
  EXPECT_TRUE(server.requests().empty());
  // A check of the body: no request either.
  EXPECT_EQ(call("garage_create", {{"bike", {{"make", "H"}, {"model", "X"}, {"octane", 20}}}}).text,
            "Octane must be between 70 and 130");
  EXPECT_TRUE(server.requests().empty());

  // The server's answer lacks the new bike: its list is kept all the same.
  server.script("PUT", kGarage, {200, garage_text(Json::array({bike("b9")}))});
  EXPECT_EQ(call("garage_create", {{"bike", {{"make", "H"}, {"model", "X"}}}}).text,
            "The Garage didn't keep the new bike");
  Json garage =
      parse_json(call("engine", {{"cmd", "garage.remote_list"}, {"args", Json::object()}}).text)
          .value();
  ASSERT_EQ(garage["bikes"].size(), 1u);
  EXPECT_EQ(garage["bikes"][0]["id"], "b9");

  // A clock before 1970 counts as 0.
  platform.pin_clock(std::chrono::system_clock::time_point(std::chrono::seconds(-5)));
  FakeServer other;
  app.server.accounts_base = other.base();
  other.script("PUT", kGarage, {409, R"({"message":"No"})"});
  EXPECT_EQ(call("garage_create", {{"bike", {{"make", "H"}, {"model", "X"}}}}).text,
            "garage http 409: No");
  Json sent = parse_json(other.requests()[0].body).value();
  EXPECT_TRUE(sent["active"].get<std::string>().starts_with("gl-0-")) << sent["active"];
}

TEST_F(ServerCommands, EditSendsTheEditedBikeAndAnswersTheMappingOfThePickedOne) {
  sign_in_as("A1", "R1");
  Json b1 = bike("b1");
  Json b2 = bike("b2");
  server.script("GET", kGarage, {200, garage_text(Json::array({b1, b2}))});
  Json b1_after = b1;
  b1_after["front"] = 15.0;
  server.script("PUT", kGarage, {200, garage_text(Json::array({b1_after, b2}))});
  ASSERT_TRUE(call("garage_pull").ok());
  ASSERT_TRUE(call("engine", {{"cmd", "garage.pick"}, {"args", {{"id", "b1"}}}}).ok());

  CommandReply picked = call("garage_edit", {{"id", "b1"}, {"edits", {{"front", 15}}}});
  ASSERT_TRUE(picked.ok()) << picked.text;
  Json answer = parse_json(picked.text).value();
  EXPECT_EQ(answer["edited"], "b1");
  EXPECT_TRUE(answer.contains("mapping"));
  Json sent = parse_json(server.requests()[2].body).value();
  ASSERT_EQ(sent["bikes"].size(), 1u);
  EXPECT_EQ(sent["bikes"][0]["front"], 15.0);
  EXPECT_EQ(sent["bikes"][0]["id"], "b1");

  CommandReply other = call("garage_edit", {{"id", "b2"}, {"edits", {{"rear", 45}}}});
  ASSERT_TRUE(other.ok()) << other.text;
  Json other_answer = parse_json(other.text).value();
  EXPECT_FALSE(other_answer.contains("mapping"));
  EXPECT_EQ(other_answer["edited"], "b2");
}

TEST_F(ServerCommands, EditOfABikeTheServerLacksKeepsTheFetchedList) {
  sign_in_as("A1", "R1");
  server.script("GET", kGarage, {200, garage_text(Json::array({bike("b1")}))});
  EXPECT_EQ(call("garage_edit", {{"id", "gl-local"}, {"edits", Json::object()}}).text,
            "That bike isn't in your Garage");
  EXPECT_EQ(state()["garage_synced"], true);
  EXPECT_EQ(call("garage_edit", {{"id", "b1"}, {"edits", 5}}).text.find("invalid type"), 0u);
  std::size_t requests = server.requests().size();
  EXPECT_EQ(requests, 1u);  // the refused edits sent nothing
}

// garage_sync against the fake server: its answer, the requests it made, the
// last push record and the local garage file written after it.
TEST_F(ServerCommands, SyncPushesThisPcsBikesAndWritesTheLocalGarageFile) {
  const std::int64_t now_ms = 1'700'000'000'000;
  platform.pin_clock(std::chrono::system_clock::time_point(std::chrono::milliseconds(now_ms)));
  Json edited_b1 = bike("b1");
  edited_b1["name"] = "Track";
  Json made_here = bike("gl-1");
  Json too_big = bike("gl-big");
  too_big["ext"] = {{"loom", {{"notes", std::string(17'000, 'x')}}}};
  struct Case {
    const char* name;
    bool signed_in;
    std::vector<Json> local;
    bool pending_b1;
    std::vector<ScriptedReply> gets;
    std::vector<ScriptedReply> puts;
    const char* answer;             // the reply's text, or where it starts
    std::vector<std::string> sent;  // the ids of the PUT body; none: no PUT
    Json last_sync;
    bool pending_left;
    std::size_t local_left;
  };
  const std::string b1_only = garage_text(Json::array({bike("b1")}));
  const Case cases[] = {
      {"signed out",
       false,
       {made_here},
       true,
       {},
       {},
       "signed_out",
       {},
       {{"at", now_ms}, {"error", "signed_out"}, {"ok", false}},
       true,
       1},
      {"nothing to send",
       true,
       {},
       false,
       {{200, b1_only}},
       {},
       R"({"garage":)",
       {},
       {{"at", now_ms}, {"ok", true}, {"sent", 0}},
       false,
       0},
      {"pushed",
       true,
       {made_here},
       true,
       {{200, b1_only}},
       {{200, garage_text(Json::array({edited_b1, made_here}))}},
       R"({"garage":)",
       {"b1", "gl-1"},
       {{"at", now_ms}, {"ok", true}, {"sent", 2}},
       false,
       0},
      {"held back",
       true,
       {too_big, made_here},
       false,
       {{200, b1_only}},
       {{200, garage_text(Json::array({bike("b1"), made_here}))}},
       "Bike gl-big was not sent: This bike's extra data would be ",
       {"gl-1"},
       nullptr,
       false,
       1},
      {"write refused",
       true,
       {made_here},
       true,
       {{200, b1_only}},
       {{503, "{}"}},
       "garage http 503",
       {"b1", "gl-1"},
       {{"at", now_ms}, {"error", "garage http 503"}, {"ok", false}},
       true,
       1},
  };
  for (const Case& c : cases) {
    FakeServer fake;
    app.server.accounts_base = fake.base();
    for (const ScriptedReply& get : c.gets) fake.script("GET", kGarage, get);
    for (const ScriptedReply& put : c.puts) fake.script("PUT", kGarage, put);
    {
      Engine& engine = states.get<Engine>();
      std::lock_guard<std::mutex> hold(engine.lock);
      engine.state.garage = GarageState{};
      engine.state.garage.local = c.local;
      if (c.pending_b1) engine.state.garage.pending["b1"] = {{"bike", "name", "Track"}};
    }
    if (c.signed_in) {
      sign_in_as("A1", "R1");
    } else {
      EXPECT_EQ(call("sign_out").text, "null");
    }

    CommandReply reply = call("garage_sync");
    EXPECT_TRUE(reply.text.starts_with(c.answer)) << c.name << ": " << reply.text;
    if (reply.ok()) {
      EXPECT_EQ(parse_json(reply.text).value()["sent"], c.sent.size()) << c.name;
    }

    std::vector<std::string> sent;
    std::size_t puts = 0;
    for (const auto& request : fake.requests()) {
      if (request.method != "PUT") continue;
      ++puts;
      const Json body = parse_json(request.body).value();
      for (const Json& b : body["bikes"]) sent.push_back(b["id"]);
    }
    EXPECT_EQ(puts, c.sent.empty() ? 0u : 1u) << c.name;
    EXPECT_EQ(sent, c.sent) << c.name;
    if (!c.signed_in) {
      EXPECT_TRUE(fake.requests().empty()) << c.name;
    }

    const std::filesystem::path path =
        platform.application_data_folder().value() / "garage-local.json";
    Result<Json> file = parse_json(read_file(path));
    ASSERT_TRUE(file) << c.name;
    const Json& last_sync = file.value()["last_sync"];
    if (c.last_sync.is_null()) {
      EXPECT_EQ(last_sync["ok"], false) << c.name;
      EXPECT_EQ(last_sync["error"], reply.text) << c.name;
    } else {
      EXPECT_EQ(last_sync, c.last_sync) << c.name;
    }
    EXPECT_EQ(file.value()["pending"].contains("b1"), c.pending_left) << c.name;
    EXPECT_EQ(file.value()["local"].size(), c.local_left) << c.name;
    std::filesystem::remove(path);
  }
}

// A change made in the engine while a Garage command waits on the server
// is still there once the command has answered: as this PC's bike, or as a
// pending edit over the server's copy, and counted in "unsynced". Each
// command is held at each of its requests in turn.
TEST_F(ServerCommands, NothingMadeWhileAGarageRequestWaitsIsLost) {
  const std::int64_t now_ms = 1'700'000'000'000;
  platform.pin_clock(std::chrono::system_clock::time_point(std::chrono::milliseconds(now_ms)));
  const Json made_here = {{"id", "gl-1"},
                          {"make", "Suzuki"},
                          {"model", "GSX-R750"},
                          {"name", "Gixxer"},
                          {"updatedAt", 70}};
  const Json mix = {{"components", {{{"id", "e85"}, {"amount", 1}}}},
                    {"result", {{"afr", 9.8}, {"ethVolPct", 85}}}};
  auto rename = [&](const std::string& id) {
    engine_op("garage.spec_set",
              {{"id", id},
               {"edits", {{{"ns", "bike"}, {"key", "name"}, {"value", "Changed"}}}},
               {"now_ms", now_ms}});
  };
  auto spec_value = [&](const std::string& id, const std::string& field) {
    return engine_op("garage.spec_get", {{"id", id}})["values"][field];
  };
  std::string new_id;

  // Where the command leaves a change made meanwhile: carried by the sync's
  // write (made while its read waits), waiting over the server's copy (made
  // while the sync's write waits), or beside the Garage the server sent.
  enum After { kSent, kSyncWriting, kBeside };
  struct Change {
    const char* name;
    std::function<void()> make;
    std::function<void()> check;
    std::array<int, 3> unsynced;  // by After
  };
  const Change changes[] = {
      {"field edit of a server bike",
       [&] { rename("b1"); },
       [&] { EXPECT_EQ(listed("b1")["name"], "Changed"); },
       {0, 1, 2}},
      {"field edit of a bike made here",
       [&] { rename("gl-1"); },
       [&] { EXPECT_EQ(listed("gl-1")["name"], "Changed"); },
       {0, 1, 1}},
      {"fuel mix of a bike made here",
       [&] {
         engine_op("garage.fuelmix_save", {{"id", "gl-1"}, {"mix", mix}});
       },
       [&] { EXPECT_EQ(spec_value("gl-1", "loom:fuelMix")["result"]["afr"], 9.8); },
       {0, 1, 1}},
      {"new bike made here",
       [&] {
         new_id = engine_op(
             "garage.local_new",
             {{"now_ms", now_ms}, {"salt", 7}, {"make", "Yamaha"}, {"model", "R6"}})["created"];
       },
       [&] { EXPECT_EQ(listed(new_id)["model"], "R6"); },
       {0, 1, 2}},
      {"bike made here removed",
       [&] {
         engine_op("garage.local_delete", {{"id", "gl-1"}});
       },
       [&] { EXPECT_TRUE(listed("gl-1").is_null()); },
       {0, 1, 0}},
  };
  struct Held {
    const char* command;
    Json args;
    const char* method;       // the request held
    std::size_t before_held;  // requests the fake has seen once it holds it
    After after;
  };
  const Held holds[] = {
      {"garage_pull", Json::object(), "GET", 1, kBeside},
      {"garage_create", {{"bike", {{"make", "Kawasaki"}, {"model", "ZX-6R"}}}}, "PUT", 1, kBeside},
      {"garage_edit", {{"id", "b1"}, {"edits", {{"front", 15}}}}, "GET", 1, kBeside},
      {"garage_edit", {{"id", "b1"}, {"edits", {{"front", 15}}}}, "PUT", 2, kBeside},
      {"garage_sync", Json::object(), "GET", 1, kSent},
      {"garage_sync", Json::object(), "PUT", 2, kSyncWriting},
  };
  sign_in_as("A1", "R1");
  for (const Held& held : holds) {
    for (const Change& change : changes) {
      const std::string name = std::string(held.command) + " " + held.method + ", " + change.name;
      SCOPED_TRACE(name);
      FakeServer fake;
      app.server.accounts_base = fake.base();
      GarageOnServer garage(Json::array({bike("b1")}));
      const auto gate = std::make_shared<ReplyGate>();
      for (const char* method : {"GET", "PUT"}) {
        const bool write = std::string_view(method) == "PUT";
        fake.script(method, kGarage,
                    garage.reply(write, method == std::string_view(held.method) ? gate : nullptr));
      }
      set_garage(Json::array({bike("b1")}), {made_here});

      std::optional<CommandReply> answer;
      dispatch_command(app, held.command, held.args, [&](CommandReply r) { answer = r; });
      ASSERT_TRUE(fake.wait_for_requests(held.before_held));
      change.make();  // the engine answers while the request waits
      EXPECT_FALSE(answer.has_value());
      gate->open();
      drain_until([&] { return answer.has_value(); });
      EXPECT_TRUE(answer->ok()) << answer->text;

      change.check();
      EXPECT_EQ(engine_op("garage.remote_list")["unsynced"], change.unsynced[held.after]);
    }
  }
}

// Each command that changes the Garage leaves the local garage file as the
// Garage then stands: another program on the same data folder loads it.
TEST_F(ServerCommands, GarageCommandsLeaveTheLocalGarageFileAsTheGarageStands) {
  const std::int64_t now_ms = 1'700'000'000'321;
  platform.pin_clock(std::chrono::system_clock::time_point(std::chrono::milliseconds(now_ms)));
  const std::string created =
      new_local_bike_id(now_ms, garage_create_salt(now_ms, static_cast<std::uint32_t>(::getpid())));
  struct Case {
    const char* command;
    Json args;
    const char* checked_id;  // a bike the loaded Garage must hold
    const char* picked;      // the loaded Garage's picked bike, or null
    Json front;              // the loaded front sprocket of that bike
  };
  const Case cases[] = {
      {"garage_pull", Json::object(), "b1", nullptr, 16},
      {"garage_create",
       {{"bike", {{"make", "Kawasaki"}, {"model", "ZX-6R"}, {"front", 15}}}},
       created.c_str(),
       created.c_str(),
       15.0},
      {"garage_edit", {{"id", "b1"}, {"edits", {{"front", 14}}}}, "b1", nullptr, 14.0},
  };
  sign_in_as("A1", "R1");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    FakeServer fake;
    app.server.accounts_base = fake.base();
    GarageOnServer garage(Json::array({bike("b1")}));
    fake.script("GET", kGarage, garage.reply(false));
    fake.script("PUT", kGarage, garage.reply(true));
    set_garage(Json::array(), {});
    const std::filesystem::path path =
        platform.application_data_folder().value() / "garage-local.json";
    std::filesystem::remove(path);

    CommandReply reply = call(c.command, c.args);
    ASSERT_TRUE(reply.ok()) << reply.text;

    ManagedStates fresh;
    register_managed_states(fresh);
    AppHandle other{platform, fresh, pool};
    Result<Json> loaded = load_local_garage_file(other);
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(loaded.value()["pulled"], true);
    EXPECT_EQ(loaded.value()["picked"], c.picked ? Json(c.picked) : Json(nullptr));
    Engine& engine = fresh.get<Engine>();
    std::lock_guard<std::mutex> hold(engine.lock);
    EngineReply spec = run_engine_op(engine.state, "garage.spec_get", {{"id", c.checked_id}});
    EXPECT_EQ(spec.kind, EngineReply::Kind::value) << spec.error;
    EXPECT_EQ(spec.value["values"]["bike:front"], c.front);
  }
}

// The limit of 20 bikes stands against adding this PC's bikes only: the
// edits of a Garage the server holds past it are still sent.
TEST_F(ServerCommands, SyncPastTwentyServerBikesSendsTheirEdits) {
  struct Case {
    const char* name;
    int server_bikes;
    int local_bikes;
    const char* answer;  // the error, or null when the sync sends
    std::size_t sent;
  };
  const Case cases[] = {
      {"30 server bikes, an edit", 30, 0, nullptr, 1},
      {"30 server bikes, one made here", 30, 1,
       "The Corvantis Garage holds 20 bikes; remove a bike on this PC first", 0},
      {"19 server bikes, two made here", 19, 2,
       "The Corvantis Garage holds 20 bikes; remove a bike on this PC first", 0},
      {"18 server bikes, two made here", 18, 2, nullptr, 3},
  };
  sign_in_as("A1", "R1");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json server_bikes = Json::array();
    for (int i = 0; i < c.server_bikes; ++i) server_bikes.push_back(bike("b" + std::to_string(i)));
    std::vector<Json> local;
    for (int i = 0; i < c.local_bikes; ++i) local.push_back(bike("gl-" + std::to_string(i)));
    FakeServer fake;
    app.server.accounts_base = fake.base();
    GarageOnServer garage(server_bikes);
    fake.script("GET", kGarage, garage.reply(false));
    fake.script("PUT", kGarage, garage.reply(true));
    set_garage(server_bikes, local);
    engine_op("garage.spec_set",
              {{"id", "b3"}, {"edits", {{{"ns", "bike"}, {"key", "name"}, {"value", "Ten"}}}}});

    CommandReply reply = call("garage_sync");
    const std::vector<RecordedRequest> puts = [&] {
      std::vector<RecordedRequest> found;
      for (const RecordedRequest& request : fake.requests()) {
        if (request.method == "PUT") found.push_back(request);
      }
      return found;
    }();
    if (c.answer != nullptr) {
      EXPECT_EQ(reply.text, c.answer);
      EXPECT_TRUE(puts.empty());
      continue;
    }
    ASSERT_TRUE(reply.ok()) << reply.text;
    EXPECT_EQ(parse_json(reply.text).value()["sent"], c.sent);
    ASSERT_EQ(puts.size(), 1u);
    const Json body = parse_json(puts[0].body).value();
    EXPECT_EQ(body["bikes"][0]["id"], "b3");
    EXPECT_EQ(body["bikes"][0]["name"], "Ten");
    EXPECT_EQ(listed("b3")["pending"], 0);
  }
}

// Twenty Garage commands wait on a server that holds every reply until
// the check has its "state" answer (a day at most, however slowly the
// requests come in): the pulls and the one server write whose turn it is
// wait on the server, the other writes for their turn. Had the answer
// waited for either, the server would have let its replies go by itself
// first. The time is printed.
TEST_F(ServerCommands, StateAnswersWhileGarageCommandsWaitOnASlowServer) {
  sign_in_as("A1", "R1");
  GarageFile& file = states.get<GarageFile>();
  file.server_write_wait = 24h;
  ScriptedReply slow{200, garage_text(Json::array({bike("b1")}))};
  slow.gate = std::make_shared<ReplyGate>(24h);
  server.script("GET", kGarage, slow);
  server.script("PUT", kGarage, slow);
  int answered = 0;
  for (int i = 0; i < 20; ++i) {
    if (i % 3 == 0) {
      dispatch_command(app, "garage_pull", Json::object(), [&](CommandReply) { ++answered; });
    } else if (i % 3 == 1) {
      dispatch_command(app, "garage_sync", Json::object(), [&](CommandReply) { ++answered; });
    } else {
      dispatch_command(app, "garage_create", {{"bike", {{"make", "H"}, {"model", "X"}}}},
                       [&](CommandReply) { ++answered; });
    }
  }
  // Seven pulls and one sync or create on the server; twelve writes wait.
  ASSERT_TRUE(server.wait_for_requests(8));
  drain_until([&] { return file.server_write_waiting.load() == 12; });
  auto started = std::chrono::steady_clock::now();
  Json snapshot = state();
  auto took = std::chrono::steady_clock::now() - started;
  std::printf("state took %.1f ms with 20 Garage commands waiting\n",
              std::chrono::duration<double, std::milli>(took).count());
  EXPECT_EQ(answered, 0);
  slow.gate->open();
  EXPECT_FALSE(slow.gate->opened_by_itself());
  drain_until([&] { return answered == 20; });
}

}  // namespace
}  // namespace gearloom
