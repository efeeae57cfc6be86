// The Garage is the signed-in account's from the sign-in on, through the
// real e-mail sign-in and Garage commands against a loopback accounts
// server that keeps a Garage per rider: after Dana's session ends (its
// renewal refused, or Sign out) and Eli signs in, nothing of Dana's is
// listed or counted as Eli's, what Eli makes before his first pull is his,
// and an answer for Dana that comes in behind Eli's sign-in leaves Eli's
// Garage as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/shell/accounts_server.h"

namespace gearloom {
namespace {

using testing::ReplyGate;
using testing::ScriptedReply;

constexpr std::int64_t kSignInNow = 1'700'000'000'000;

// The accounts server of the riders Dana (id 7) and Eli (id 8). The
// Garage reads answer as the test queues them: the fake answers scripted
// replies in order and repeats the last, so a test queues every read it
// makes before the first.
class Riders : public AccountsServer {
 public:
  explicit Riders(testing::FakeServer& server)
      : AccountsServer(server, {{"dana@shop", "Dana", R"({"display_name":"Dana","id":7})"},
                                {"eli@shop", "Eli", R"({"display_name":"Eli","id":8})"}}),
        server_(server) {
    server.script("PUT", kGarage, write_reply());
  }

  // A Garage read that answers the rider's Garage, after the gate when one
  // is given.
  void then_read(std::shared_ptr<ReplyGate> gate = nullptr) {
    server_.script("GET", kGarage, read_reply(std::move(gate)));
  }
  // A Garage read that answers the status.
  void then_fail(int status, std::shared_ptr<ReplyGate> gate = nullptr) {
    ScriptedReply r{status, R"({"code":"nope"})"};
    r.gate = std::move(gate);
    server_.script("GET", kGarage, std::move(r));
  }

 private:
  testing::FakeServer& server_;
};

class SignedInGarage : public ServerCommands {
 protected:
  SignedInGarage() : riders(server) {
    platform.pin_clock(
        std::chrono::system_clock::time_point(std::chrono::milliseconds(kSignInNow)));
    riders.set_bikes("Dana", Json::array({bike("d1")}));
  }

  void sign_in(const std::string& email) {
    const CommandReply reply = call("sign_in", {{"email", email}, {"password", "pw"}});
    ASSERT_TRUE(reply.ok()) << reply.text;
  }

  // Dana signs in, pulls her Garage and renames her bike d1 here.
  void dana_pulls_and_renames(const std::string& name) {
    sign_in("dana@shop");
    const CommandReply pulled = call("garage_pull");
    ASSERT_TRUE(pulled.ok()) << pulled.text;
    rename("d1", name);
  }

  void rename(const std::string& id, const std::string& name) {
    engine_op("garage.spec_set", {{"id", id},
                                  {"edits", {{{"ns", "bike"}, {"key", "name"}, {"value", name}}}},
                                  {"now_ms", kSignInNow}});
  }

  // The ids the Garage list shows.
  Json listed_ids() {
    const Json list = engine_op("garage.remote_list");
    Json ids = Json::array();
    for (const Json& entry : list["bikes"]) ids.push_back(entry["id"]);
    return ids;
  }

