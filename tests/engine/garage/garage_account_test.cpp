// Whose Garage is held: one account's changes set aside when another
// claims the Garage and brought back with its own, the bikes made while
// nobody was signed in, a push whose account left while its write waited,
// and the local garage document's owner members.
#include "engine/garage/garage_account.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/garage/garage_list.h"
#include "engine/garage/garage_response.h"
#include "engine/garage/local_garage.h"

namespace gearloom {
namespace {

Json answer(Json bikes) {
  return Json{{"bikes", std::move(bikes)}, {"schema", "corvantis-garage-v1"}};
}

// The key of a create: its body with the id and stamps blanked.
const std::string kCreate = R"({"active":"","bikes":[{"id":"","model":"N"}],"updatedAt":0})";

Json made_here(const std::string& id) {
  return Json{{"id", id}, {"make", "KTM"}, {"model", "Duke"}};
}

// Rider A's Garage: server bike s1 with an edit, bike L made here, bike M
// on its way (renamed since its write), U made while nobody was signed in,
// and a create whose answer was lost.
GarageState a_garage() {
  GarageState garage;
  claim_garage(garage, "id:1", "Rider A");
  EXPECT_TRUE(ingest_garage_response(garage, answer(Json::array({{{"id", "s1"}}}))));
  garage.pending["s1"] = {{"bike", "name", "edited"}};
  garage.local = {made_here("gl-l-0"), made_here("gl-m-1"), made_here("gl-u-0")};
  garage.sending["gl-m-1"] = SendingBike{0, Json{{"id", "gl-m-1"}, {"name", "sent"}}};
  garage.unclaimed = {"gl-u-0"};
  garage.last_sync = Json{{"at", 5}, {"error", "network"}, {"ok", false}};
  garage.unsettled_creates[kCreate] = {"gl-n-1"};
  return garage;
}

std::vector<std::string> local_ids(const std::vector<Json>& local) {
  std::vector<std::string> ids;
  for (const Json& bike : local) ids.push_back(bike["id"].get<std::string>());
  return ids;
}

TEST(GarageAccount, AnotherAccountsAnswerSetsTheChangesAsideAndTheirOwnerGetsThemBack) {
  GarageState garage = a_garage();
  ASSERT_EQ(count_unsynced(garage), 4u);

  garage.picked = "s1";
  claim_garage(garage, "id:2", "Rider B");
  // A's server Garage went with A, before any answer of B's.
  EXPECT_TRUE(garage.bikes.empty());
  EXPECT_FALSE(garage.pulled);
  EXPECT_FALSE(garage.picked.has_value());
  ASSERT_TRUE(ingest_garage_response(garage, answer(Json::array({{{"id", "b1"}}}))));
  // B holds only the bike made while nobody was signed in.
  EXPECT_EQ(local_ids(garage.local), std::vector<std::string>{"gl-u-0"});
  EXPECT_TRUE(garage.pending.empty());
  EXPECT_TRUE(garage.sending.empty());
  EXPECT_FALSE(garage.last_sync.has_value());
  EXPECT_TRUE(garage.unsettled_creates.empty());
  EXPECT_EQ(count_unsynced(garage), 1u);
  EXPECT_EQ(list_garage_bikes(garage)["waiting"],
            Json::parse(R"([{"changes":3,"name":"Rider A"}])"));
  const WaitingChanges& a = garage.waiting.at("id:1");
  EXPECT_EQ(local_ids(a.local), (std::vector<std::string>{"gl-l-0", "gl-m-1"}));
  EXPECT_EQ(a.pending.at("s1").size(), 1u);
  EXPECT_EQ(a.sending.at("gl-m-1").sent["name"], "sent");
  EXPECT_EQ((*a.last_sync)["error"], "network");
  EXPECT_EQ(a.unsettled_creates.at(kCreate), std::vector<std::string>{"gl-n-1"});

  // B's own change and create, then A again: A's come back, B's wait.
  garage.pending["b1"] = {{"bike", "name", "B's"}};
  unsettled_creates_of(garage, "id:2", "Rider B")[kCreate] = {"gl-n-2"};
  garage.unclaimed.clear();  // U went to B's Garage with B's answer
  claim_garage(garage, "id:1", "Rider A");
  EXPECT_EQ(local_ids(garage.local), (std::vector<std::string>{"gl-l-0", "gl-m-1"}));
  EXPECT_EQ(garage.pending.at("s1")[0].value, "edited");
  EXPECT_EQ(garage.sending.at("gl-m-1").sent["name"], "sent");
  EXPECT_EQ((*garage.last_sync)["error"], "network");
  EXPECT_EQ(garage.unsettled_creates, (UnsettledCreates{{kCreate, {"gl-n-1"}}}));
  EXPECT_EQ(garage.account, "id:1");
  const WaitingChanges& b = garage.waiting.at("id:2");
  EXPECT_EQ(b.name, "Rider B");
  EXPECT_EQ(local_ids(b.local), std::vector<std::string>{"gl-u-0"});
  EXPECT_EQ(b.pending.at("b1").size(), 1u);
  EXPECT_EQ(b.unsettled_creates.at(kCreate), std::vector<std::string>{"gl-n-2"});
  EXPECT_FALSE(garage.waiting.count("id:1"));
  EXPECT_EQ(unsettled_create_ids(garage), (std::vector<std::string>{"gl-n-1", "gl-n-2"}));
}

// A create made while another account's Garage (or nobody's) is held waits
// for its own account and comes back only with that account's answer; one
// whose account has no other change still waits, unseen and uncounted.
TEST(GarageAccount, ACreateWaitsForTheAccountThatMadeIt) {
  for (const std::optional<std::string>& held :
       {std::optional<std::string>("id:2"), std::optional<std::string>()}) {
    SCOPED_TRACE(held ? *held : "nobody's");
    GarageState garage;
    garage.account = held;
    unsettled_creates_of(garage, "id:1", "Rider A")["{}"] = {"gl-a-1"};
    EXPECT_TRUE(garage.unsettled_creates.empty());
    EXPECT_EQ(garage.waiting.at("id:1").name, "Rider A");
    EXPECT_EQ(waiting_view(garage), Json::array());

    claim_garage(garage, "id:3", "Rider C");
    EXPECT_TRUE(garage.unsettled_creates.empty());
    claim_garage(garage, "id:1", "Rider A");
    EXPECT_EQ(garage.unsettled_creates.at("{}"), std::vector<std::string>{"gl-a-1"});
    EXPECT_FALSE(garage.waiting.count("id:1"));
    claim_garage(garage, "id:3", "Rider C");
    EXPECT_EQ(garage.waiting.at("id:1").unsettled_creates.at("{}"),
              std::vector<std::string>{"gl-a-1"});
  }
}

// One account's unsettled creates of the same bike under two ids, held and
// waiting (a file from outside): every join keeps both ids, so that a
// create looks for the bike under each before it sends.
TEST(GarageAccount, JoiningAnAccountsChangesKeepsEveryUnsettledCreate) {
  GarageState garage = a_garage();
  garage.waiting["id:1"].name = "Rider A";
  garage.waiting["id:1"].unsettled_creates[kCreate] = {"gl-n-2", "gl-n-1"};
  claim_garage(garage, "id:1", "Rider A");
  EXPECT_EQ(garage.unsettled_creates.at(kCreate), (std::vector<std::string>{"gl-n-1", "gl-n-2"}));
  EXPECT_FALSE(garage.waiting.count("id:1"));

  garage.waiting["id:1"].unsettled_creates[kCreate] = {"gl-n-3"};
  claim_garage(garage, "id:2", "Rider B");
  EXPECT_EQ(garage.waiting.at("id:1").unsettled_creates.at(kCreate),
            (std::vector<std::string>{"gl-n-3", "gl-n-1", "gl-n-2"}));
  EXPECT_EQ(unsettled_create_ids(garage), (std::vector<std::string>{"gl-n-3", "gl-n-1", "gl-n-2"}));
}

TEST(GarageAccount, NobodysGarageAndTheSameAccountKeepEverything) {
  struct Case {
    const char* name;
    std::optional<std::string> owner;  // whose Garage it was
  };
  for (const Case& c : {Case{"nobody's", std::nullopt}, Case{"the same account's", "id:1"}}) {
    SCOPED_TRACE(c.name);
    GarageState garage = a_garage();
    garage.account = c.owner;
    claim_garage(garage, "id:1", "Rider A, renamed");
    EXPECT_EQ(local_ids(garage.local), (std::vector<std::string>{"gl-l-0", "gl-m-1", "gl-u-0"}));
    EXPECT_EQ(count_unsynced(garage), 4u);
    EXPECT_TRUE(garage.waiting.empty());
    EXPECT_TRUE(garage.unclaimed.empty());  // U is A's now
    EXPECT_EQ(garage.account_name, "Rider A, renamed");
    EXPECT_EQ(garage.bikes.size(), 1u);
    EXPECT_TRUE(garage.pulled);
  }
}

TEST(GarageAccount, ChangesMadeUnderBothJoinWithTheLaterEditOfAFieldKept) {
  GarageState garage = a_garage();
  garage.unclaimed.clear();
  garage.waiting["id:2"].name = "Rider B";
  garage.waiting["id:2"].pending["b1"] = {{"bike", "name", "old"}, {"bike", "year", 2001}};
  garage.waiting["id:2"].local = {made_here("gl-k-0")};
  garage.account.reset();  // nobody's: a file from before owners were kept
  garage.pending["b1"] = {{"bike", "name", "new"}};
  claim_garage(garage, "id:2", "Rider B");
  ASSERT_EQ(garage.pending.at("b1").size(), 2u);
  EXPECT_EQ(garage.pending.at("b1")[0].key, "year");
  EXPECT_EQ(garage.pending.at("b1")[1].value, "new");
  EXPECT_EQ(local_ids(garage.local),
            (std::vector<std::string>{"gl-k-0", "gl-l-0", "gl-m-1", "gl-u-0"}));
}

TEST(GarageAccount, APushWhoseAccountLeftWhileItsWriteWaitedKeepsItsChanges) {
  GarageState garage = a_garage();
  garage.unclaimed.clear();  // A's answer came in: U is A's
  LocalPush push = begin_local_push(garage, 10, answer(Json::array({{{"id", "s1"}}})));
  ASSERT_FALSE(push.done.has_value());
  ASSERT_EQ(garage.sending.at("gl-l-0").writes, 1u);
  claim_garage(garage, "id:2", "Rider B");
  release_moved_push(garage, "id:1", push);
  const WaitingChanges& a = garage.waiting.at("id:1");
  EXPECT_EQ(a.sending.at("gl-l-0").writes, 0u);
  EXPECT_EQ(a.sending.at("gl-m-1").writes, 0u);
  EXPECT_EQ(a.sending.at("gl-u-0").writes, 0u);
  EXPECT_EQ(a.pending.at("s1").size(), 1u);
  EXPECT_EQ(count_waiting(a), 4u);
  EXPECT_TRUE(garage.sending.empty());
}

TEST(GarageAccount, TheDocumentKeepsTheOwnerAndTheWaitingChanges) {
  GarageState garage = a_garage();
  claim_garage(garage, "id:2", "Rider B");
  garage.unclaimed = {"gl-u-0"};
  const std::string text = write_local_garage_text(garage);
  EXPECT_EQ(text, write_json(write_local_garage(garage)));
  EXPECT_TRUE(text.starts_with(R"({"account":{"id":"id:2","name":"Rider B"},"active":null,)"))
      << text;
  EXPECT_NE(text.find(R"("unclaimed":["gl-u-0"],"waiting":{"id:1":{"last_sync":{"at":5,)"),
            std::string::npos)
      << text;

  GarageState back;
  const DroppedEdits dropped = take_local_garage(back, Json::parse(text));
  EXPECT_FALSE(dropped.any());
  EXPECT_EQ(write_local_garage_text(back), text);
  EXPECT_EQ(back.account, "id:2");
  EXPECT_EQ(back.waiting.at("id:1").name, "Rider A");
  EXPECT_EQ(count_waiting(back.waiting.at("id:1")), 3u);
  EXPECT_NE(text.find(R"("unsettled_creates":{"gl-n-1":)" + kCreate + "}}}}"), std::string::npos)
      << text;
  EXPECT_EQ(back.waiting.at("id:1").unsettled_creates, (UnsettledCreates{{kCreate, {"gl-n-1"}}}));
}

TEST(GarageAccount, ADocumentWithoutOrWithABrokenOwnerIsNobodys) {
  const std::string schema = R"("schema":"corvantis-loom-garage-local/1")";
  struct Case {
    const char* name;
    std::string members;
    std::size_t unreadable;
  };
  const Case cases[] = {
      {"no owner members", "", 0},
      {"owner without a text id", R"("account":{"id":7,"name":"X"},)", 0},
      {"owner not an object", R"("account":"id:1",)", 0},
      {"waiting not an object", R"("waiting":[1],)", 1},
      {"a waiting entry not an object", R"("waiting":{"id:1":3,"id:2":{"name":"B"}},)", 1},
      {"a waiting list that does not read", R"("waiting":{"id:1":{"pending":{"s1":7}}},)", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GarageState garage = a_garage();
    const DroppedEdits dropped =
        take_local_garage(garage, Json::parse("{" + c.members + schema + "}"));
    EXPECT_FALSE(garage.account.has_value());
    EXPECT_TRUE(garage.unclaimed.empty());
    EXPECT_EQ(dropped.waiting_unreadable, c.unreadable);
    EXPECT_EQ(dropped.any(), c.unreadable != 0);
  }
}

}  // namespace
}  // namespace gearloom
