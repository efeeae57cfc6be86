// The push of this PC's bikes against a fake server: what is read and
// written, the body's order and stamps, the bike limit, and what each
// outcome leaves in the Garage. Bikes that cannot be sent are held back
// while the rest still goes.
#include "engine/garage/local_push.h"

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/garage/garage_list.h"
#include "engine/garage/pending_edits.h"

namespace gearloom {
namespace {

constexpr std::int64_t kPushNow = 1'700'000'000'000;

Json response(Json bikes) {
  return {{"schema", "corvantis-garage-v1"}, {"bikes", std::move(bikes)}};
}

// The server: answers reads with `garage`, and by default keeps every bike
// written (replacing those with the same id). Counts its requests.
struct FakeServer {
  Json garage = response(Json::array());
  std::optional<Result<Json>> read_answer;   // instead of `garage`
  std::optional<Result<Json>> write_answer;  // instead of keeping the body
  int reads = 0;
  std::vector<Json> bodies;

  GarageReadFn read() {
    return [this]() -> Result<Json> {
      ++reads;
      return read_answer ? *read_answer : Result<Json>(garage);
    };
  }

  GarageWriteFn write() {
    return [this](const Json& body) -> Result<Json> {
      bodies.push_back(body);
      if (write_answer) return *write_answer;
      for (const Json& sent : body["bikes"]) {
        bool replaced = false;
        for (Json& bike : garage["bikes"]) {
          if (bike["id"] == sent["id"]) bike = sent, replaced = true;
        }
        if (!replaced) garage["bikes"].push_back(sent);
      }
      return garage;
    };
  }
};

class LocalPush : public ::testing::Test {
 protected:
  GarageState garage;
  FakeServer server;

  Result<Json> push(std::int64_t now = kPushNow) {
    return push_local_bikes(garage, now, server.read(), server.write());
  }

  std::vector<std::string> sent_ids(std::size_t body = 0) {
    std::vector<std::string> ids;
    for (const Json& bike : server.bodies.at(body)["bikes"]) ids.push_back(bike["id"]);
    return ids;
  }
};

TEST_F(LocalPush, NothingToSendMakesTheReadOnly) {
  server.garage = response(Json::array({{{"id", "b1"}}}));
  garage.pending["gone"] = {{"bike", "name", "X"}};
  garage.pending["b1"] = {};
  const Result<Json> answer = push();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer.value()["sent"], 0);
  EXPECT_EQ(answer.value()["garage"]["bikes"][0]["id"], "b1");
  EXPECT_EQ(server.reads, 1);
  EXPECT_TRUE(server.bodies.empty());
  EXPECT_EQ(garage.last_sync, (Json{{"at", kPushNow}, {"ok", true}, {"sent", 0}}));
  EXPECT_EQ(garage.pending.size(), 1u);  // b1's empty list stays
  EXPECT_EQ(garage.pending.count("b1"), 1u);
  EXPECT_TRUE(garage.pulled);
}

// The read shows bikes with changes waiting removed elsewhere: their
// changes settle unsent, whether or not anything else goes, and the answer
// names each bike as the rider last saw it; a removal of a bike already gone
// is done and named nowhere. Later pushes have nothing left of them.
TEST_F(LocalPush, ChangesOfABikeRemovedElsewhereSettleAtTheRead) {
  garage.bikes = std::vector<Json>{
      {{"id", "s1"}, {"make", "Honda"}, {"model", "CBR"}, {"name", "Track"}, {"year", 2009}},
      {{"id", "s2"}, {"make", "KTM"}},
      {{"id", "s3"}}};
  garage.pending["s1"] = {{"bike", "name", "Track B"}};
  garage.pending["s2"] = {{"bike", "deleted", true}};
  garage.pending["s3"] = {{"bike", "redline", 14000}};
  garage.pending["never"] = {{"bike", "redline", 14000}};
  for (const bool other_changes : {false, true}) {
    SCOPED_TRACE(other_changes ? "beside a bike sent" : "nothing else to send");
    GarageState before = garage;
    server = FakeServer{};
    server.garage = response(other_changes ? Json::array({{{"id", "s3"}}}) : Json::array());
    const Result<Json> answer = push();
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer.value()["sent"], other_changes ? 1 : 0);
    Json gone = Json::parse(R"([
        {"id": "never", "make": "", "model": "", "name": null, "year": null},
        {"id": "s1", "make": "Honda", "model": "CBR", "name": "Track B", "year": 2009}])");
    if (!other_changes) {
      gone.push_back(
          Json::parse(R"({"id": "s3", "make": "", "model": "", "name": null, "year": null})"));
    }
    EXPECT_EQ(answer.value()["gone"], gone);
    EXPECT_TRUE(garage.pending.empty());
    EXPECT_EQ(answer.value()["garage"]["unsynced"], 0);
    const Result<Json> again = push();
    ASSERT_TRUE(again) << again.error();
    EXPECT_FALSE(again.value().contains("gone"));
    garage = std::move(before);
  }
}