  Riders riders;
};

TEST_F(SignedInGarage, WhatTheNextRiderMakesBeforeHisFirstPullIsHis) {
  struct Road {
    const char* name;
    int dana_read;  // what Dana's last sync's read answers
    bool sign_out;  // then the Sign out button
  };
  // A refused renewal signs Dana out by itself; a 503 leaves her signed in.
  const Road roads[] = {{"a refused renewal", 401, false}, {"Sign out", 503, true}};
  for (const Road& road : roads) {
    riders.then_read();  // Dana's pull
    riders.then_fail(road.dana_read);
    riders.then_read();  // Eli's sync
    riders.then_read();  // Dana's sync
  }
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    set_garage(Json::array(), {});
    riders.set_bikes("Dana", Json::array({bike("d1")}));
    riders.set_bikes("Eli", Json::array());
    dana_pulls_and_renames(std::string("Dana's, before ") + road.name);
    EXPECT_FALSE(call("garage_sync").ok());
    if (road.sign_out) {
      EXPECT_TRUE(call("sign_out").ok());
    }
    ASSERT_FALSE(held_pair().has_value());
    ASSERT_EQ(state()["garage_sync_failed"], true);

    // Eli signs in: from here nothing of Dana's is his.
    sign_in("eli@shop");
    Json eli = state();  // not const: a missing member reads as null
    EXPECT_EQ(eli["garage_synced"], false);
    EXPECT_EQ(eli["garage_sync_failed"], false);
    EXPECT_EQ(eli["garage_unsynced"], 0);
    EXPECT_EQ(eli["garage_waiting"], Json::parse(R"([{"changes":1,"name":"Dana"}])"));
    EXPECT_EQ(listed_ids(), Json::array());
    EXPECT_TRUE(engine_op("garage.remote_list")["last_sync"].is_null());

    // His bike made before his first pull, and an edit typed on Dana's d1
    // as a page drawn before the sign-in would send it.
    const std::string made = engine_op("garage.local_new", {{"make", "Suzuki"},
                                                            {"model", "GSX-R750"},
                                                            {"now_ms", kSignInNow},
                                                            {"salt", 11}})["created"]
                                 .get<std::string>();
    const CommandReply typed =
        call("engine", {{"cmd", "garage.spec_set"},
                        {"args",
                         {{"id", "d1"},
                          {"edits", {{{"ns", "bike"}, {"key", "name"}, {"value", "Eli's"}}}},
                          {"now_ms", kSignInNow}}}});
    EXPECT_EQ(typed.text, "That bike isn't in your Garage or on this PC");
    EXPECT_EQ(state()["garage_unsynced"], 1);

    const CommandReply synced = call("garage_sync");
    ASSERT_TRUE(synced.ok()) << synced.text;
    EXPECT_EQ(parse_json(synced.text).value()["sent"], 1);
    EXPECT_EQ(riders.bikes("Eli").size(), 1u);
    EXPECT_FALSE(held(riders.bikes("Eli"), made).is_null()) << riders.bikes("Eli");

    // Dana again: her rename reaches her Garage, and nothing of Eli's does.
    EXPECT_TRUE(call("sign_out").ok());
    sign_in("dana@shop");
    const CommandReply dana_sync = call("garage_sync");
    ASSERT_TRUE(dana_sync.ok()) << dana_sync.text;
    const Json dana_bikes = riders.bikes("Dana");
    EXPECT_EQ(dana_bikes.size(), 1u) << dana_bikes;
    EXPECT_EQ(held(dana_bikes, "d1")["name"], std::string("Dana's, before ") + road.name);
    const Json dana = state();
    EXPECT_EQ(dana["garage_unsynced"], 0);
    EXPECT_FALSE(dana.contains("garage_waiting")) << dana;
    EXPECT_TRUE(call("sign_out").ok());
  }
}

TEST_F(SignedInGarage, TheSameRiderAgainKeepsEverything) {
  riders.then_read();
  dana_pulls_and_renames("Dana's");
  EXPECT_TRUE(call("sign_out").ok());
  sign_in("dana@shop");
  const Json dana = state();
  EXPECT_EQ(dana["garage_synced"], true);
  EXPECT_EQ(dana["garage_unsynced"], 1);
  EXPECT_FALSE(dana.contains("garage_waiting")) << dana;
  EXPECT_EQ(listed_ids(), Json::array({"d1"}));
}

// Dana's sync waits on a slow read; she signs out, Eli signs in and pulls;
// then Dana's read answers. Her sync's outcome is not taken in, and Eli's
// Garage carries nothing of it.
TEST_F(SignedInGarage, ALateAnswerForTheRiderBeforeLeavesTheNextRidersGarageAsItWas) {
  struct Late {
    const char* name;
    int status;          // 200: Dana's Garage
    const char* answer;  // what Dana's sync answers
  };
  const Late lates[] = {{"her Garage", 200, "signed_out"}, {"a failure", 503, "garage http 503"}};
  std::vector<std::shared_ptr<ReplyGate>> gates;
  for (const Late& late : lates) {
    gates.push_back(std::make_shared<ReplyGate>());
    if (late.status == 200) {
      riders.then_read(gates.back());
    } else {
      riders.then_fail(late.status, gates.back());
    }
    riders.then_read();  // Eli's pull
  }
  for (std::size_t i = 0; i < std::size(lates); ++i) {
    const Late& late = lates[i];
    SCOPED_TRACE(late.name);
    set_garage(Json::array(), {});
    sign_in("dana@shop");
    const std::size_t seen = server.requests().size();
    std::optional<CommandReply> dana_sync;
    dispatch_command(app, "garage_sync", Json::object(), [&](CommandReply r) { dana_sync = r; });
    ASSERT_TRUE(server.wait_for_requests(seen + 1));  // her read waits at the gate

    EXPECT_TRUE(call("sign_out").ok());
    sign_in("eli@shop");
    const CommandReply pulled = call("garage_pull");
    ASSERT_TRUE(pulled.ok()) << pulled.text;
    gates[i]->open();
    drain_until([&] { return dana_sync.has_value(); });
    EXPECT_EQ(dana_sync->text, late.answer);

    Json eli = state();  // not const: a missing member reads as null
    EXPECT_EQ(eli["garage_sync_failed"], false);
    EXPECT_EQ(eli["garage_synced"], true);
    EXPECT_TRUE(engine_op("garage.remote_list")["last_sync"].is_null());
    const CommandReply saved = call("garage_local_save");
    ASSERT_TRUE(saved.ok()) << saved.text;
    Json file =
        parse_json(read_file(platform.application_data_folder().value() / "garage-local.json"))
            .value();
    EXPECT_EQ(file["account"]["id"], "id:8");
    EXPECT_TRUE(file["last_sync"].is_null()) << file;
    EXPECT_TRUE(call("sign_out").ok());
  }
}

}  // namespace
}  // namespace gearloom
