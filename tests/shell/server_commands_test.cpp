// The account and Garage commands through dispatch_command on the in-memory
// desktop, against the loopback fake server: signing in and out with the
// account facts of "state", the one renewal of a refused session, the
// Garage pull, create, edit and sync, and "state" answering while Garage
// requests wait on a slow server.
#include <gtest/gtest.h>

#include <unistd.h>

#include "engine/garage/local_id.h"
#include "shell/engine_command.h"
#include "tests/shell/auth_fixture.h"

namespace gearloom {
namespace {

using testing::FakeServer;
using testing::pair_text;
using testing::ScriptedReply;
using namespace std::chrono_literals;

// Puts scripted HTTP replies on a local server, invokes a command and runs the main-thread queue
// until the command has answered. The outcome is then read from several sides: the reply text, the
// requests the server recorded, the held token pair, the stored refresh token and the engine's
// state. Replies are scripted per method and path before the command starts, are served in order,
// and the last one serves again for further requests. Checks that need a command in mid-flight
// dispatch it themselves and wait for its request to reach the server before they interfere.
const std::string kLogin = "/wp-json/corvantis/v1/auth/login";
const std::string kRefresh = "/wp-json/corvantis/v1/auth/refresh";
const std::string kMe = "/wp-json/corvantis/v1/me";
const std::string kGarage = "/wp-json/corvantis/v1/garage";

// Wraps the bikes in the document shape that the Garage route answers with, for both GET and PUT
// replies.
std::string garage_text(Json bikes) {
  return write_json(Json{{"schema", "corvantis-garage-v1"}, {"bikes", std::move(bikes)}});
}

// A complete bike whose values are fixed, so two bikes made here differ in nothing but their id.
Json bike(const std::string& id) {
  return Json{{"id", id},       {"make", "Honda"},     {"model", "CBR600RR"}, {"year", 2009},
              {"primary", 1.5}, {"gears", {2.6, 1.9}}, {"front", 16},         {"rear", 44}};
}

class ServerCommands : public AuthFixture {
 protected:
  // The member server is already constructed when this body runs, so its address can be handed to
  // the app here.
  ServerCommands() { point_at(server); }

  // Reads the engine's snapshot through the same dispatcher as the other commands. The empty args
  // object is required: the engine refuses a request that has no args key.
  Json state() {
    CommandReply reply = call("engine", {{"cmd", "state"}, {"args", Json::object()}});
    EXPECT_TRUE(reply.ok()) << reply.text;
    return parse_json(reply.text).value();
  }

