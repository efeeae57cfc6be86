// Changes made through the Garage operations while a push's write waits on
// the server, the push split around its write as the sync runs it: what
// follows a bike of this PC to the server's copy (its changes since the
// copy the write sent), what stays with the bike here, and that a bike
// stays marked until an answer shows whether the server holds it, a lost
// answer to its write included.
#include <gtest/gtest.h>

#include <string>

#include "engine/garage/garage_response.h"
#include "engine/garage/local_push.h"
#include "engine/garage/pending_edits.h"
#include "tests/engine/engine_fixture.h"

namespace gearloom {
namespace {

constexpr std::int64_t kNow = 1'700'000'000'000;

Json response(Json bikes) {
  return {{"schema", "corvantis-garage-v1"}, {"bikes", std::move(bikes)}};
}

const Json kServerBike = {{"id", "b1"}, {"make", "Honda"}, {"updatedAt", 5000}};
const Json kMix = {{"components", {{{"id", "e85"}, {"amount", 1}}}},
                   {"result", {{"afr", 9.8}, {"ethVolPct", 85}}}};

class GarageSending : public testing::EngineTest {
 protected:
  GarageSending() {
    ok("garage.remote_ingest", {{"garage", response(Json::array({kServerBike}))}});
    state.garage.local = {
        {{"id", "gl-1"}, {"make", "Suzuki"}, {"model", "GSX-R750"}, {"updatedAt", 70}}};
  }

  // A push begun on the server's Garage (b1 only); its write carries gl-1.
  gearloom::LocalPush begin() {
    gearloom::LocalPush push =
        begin_local_push(state.garage, kNow, response(Json::array({kServerBike})));
    EXPECT_FALSE(push.done);
    return push;
  }

  // The server's answer when it keeps everything the write carried.
  static Json kept(const gearloom::LocalPush& push) {
    Json bikes = Json::array({kServerBike});
    for (const Json& bike : push.body["bikes"]) {
      if (bike["id"] != "b1") bikes.push_back(bike);
    }
    return response(bikes);
  }

  Result<Json> finish(const gearloom::LocalPush& push, Result<Json> answer) {
    return finish_local_push(state.garage, kNow, push, std::move(answer));
  }

  void rename(const std::string& id) {
    ok("garage.spec_set", {{"id", id},
                           {"edits", {{{"ns", "bike"}, {"key", "name"}, {"value", "Changed"}}}},
                           {"now_ms", kNow + 5}});
  }