// Only a read that lists the account's bikes readably can show a bike gone
// from the server. Any other read ends the push as a failed read does:
// nothing is sent, nothing settles, the Garage keeps the bikes it held, and
// the last push record says why.
TEST_F(LocalPush, AReadWithoutAUsableBikeListSettlesNothing) {
  const std::vector<std::pair<const char*, Json>> reads = {
      {"no bikes", Json{{"schema", "corvantis-garage-v1"}}},
      {"bikes null", response(nullptr)},
      {"bikes an object", response(Json{{"s1", {{"id", "s1"}}}})},
      {"only numeric ids", response(Json::array({{{"id", 1}}, {{"id", 2}}}))},
      {"one element without a text id", response(Json::array({{{"id", "s1"}}, "s2"}))},
  };
  for (const auto& [name, read] : reads) {
    SCOPED_TRACE(name);
    garage = GarageState{};
    garage.bikes = std::vector<Json>{{{"id", "s1"}}, {{"id", "s2"}}};
    garage.pulled = true;
    garage.pending["s1"] = {{"bike", "name", "One"}};
    garage.pending["s2"] = {{"bike", "redline", 14000}};
    garage.local = {{{"id", "gl-a-1"}}};
    const GarageState before = garage;
    server = FakeServer{};
    server.read_answer = Result<Json>(read);
    EXPECT_EQ(push().error(), "Unexpected garage response");
    EXPECT_TRUE(server.bodies.empty());
    EXPECT_EQ(garage.pending.at("s1").at(0).value, "One");
    EXPECT_EQ(garage.pending.at("s2").at(0).value, 14000);
    EXPECT_EQ(garage.bikes, before.bikes);
    EXPECT_EQ(garage.local, before.local);
    EXPECT_TRUE(garage.sending.empty());
    EXPECT_EQ(garage.last_sync,
              (Json{{"at", kPushNow}, {"error", "Unexpected garage response"}, {"ok", false}}));
    EXPECT_EQ(list_garage_bikes(garage)["unsynced"], 3);
  }
}

// A write that does not go out (its record could not be written first)
// leaves every change as it was: the records it made leave, one another
// write still carries keeps that write's count, and the last push record
// says why.
TEST_F(LocalPush, AWriteThatDoesNotGoOutLeavesEveryChangeAsItWas) {
  garage.pending["s1"] = {{"bike", "name", "One"}};
  garage.local = {{{"id", "gl-a-1"}, {"name", "L"}}, {{"id", "gl-a-2"}, {"name", "M"}}};
  server.garage = response(Json::array({{{"id", "s1"}}}));
  const gearloom::LocalPush first = begin_local_push(garage, kPushNow, server.read()());
  ASSERT_FALSE(first.done);
  const gearloom::LocalPush second = begin_local_push(garage, kPushNow, server.read()());
  ASSERT_FALSE(second.done);
  ASSERT_EQ(garage.sending.at("gl-a-1").writes, 2u);

  const Result<Json> answer = abandon_local_push(garage, kPushNow + 1, second, "no room");
  EXPECT_EQ(answer.error(), "no room");
  EXPECT_EQ(garage.sending.at("gl-a-1").writes, 1u);
  EXPECT_EQ(garage.last_sync, (Json{{"at", kPushNow + 1}, {"error", "no room"}, {"ok", false}}));
  (void)abandon_local_push(garage, kPushNow + 1, first, "no room");
  EXPECT_TRUE(garage.sending.empty());
  EXPECT_EQ(garage.pending.at("s1").size(), 1u);
  EXPECT_EQ(garage.local.size(), 2u);
  EXPECT_EQ(list_garage_bikes(garage)["unsynced"], 3);
  EXPECT_TRUE(server.bodies.empty());
}