  // Shared by the whole check. Where a clean request log or new scripted replies are needed, a
  // check makes its own FakeServer and points accounts_base at that.
  FakeServer server;
};

TEST_F(ServerCommands, SignInAndOutChangeTheAccountFactsOfState) {
  EXPECT_EQ(state()["account"], Json({{"name", ""}, {"signed_in", false}}));
  std::string long_refresh(1281, 'r');
  server.script("POST", kLogin, {200, pair_text("A1", long_refresh)});
  // display_name and name differ on purpose, so the later check of the account name shows which of
  // them was taken.
  server.script("GET", kMe, {200, R"({"display_name":"Dana","name":"dana42","id":7})"});

  CommandReply reply = call("sign_in", {{"email", " A@b.C "}, {"password", "p w"}});
  ASSERT_TRUE(reply.ok()) << reply.text;
  // The account document is written anew with its keys in sorted order, so id comes before name
  // although the server sent it last.
  EXPECT_EQ(reply.text, R"({"display_name":"Dana","id":7,"name":"dana42"})");
  EXPECT_EQ(state()["account"], Json({{"name", "Dana"}, {"signed_in", true}}));
  EXPECT_EQ(stored(), long_refresh);  // no length limit on this desktop's store

  EXPECT_EQ(call("sign_out").text, "null");
  EXPECT_EQ(state()["account"], Json({{"name", ""}, {"signed_in", false}}));
  EXPECT_FALSE(stored());
}

// Begins sessions directly, without the server, to try account documents of odd shapes. A
// display_name that isn't a string is passed over for name, and a document with neither, or one
// that is no object, gives an empty name while the session still counts as signed in.
TEST_F(ServerCommands, TheAccountNameFallsBackToNameThenNothing) {
  struct Case {
    const char* account;
    const char* name;
  };
  const Case cases[] = {{R"({"name":"dana42"})", "dana42"},
                        {R"({"display_name":5,"name":"n"})", "n"},
                        {R"({"display_name":null})", ""},
                        {"null", ""},
                        {"[1]", ""}};
  for (const Case& c : cases) {
    begin_session(states.get<Auth>(), platform,
                  SignedInSession{TokenPair{}, parse_json(c.account).value()});
    EXPECT_EQ(state()["account"], Json({{"name", c.name}, {"signed_in", true}})) << c.account;
  }
}

// Sign-in is two requests, the login and then the account fetch, and the new pair may replace the
// old one only after both succeed.
TEST_F(ServerCommands, AFailedSignInKeepsTheSessionAndTheStore) {
  sign_in_as("A0", "R0");
  // The login itself succeeds and hands out A1 and R1. A session saved too early, before the
  // account fetch is refused, would show up below as A1 or R1.
  server.script("POST", kLogin, {200, pair_text("A1", "R1")});
  server.script("GET", kMe, {401, "{}"});
  EXPECT_EQ(call("sign_in", {{"email", "e"}, {"password", "p"}}).text, "signed_out");
  EXPECT_EQ(held_pair()->access_token, "A0");
  EXPECT_EQ(stored(), "R0");
}

// A 401 leads to one refresh and one retry, and no other status does. In "retry refused" the
// single 401 serves both fetches: the first leads to a refresh, the second ends the command with
// signed_out. The renewed pair A2 and R2 stays in place and no second refresh is sent.
TEST_F(ServerCommands, RenewalOfARefusedSession) {
  struct Case {
    const char* name;
    // Replies to the Garage fetches in order. With one entry, a retry receives the same reply
    // again.
    std::vector<ScriptedReply> fetches;
    ScriptedReply refresh;
    // Compared as a prefix, so "{" stands for a successful reply without spelling out the garage
    // view.
    const char* answer_start;
    const char* held_access;
    const char* stored_refresh;
    std::size_t refreshes;
  };
  const std::string doc = garage_text(Json::array());
  const Case cases[] = {
      {"renewed", {{401, "{}"}, {200, doc}}, {200, pair_text("A2", "R2")}, "{", "A2", "R2", 1},
      {"refused renewal", {{401, "{}"}}, {401, "{}"}, "signed_out", "A1", "R1", 1},
      {"odd renewal", {{401, "{}"}}, {200, "{}"}, "Unexpected refresh response", "A1", "R1", 1},
      {"retry refused", {{401, "{}"}}, {200, pair_text("A2", "R2")}, "signed_out", "A2", "R2", 1},
      {"not a refusal",
       {{500, "{}"}},
       {200, pair_text("A2", "R2")},
       "garage http 500",
       "A1",
       "R1",
       0},
  };
  for (const Case& c : cases) {
    // A new server per case keeps the request log and the scripted replies of one case out of the
    // next.
    FakeServer fake;
    app.server.accounts_base = fake.base();
    for (const ScriptedReply& fetch : c.fetches) fake.script("GET", kGarage, fetch);
    fake.script("POST", kRefresh, c.refresh);
    // Signing in again for each case puts back A1 and R1, which the "renewed" and "retry refused"
    // cases replace.
    sign_in_as("A1", "R1");
    CommandReply reply = call("garage_pull");
    EXPECT_TRUE(reply.text.starts_with(c.answer_start)) << c.name << ": " << reply.text;
    EXPECT_EQ(held_pair()->access_token, c.held_access) << c.name;
    EXPECT_EQ(stored(), c.stored_refresh) << c.name;
    std::size_t refreshes = 0;
    // The authorization headers of the Garage fetches in the order they arrived; refresh requests
    // are counted apart.
    std::vector<std::string> bearers;
    for (const auto& request : fake.requests()) {
      if (request.path == kRefresh) {
        ++refreshes;
        EXPECT_EQ(request.body, R"({"refresh_token":"R1"})");
      } else {
        bearers.push_back(request.header("authorization"));
      }
    }
    EXPECT_EQ(refreshes, c.refreshes) << c.name;
    EXPECT_EQ(bearers.front(), "Bearer A1") << c.name;
    // Holds for the "renewed" case alone, where the second fetch must carry the token from the
    // refresh and not the refused one.
    if (refreshes == 1 && c.fetches.size() > 1) {
      EXPECT_EQ(bearers.back(), "Bearer A2");
    }
  }
}

// A renewal that finishes after the rider signed out must not bring the session back, neither in
// memory nor in the store.
TEST_F(ServerCommands, ASignOutDuringARenewalWins) {
  server.script("GET", kGarage, {401, "{}"});
  ScriptedReply held{200, pair_text("A2", "R2")};
  // Keeps the refresh reply back long enough for the sign-out to finish while the renewal is still
  // under way.
  held.head_delay = 800ms;
  server.script("POST", kRefresh, held);
  sign_in_as("A1", "R1");

  std::optional<CommandReply> answer;
  // Dispatched directly, because call() would run the queue until the answer came and leave no
  // moment to sign out in between.
  dispatch_command(app, "garage_pull", Json::object(), [&](CommandReply r) { answer = r; });
  ASSERT_TRUE(server.wait_for_requests(2));  // the renewal is on its way
  EXPECT_EQ(call("sign_out").text, "null");
  drain_until([&] { return answer.has_value(); });
  EXPECT_EQ(answer->text, "signed_out");
  EXPECT_FALSE(held_pair());
  EXPECT_FALSE(stored());
  // The two are the refused fetch and the refresh; a third would be a retry made for a session
  // that is gone.
  EXPECT_EQ(server.requests().size(), 2u);  // no retry
}

// When the refresh reply arrives, the session it was asked for is no longer the current one. A2
// and R2 are dropped, and the retry goes out with B1, the token of the session now held.
TEST_F(ServerCommands, ASessionReplacedDuringARenewalIsKeptAndUsed) {
  server.script("GET", kGarage, {401, "{}"});
  server.script("GET", kGarage, {200, garage_text(Json::array())});
  ScriptedReply held{200, pair_text("A2", "R2")};
  held.head_delay = 800ms;
  server.script("POST", kRefresh, held);
  sign_in_as("A1", "R1");

  std::optional<CommandReply> answer;
  dispatch_command(app, "garage_pull", Json::object(), [&](CommandReply r) { answer = r; });
  ASSERT_TRUE(server.wait_for_requests(2));
  // Must come after the refresh request has reached the server and before its delayed reply,
  // otherwise no replacement during a renewal takes place.
  sign_in_as("B1", "S1");  // another sign-in meanwhile
  drain_until([&] { return answer.has_value(); });
  EXPECT_TRUE(answer->ok()) << answer->text;
  EXPECT_EQ(held_pair()->access_token, "B1");
  EXPECT_EQ(stored(), "S1");
  EXPECT_EQ(server.requests().back().header("authorization"), "Bearer B1");
}

TEST_F(ServerCommands, SignedOutGarageCommandsSendNothingAndChangeNothing) {
  Json before = state()["garage"];
  EXPECT_EQ(call("garage_pull").text, "signed_out");
  // This bike has the make and model that a create needs, so the refusal comes from the missing
  // session and not from the body.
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

// The new bike's id is made on this side, so the scripted reply must already contain it. Pinning
// the clock lets the check work out the same id from the same milliseconds and process id.
TEST_F(ServerCommands, CreateMakesPicksAndReportsTheNewBike) {
  sign_in_as("A1", "R1");
  const std::int64_t now_ms = 1'700'000'000'123;
  platform.pin_clock(std::chrono::system_clock::time_point(std::chrono::milliseconds(now_ms)));
  const std::string id =
      new_local_bike_id(now_ms, garage_create_salt(now_ms, static_cast<std::uint32_t>(::getpid())));
  // No GET is scripted: the create goes straight to a PUT, which is why its body is found in the
  // first recorded request. The new bike stands second here, so it has to be found by id and not
  // by position.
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
  // The pinned milliseconds also stamp the document, the same value the id was made from.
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
  // Reads the list back from the engine, since the failed create's reply carries the sentence and
  // no garage.
  Json garage =
      parse_json(call("engine", {{"cmd", "garage.remote_list"}, {"args", Json::object()}}).text)
          .value();
  ASSERT_EQ(garage["bikes"].size(), 1u);
  EXPECT_EQ(garage["bikes"][0]["id"], "b9");

  // A clock before 1970 counts as 0.
  platform.pin_clock(std::chrono::system_clock::time_point(std::chrono::seconds(-5)));
  // The first server's log already holds a PUT, so a new one makes this create's request number 0.
  FakeServer other;
  app.server.accounts_base = other.base();
  other.script("PUT", kGarage, {409, R"({"message":"No"})"});
  EXPECT_EQ(call("garage_create", {{"bike", {{"make", "H"}, {"model", "X"}}}}).text,
            "garage http 409: No");
  Json sent = parse_json(other.requests()[0].body).value();
  // The time is part of the id, so five seconds before 1970 shows as gl-0- and not as a negative
  // number.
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
  // The pull gives the engine a list to pick from; without it b1 could not be picked in the next
  // step.
  ASSERT_TRUE(call("garage_pull").ok());
  ASSERT_TRUE(call("engine", {{"cmd", "garage.pick"}, {"args", {{"id", "b1"}}}}).ok());

  CommandReply picked = call("garage_edit", {{"id", "b1"}, {"edits", {{"front", 15}}}});
  ASSERT_TRUE(picked.ok()) << picked.text;
  Json answer = parse_json(picked.text).value();
  EXPECT_EQ(answer["edited"], "b1");
  EXPECT_TRUE(answer.contains("mapping"));
  // Requests 0 and 1 are the GETs of the pull and of the edit, which fetches a current list before
  // writing. Request 2 is the edit's PUT, and it carries the edited bike alone although the Garage
  // holds two.
  Json sent = parse_json(server.requests()[2].body).value();
  ASSERT_EQ(sent["bikes"].size(), 1u);
  EXPECT_EQ(sent["bikes"][0]["front"], 15.0);
  EXPECT_EQ(sent["bikes"][0]["id"], "b1");

  // b2 is not the picked bike, so its edit leaves the mapping out. The scripted PUT reply serves
  // again and still has b2's rear at 44, so the id is checked here and not the new value.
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
  // Edits that are not an object are refused before the fetch, so the request count stays at the
  // one GET of the edit above.
  EXPECT_EQ(call("garage_edit", {{"id", "b1"}, {"edits", 5}}).text.find("invalid type"), 0u);
  std::size_t requests = server.requests().size();
  EXPECT_EQ(requests, 1u);  // the refused edits sent nothing
}

// garage_sync against the fake server: its answer, the requests it made, the
// last push record and the local garage file written after it.
TEST_F(ServerCommands, SyncPushesThisPcsBikesAndWritesTheLocalGarageFile) {
  // Pinned so that the "at" of the sync record can be compared exactly.
  const std::int64_t now_ms = 1'700'000'000'000;
  platform.pin_clock(std::chrono::system_clock::time_point(std::chrono::milliseconds(now_ms)));
  Json edited_b1 = bike("b1");
  // The server's b1 after the push, with the same name that the pending edit below asks for.
  edited_b1["name"] = "Track";
  Json made_here = bike("gl-1");
  Json too_big = bike("gl-big");
  // Extra data of this size is over what a bike may carry, so the sync holds the bike back and
  // still sends the others.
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
    // Null where the error text is not spelled out in the table; the record is then compared with
    // the reply itself.
    Json last_sync;
    bool pending_left;
    std::size_t local_left;
  };
  const std::string b1_only = garage_text(Json::array({bike("b1")}));
  // In "pushed" the PUT carries b1 for its pending name and gl-1 as a local bike, so sent is 2 and
  // both waiting lists end empty. In "held back" gl-1 goes out and gl-big stays local, and the
  // command answers with an error although its PUT succeeded. In "write refused" the 503 leaves
  // the edit and the local bike waiting for another sync.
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
      // The engine's lock guards its state while the check replaces it, and the block ends before
      // a command is invoked that may need the same lock.
      Engine& engine = states.get<Engine>();
      std::lock_guard<std::mutex> hold(engine.lock);
      // Clears the fetched list, local bikes and pending edits that the case before left behind.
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
    // A failed reply is a plain sentence and not JSON, so the count is read from successful
    // replies alone.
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
    // However many bikes wait, they travel in a single PUT, and with nothing to send there is
    // none.
    EXPECT_EQ(puts, c.sent.empty() ? 0u : 1u) << c.name;
    EXPECT_EQ(sent, c.sent) << c.name;
    if (!c.signed_in) {
      EXPECT_TRUE(fake.requests().empty()) << c.name;
    }

    const std::filesystem::path path =
        platform.application_data_folder().value() / "garage-local.json";
    // The file is expected after failed syncs too, the signed-out one included, because the
    // failure is recorded there.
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
    // Removed so that a case that writes no file cannot pass on the file of the case before.
    std::filesystem::remove(path);
  }
}

// Twenty Garage commands wait on a server that holds each reply two
// seconds; the engine answers "state" meanwhile. The bound is generous (the
// point is that nothing waits for the server); the time is printed.
TEST_F(ServerCommands, StateAnswersWhileGarageCommandsWaitOnASlowServer) {
  sign_in_as("A1", "R1");
  ScriptedReply slow{200, garage_text(Json::array({bike("b1")}))};
  slow.head_delay = 2s;
  server.script("GET", kGarage, slow);
  server.script("PUT", kGarage, slow);
  // Raised by the reply callbacks, which run when the main-thread queue is drained. They hold a
  // reference to this local, so the check drains the queue until the count is 20 before it
  // returns.
  int answered = 0;
  for (int i = 0; i < 20; ++i) {
    // The twenty split into 7 pulls, 7 syncs and 6 creates, so GET and PUT requests wait side by
    // side.
    if (i % 3 == 0) {
      dispatch_command(app, "garage_pull", Json::object(), [&](CommandReply) { ++answered; });
    } else if (i % 3 == 1) {
      dispatch_command(app, "garage_sync", Json::object(), [&](CommandReply) { ++answered; });
    } else {
      dispatch_command(app, "garage_create", {{"bike", {{"make", "H"}, {"model", "X"}}}},
                       [&](CommandReply) { ++answered; });
    }
  }
  // Twenty requests at the server with no reply out yet mean that each command is waiting when the
  // clock starts.
  ASSERT_TRUE(server.wait_for_requests(20));
  auto started = std::chrono::steady_clock::now();
  Json snapshot = state();
  auto took = std::chrono::steady_clock::now() - started;
  std::printf("state took %.1f ms with 20 Garage commands waiting\n",
              std::chrono::duration<double, std::milli>(took).count());
  EXPECT_LT(took, 1000ms);
  // state() has just run the queue, so a finished command would have been counted; zero shows the
  // snapshot was taken while they were still waiting.
  EXPECT_EQ(answered, 0);
  drain_until([&] { return answered == 20; });
}

}  // namespace
}  // namespace gearloom