  Json values(const std::string& id) { return ok("garage.spec_get", {{"id", id}})["values"]; }
  Json unsynced() { return ok("garage.remote_list")["unsynced"]; }
};

// The server takes the bike: the changes lie over its copy as pending
// edits, and the merged bike reads as the bike here did.
TEST_F(GarageSending, ChangesOfABikeOnItsWayFollowItToTheServersCopy) {
  const gearloom::LocalPush push = begin();
  rename("gl-1");
  ok("garage.fuelmix_save", {{"id", "gl-1"}, {"mix", kMix}});
  const Json here = values("gl-1");
  EXPECT_EQ(here["bike:name"], "Changed");
  EXPECT_TRUE(state.garage.pending.empty());  // the bike here holds them meanwhile

  ASSERT_TRUE(finish(push, kept(push)));
  EXPECT_TRUE(state.garage.local.empty());
  ASSERT_EQ(state.garage.pending.count("gl-1"), 1u);
  EXPECT_EQ(state.garage.pending.at("gl-1").size(), 2u);
  EXPECT_EQ(values("gl-1"), here);
  EXPECT_EQ(unsynced(), 2);
  EXPECT_TRUE(state.garage.sending.empty());
}

// The server does not show the bike: it stays here with its changes, and
// its mark stays until an answer settles whether the server holds it.
TEST_F(GarageSending, ABikeTheServerDidNotTakeKeepsItsChangesHere) {
  struct Case {
    const char* name;
    Result<Json> answer;
    const char* error;
    bool marked;  // no answer settled it
  };
  const Case cases[] = {
      {"write failed", make_error("timeout"), "timeout", true},
      {"bike not kept", response(Json::array({kServerBike})),
       "The Garage didn't keep every bike from this PC", false},
      {"answer refused", Json::object(), "Not a corvantis-garage-v1 response", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state.garage.local = {{{"id", "gl-1"}, {"make", "Suzuki"}, {"updatedAt", 70}}};
    state.garage.pending.clear();
    const gearloom::LocalPush push = begin();
    rename("gl-1");
    EXPECT_EQ(finish(push, c.answer).error(), c.error);
    ASSERT_EQ(state.garage.local.size(), 1u);
    EXPECT_EQ(state.garage.local[0]["name"], "Changed");
    EXPECT_TRUE(state.garage.pending.empty());
    EXPECT_EQ(unsynced(), 1);
    EXPECT_EQ(state.garage.sending.count("gl-1"), c.marked ? 1u : 0u);
    state.garage.sending.clear();
  }
}

// The write's answer was lost, though the server may have stored the bike:
// changes made then and after stay with the bike here, and the next answer
// taken in settles them: over the server's copy when it holds the bike,
// with the bike here when it does not.
TEST_F(GarageSending, AfterALostAnswerTheNextAnswerSettlesTheChanges) {
  for (const bool stored : {true, false}) {
    SCOPED_TRACE(stored ? "the server stored the bike" : "the server has no such bike");
    state.garage.local = {
        {{"id", "gl-1"}, {"make", "Suzuki"}, {"model", "GSX-R750"}, {"updatedAt", 70}}};
    state.garage.pending.clear();
    const gearloom::LocalPush push = begin();
    rename("gl-1");
    EXPECT_EQ(finish(push, make_error("network")).error(), "network");
    ok("garage.fuelmix_save", {{"id", "gl-1"}, {"mix", kMix}});
    const Json here = values("gl-1");
    EXPECT_EQ(here["bike:name"], "Changed");
    ASSERT_EQ(state.garage.sending.count("gl-1"), 1u);
    EXPECT_EQ(state.garage.sending.at("gl-1").sent, push.body["bikes"].back());  // as sent
    EXPECT_EQ(unsynced(), 1);

    ASSERT_TRUE(ingest_garage_response(state.garage,
                                       stored ? kept(push) : response(Json::array({kServerBike}))));
    EXPECT_EQ(values("gl-1"), here);
    EXPECT_TRUE(state.garage.sending.empty());
    EXPECT_EQ(state.garage.local.size(), stored ? 0u : 1u);
    EXPECT_EQ(state.garage.pending.count("gl-1"), stored ? 1u : 0u);
    EXPECT_EQ(unsynced(), stored ? 2 : 1);
  }
}

// Removed here while the write carried it: once the server has it, the
// removal waits over its copy, which is no longer listed, and the next
// push sends it marked deleted; had the server not taken it, it is gone.
TEST_F(GarageSending, ABikeRemovedOnItsWayIsRemovedFromTheServerNext) {
  const gearloom::LocalPush push = begin();
  ok("garage.local_delete", {{"id", "gl-1"}});
  ASSERT_TRUE(finish(push, kept(push)));
  EXPECT_EQ(ok("garage.remote_list")["bikes"].size(), 1u);
  EXPECT_EQ(error("garage.spec_get", {{"id", "gl-1"}}),
            "That bike isn't in your Garage or on this PC");
  EXPECT_EQ(unsynced(), 1);

  const gearloom::LocalPush next = begin_local_push(state.garage, kNow + 10, kept(push));
  ASSERT_FALSE(next.done);
  ASSERT_EQ(next.body["bikes"].size(), 1u);
  EXPECT_EQ(next.body["bikes"][0]["id"], "gl-1");
  EXPECT_EQ(next.body["bikes"][0]["deleted"], true);
  Json kept_deleted = kept(push);
  kept_deleted["bikes"][1] = next.body["bikes"][0];
  ASSERT_TRUE(finish_local_push(state.garage, kNow + 10, next, kept_deleted));
  EXPECT_TRUE(state.garage.pending.empty());
  EXPECT_EQ(unsynced(), 0);

  state.garage.local = {{{"id", "gl-2"}}};
  const gearloom::LocalPush failing = begin();
  ok("garage.local_delete", {{"id", "gl-2"}});
  EXPECT_EQ(finish(failing, make_error("network")).error(), "network");
  EXPECT_TRUE(removes_bike(state.garage.pending.at("gl-2")));
  EXPECT_EQ(unsynced(), 1);  // the removal waits for an answer
  ASSERT_TRUE(ingest_garage_response(state.garage, response(Json::array({kServerBike}))));
  EXPECT_TRUE(state.garage.sending.empty());  // the server never had it
  EXPECT_EQ(unsynced(), 0);
  // The next push's read settles the removal unsent.
  const gearloom::LocalPush settling =
      begin_local_push(state.garage, kNow + 20, response(Json::array({kServerBike})));
  ASSERT_TRUE(settling.done);
  EXPECT_EQ(settling.done->value()["sent"], 0);
  EXPECT_TRUE(state.garage.pending.empty());
}

// A record whose bike another program carried to the server and took out
// of this PC's bikes (the garage file's merge) stands for no removal: the
// answer that holds the bike settles it, and nothing is sent. A bike the
// rider removed is removed.
TEST_F(GarageSending, ARecordWhoseBikeIsNoLongerHereIsNoRemoval) {
  for (const bool removed : {false, true}) {
    SCOPED_TRACE(removed ? "removed here" : "carried elsewhere");
    state.garage.local = {{{"id", "gl-1"}, {"make", "Suzuki"}, {"updatedAt", 70}}};
    state.garage.pending.clear();
    const gearloom::LocalPush push = begin();
    if (removed) {
      ok("garage.local_delete", {{"id", "gl-1"}});
    } else {
      state.garage.local.clear();
    }
    ASSERT_TRUE(finish(push, kept(push)));
    EXPECT_TRUE(state.garage.sending.empty());
    EXPECT_EQ(unsynced(), removed ? 1 : 0);
    EXPECT_EQ(ok("garage.remote_list")["bikes"].size(), removed ? 1u : 2u);
    const gearloom::LocalPush next = begin_local_push(state.garage, kNow + 10, kept(push));
    if (removed) {
      ASSERT_FALSE(next.done);
      EXPECT_EQ(next.body["bikes"][0]["deleted"], true);
    } else {
      ASSERT_TRUE(next.done);
      EXPECT_EQ(next.done->value()["sent"], 0);
    }
  }
}

// Another server answer that already holds the bike (a pull taken in while
// the write waits) takes the changes along, once; the write's answer then
// adds nothing twice.
TEST_F(GarageSending, AnAnswerTakenInMeanwhileTakesTheChangesAlong) {
  const gearloom::LocalPush push = begin();
  rename("gl-1");
  ASSERT_TRUE(ingest_garage_response(state.garage, kept(push)));
  EXPECT_EQ(state.garage.pending.at("gl-1").size(), 1u);
  EXPECT_EQ(values("gl-1")["bike:name"], "Changed");
  ASSERT_TRUE(finish(push, kept(push)));
  EXPECT_EQ(state.garage.pending.at("gl-1").size(), 1u);
  EXPECT_EQ(unsynced(), 1);
}

// Two writes carry the bike: its changes wait for the last of them.
TEST_F(GarageSending, ChangesWaitForTheLastWriteCarryingTheBike) {
  const gearloom::LocalPush first = begin();
  const gearloom::LocalPush second = begin();
  rename("gl-1");
  EXPECT_EQ(finish(first, make_error("timeout")).error(), "timeout");
  EXPECT_EQ(state.garage.sending.count("gl-1"), 1u);
  ASSERT_TRUE(finish(second, kept(second)));
  EXPECT_EQ(values("gl-1")["bike:name"], "Changed");
  EXPECT_EQ(unsynced(), 1);
  EXPECT_TRUE(state.garage.sending.empty());
}

}  // namespace
}  // namespace gearloom