TEST_F(LocalPush, TheBodyListsEditedServerBikesByIdThenThisPcsBikes) {
  server.garage = response(Json::parse(R"([{"id": "b2", "updatedAt": 10},
      {"id": "b1", "updatedAt": 20}, {"id": "b3"}])"));
  garage.pending["b2"] = {{"bike", "name", "Two"}, {"bike", "redline", 14000}};
  garage.pending["b1"] = {{"bike", "name", "One"}};
  garage.pending["b3"] = {};
  garage.pending["gone"] = {{"bike", "name", "X"}};
  garage.pending["gl-2"] = {{"bike", "name", "Later"}};
  const std::int64_t max = std::numeric_limits<std::int64_t>::max();
  garage.local = {{{"id", "gl-2"}, {"updatedAt", 5}},
                  {{"id", "gl-1"}, {"updatedAt", kPushNow + 10}},
                  {{"id", "gl-3"}},
                  {{"id", "gl-4"}, {"updatedAt", 2.5}},
                  {{"id", "gl-5"}, {"updatedAt", "9"}},
                  {{"id", "gl-6"}, {"updatedAt", max}}};
  const Result<Json> answer = push();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer.value()["sent"], 8);
  EXPECT_EQ(answer.value()["removed"], 0);
  ASSERT_EQ(server.bodies.size(), 1u);
  EXPECT_EQ(server.bodies[0].size(), 1u);  // the single member "bikes"
  EXPECT_EQ(sent_ids(),
            (std::vector<std::string>{"b1", "b2", "gl-2", "gl-1", "gl-3", "gl-4", "gl-5", "gl-6"}));
  const Json& bikes = server.bodies[0]["bikes"];
  EXPECT_EQ(bikes[1]["name"], "Two");  // every pending edit of the bike, sent once
  EXPECT_EQ(bikes[1]["redline"], 14000);
  EXPECT_EQ(bikes[1]["updatedAt"], kPushNow);
  std::vector<Json> stamps;
  for (std::size_t i = 2; i < bikes.size(); ++i) stamps.push_back(bikes[i]["updatedAt"]);
  EXPECT_EQ(stamps,
            (std::vector<Json>{kPushNow, kPushNow + 11, kPushNow, kPushNow, kPushNow, max}));

  // Sent and stale lists are cleared; a bike made here keeps its list.
  EXPECT_EQ(garage.pending.size(), 2u);
  EXPECT_TRUE(garage.pending.count("b3") && garage.pending.count("gl-2"));
  EXPECT_TRUE(garage.local.empty());  // the server kept them all
  EXPECT_EQ(garage.bikes.size(), 9u);
  EXPECT_EQ(garage.last_sync, (Json{{"at", kPushNow}, {"ok", true}, {"sent", 8}}));
}

TEST_F(LocalPush, FailedRequestsAndRefusedAnswers) {
  const Json stored = Json::array({{{"id", "old"}}});
  auto reset = [&] {
    garage = GarageState{};
    garage.bikes = stored.get<std::vector<Json>>();
    garage.pending["b1"] = {{"bike", "name", "One"}};
    garage.local = {{{"id", "gl-1"}}};
    garage.last_sync = Json{{"at", 1}, {"ok", true}, {"sent", 0}};
    server = FakeServer{};
    server.garage = response(Json::array({{{"id", "b1"}}}));
  };
  const Json before_sync = {{"at", 1}, {"ok", true}, {"sent", 0}};

  reset();  // the read fails: only the record changes
  server.read_answer = Result<Json>(make_error("signed_out"));
  EXPECT_EQ(push().error(), "signed_out");
  EXPECT_EQ(garage.last_sync, (Json{{"at", kPushNow}, {"error", "signed_out"}, {"ok", false}}));
  EXPECT_EQ(garage.bikes, stored.get<std::vector<Json>>());
  EXPECT_FALSE(garage.pulled);

  reset();  // the read's answer is refused: nothing changes
  server.read_answer = Result<Json>(Json{{"schema", "x"}});
  EXPECT_EQ(push().error(), "Not a corvantis-garage-v1 response");
  EXPECT_EQ(garage.last_sync, before_sync);
  EXPECT_EQ(garage.bikes, stored.get<std::vector<Json>>());

  reset();  // the write fails: the read is in, every edit stays
  server.write_answer = Result<Json>(make_error("garage http 500: down"));
  EXPECT_EQ(push().error(), "garage http 500: down");
  EXPECT_EQ(garage.last_sync,
            (Json{{"at", kPushNow}, {"error", "garage http 500: down"}, {"ok", false}}));
  EXPECT_EQ(garage.bikes[0]["id"], "b1");
  EXPECT_EQ(garage.pending.at("b1").size(), 1u);
  EXPECT_EQ(garage.local.size(), 1u);

  reset();  // the write's answer is refused: no answer shows the edits held, so they stay
  server.write_answer = Result<Json>(Json("ok"));
  EXPECT_EQ(push().error(), "Not a corvantis-garage-v1 response");
  EXPECT_EQ(garage.last_sync, before_sync);
  EXPECT_EQ(garage.pending.at("b1").size(), 1u);
  EXPECT_EQ(garage.local.size(), 1u);
  EXPECT_EQ(server.reads, 1);
  EXPECT_EQ(server.bodies.size(), 1u);
}

TEST_F(LocalPush, ABikeTheServerDidNotKeepStaysHere) {
  garage.local = {{{"id", "gl-1"}}, {{"id", "gl-2"}}};
  server.write_answer = Result<Json>(response(Json::array({{{"id", "gl-2"}}})));
  EXPECT_EQ(push().error(), "The Garage didn't keep every bike from this PC");
  EXPECT_EQ(garage.last_sync,
            (Json{{"at", kPushNow}, {"error", "The Garage didn't keep 1 bike(s)"}, {"ok", false}}));
  EXPECT_EQ(garage.local, (std::vector<Json>{{{"id", "gl-1"}}}));
  EXPECT_EQ(garage.bikes.size(), 1u);
}

TEST_F(LocalPush, TheLimitCountsTheServersBikesAndThisPcs) {
  Json nineteen = Json::array();
  for (int i = 0; i < 19; ++i) nineteen.push_back({{"id", "b" + std::to_string(i)}});
  server.garage = response(nineteen);
  garage.local = {{{"id", "gl-1"}}, {{"id", "gl-2"}}};
  EXPECT_EQ(push().error(), "The Corvantis Garage holds 20 bikes; remove a bike on this PC first");
  EXPECT_EQ(garage.bikes.size(), 19u);  // the read was taken in
  EXPECT_TRUE(server.bodies.empty());
  EXPECT_FALSE(garage.last_sync);

  nineteen.erase(0);
  server.garage = response(nineteen);
  ASSERT_TRUE(push());
  EXPECT_EQ(sent_ids(), (std::vector<std::string>{"gl-1", "gl-2"}));
  EXPECT_EQ(garage.bikes.size(), 20u);
}

TEST_F(LocalPush, EntriesThatAreNotBikesAreNeverSentNorCounted) {
  Json nineteen = Json::array();
  for (int i = 0; i < 19; ++i) nineteen.push_back({{"id", "b" + std::to_string(i)}});
  server.garage = response(nineteen);
  const std::vector<Json> strays = {Json("x"), {{"name", "no id"}}, {{"id", 5}}};
  garage.local = strays;
  garage.local.insert(garage.local.begin() + 1, Json{{"id", "gl-1"}});
  const Result<Json> answer = push();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(sent_ids(), (std::vector<std::string>{"gl-1"}));
  EXPECT_EQ(garage.local, strays);  // they stay, and no push is failed by them
  EXPECT_EQ(garage.last_sync, (Json{{"at", kPushNow}, {"ok", true}, {"sent", 1}}));
  ASSERT_TRUE(push());
  EXPECT_EQ(server.bodies.size(), 1u);  // a second push has nothing to send
}

TEST_F(LocalPush, ABikeThatCannotBeSentIsHeldBackAndTheRestGoes) {
  server.garage = response(Json::parse(R"([{"id": "b1"}, {"id": "b2", "ext": "text"},
      {"id": "b3"}])"));
  garage.pending["b1"] = {{"bike", "redline", 99999}};       // refused by today's schema
  garage.pending["b2"] = {{"loom", "fuelMix", {{"v", 1}}}};  // its "ext" is not an object
  garage.pending["b3"] = {{"bike", "name", "Three"}};
  const std::string notes(17000, 'n');
  garage.local = {{{"id", "gl-big"}, {"ext", {{"ravolt", {{"notes", notes}}}}}}, {{"id", "gl-1"}}};
  EXPECT_EQ(push().error(), "Bike b1 was not sent: Redline: 99999 is out of range (3000 to 25000)");
  EXPECT_EQ(sent_ids(), (std::vector<std::string>{"b3", "gl-1"}));
  EXPECT_EQ(garage.last_sync,
            (Json{{"at", kPushNow},
                  {"error", "Bike b1 was not sent: Redline: 99999 is out of range (3000 to 25000)"},
                  {"ok", false}}));
  EXPECT_TRUE(garage.pending.count("b1") && garage.pending.count("b2"));
  EXPECT_FALSE(garage.pending.count("b3"));
  ASSERT_EQ(garage.local.size(), 1u);
  EXPECT_EQ(garage.local[0]["id"], "gl-big");

  // Only held-back bikes left: no write request, and the push still fails.
  garage.pending.erase("b1");
  EXPECT_EQ(push().error(), "Bike b2 was not sent: bad ext");
  EXPECT_EQ(server.bodies.size(), 1u);
  EXPECT_EQ((*garage.last_sync)["error"], "Bike b2 was not sent: bad ext");
  garage.pending.clear();
  const Result<Json> big = push();
  ASSERT_FALSE(big);
  EXPECT_TRUE(big.error().starts_with("Bike gl-big was not sent: This bike's extra data would be "))
      << big.error();

  // A push that fails otherwise reports that failure.
  garage.local.push_back({{"id", "gl-2"}});
  server.write_answer = Result<Json>(make_error("timeout"));
  EXPECT_EQ(push().error(), "timeout");
  EXPECT_EQ((*garage.last_sync)["error"], "timeout");
}

// Split around its write, the push clears only the edits the write carried:
// edits made while it waited stay for the next push, and a list replaced
// meanwhile is left whole.
TEST_F(LocalPush, EditsMadeWhileTheWriteWaitsStayPending) {
  server.garage = response(Json::parse(R"([{"id": "b1"}, {"id": "b2"}])"));
  garage.pending["b1"] = {{"bike", "name", "One"}};
  garage.pending["b2"] = {{"bike", "name", "Two"}};
  const gearloom::LocalPush begun = begin_local_push(garage, kPushNow, server.read()());
  ASSERT_FALSE(begun.done);
  EXPECT_EQ(begun.body["bikes"].size(), 2u);

  garage.pending["b1"].push_back({"bike", "redline", 14000});
  garage.pending["b2"] = {{"bike", "name", "Other"}};
  const Result<Json> answer =
      finish_local_push(garage, kPushNow, begun, server.write()(begun.body));
  ASSERT_TRUE(answer) << answer.error();
  ASSERT_EQ(garage.pending["b1"].size(), 1u);
  EXPECT_EQ(garage.pending["b1"][0].key, "redline");
  ASSERT_EQ(garage.pending["b2"].size(), 1u);
  EXPECT_EQ(garage.pending["b2"][0].value, "Other");
}

// A field set again while the write waited is the rider's newer act, even
// when it holds the value the write sent (changed and changed back): it
// stays for the next push. The edit the write carried goes.
TEST_F(LocalPush, AnEditMadeAgainWithTheValueSentStaysPending) {
  server.garage = response(Json::parse(R"([{"id": "b1"}])"));
  garage.pending["b1"] = {{"bike", "name", "One", 10}, {"bike", "redline", 12000, 20}};
  const gearloom::LocalPush begun = begin_local_push(garage, kPushNow, server.read()());
  ASSERT_FALSE(begun.done);
  garage.pending["b1"] = {{"bike", "name", "One", 10}, {"bike", "redline", 12000, 30}};
  ASSERT_TRUE(finish_local_push(garage, kPushNow, begun, server.write()(begun.body)));
  EXPECT_EQ(garage.pending.at("b1"), (std::vector<Edit>{{"bike", "redline", 12000, 30}}));
  EXPECT_EQ(list_garage_bikes(garage)["unsynced"], 1);
}

// A removal sent leaves `pending` once the answer no longer lists the bike;
// an answer that still lists it leaves the removal for the next push.
// A removal the write carried is settled by its answer: the bike gone, or
// still listed because the server kept it, which the last push record and
// the list then say.
TEST_F(LocalPush, ARemovalLeavesPendingOnceItsWriteIsAnswered) {
  for (const bool server_removes : {true, false}) {
    SCOPED_TRACE(server_removes ? "removed" : "still listed");
    garage = GarageState{};
    server = FakeServer{};
    server.garage = response(Json::array({{{"id", "b1"}}, {{"id", "b2"}}}));
    if (!server_removes) server.write_answer = Result<Json>(server.garage);
    garage.pending["b1"] = {removal_edit()};
    garage.pending["b2"] = {{"bike", "name", "Two"}};
    const Result<Json> answer = push();
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(server.bodies.at(0)["bikes"][0]["deleted"], true);
    // Two bikes carried, one of them a removal: the answer tells them apart.
    EXPECT_EQ(answer.value()["sent"], 2);
    EXPECT_EQ(answer.value()["removed"], 1);
    EXPECT_EQ(garage.pending.count("b1"), 0u);
    EXPECT_EQ(garage.pending.count("b2"), 0u);
    EXPECT_EQ(garage.last_sync->contains("kept"), !server_removes);
    const Json list = list_garage_bikes(garage);
    EXPECT_EQ(list["unsynced"], 0);
    if (!server_removes) {
      EXPECT_EQ((*garage.last_sync)["kept"], Json::array({"b1"}));
      ASSERT_EQ(list["bikes"].size(), 2u);
      EXPECT_EQ(list["bikes"][0]["kept"], true);
      EXPECT_FALSE(list["bikes"][1].contains("kept"));
    }
  }
}

TEST(UnkeptBikeIds, BikesWithATextIdThatNoServerIdEquals) {
  const std::vector<Json> bikes = {{{"id", "a"}}, {{"id", "b"}}, {{"id", 3}},
                                   Json("c"),     {{"id", "c"}}, {{"id", "a"}}};
  const std::vector<std::string> server = {"b", "x"};
  EXPECT_EQ(unkept_bike_ids(bikes, server), (std::vector<std::string>{"a", "c", "a"}));
  EXPECT_EQ(unkept_bike_ids(bikes, std::vector<std::string>{"a", "c"}),
            (std::vector<std::string>{"b"}));
}

}  // namespace
}  // namespace gearloom
