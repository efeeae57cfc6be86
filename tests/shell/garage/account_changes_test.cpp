// Two accounts on one PC, through the real sign-in and Garage commands
// against a loopback accounts server that keeps a Garage per account: the
// changes rider A made here wait while rider B is signed in (in memory and
// in the garage file), B's Garage never sees them, and they reach A's
// Garage once A signs in again and syncs.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/garage/bike_body.h"
#include "engine/garage/new_bike.h"
#include "tests/shell/accounts_server.h"

namespace gearloom {
namespace {

using namespace std::chrono_literals;

constexpr std::int64_t kNow = 1'700'000'000'000;

// The accounts server of riders A (id 101) and B (id 202).
class TwoAccounts : public AccountsServer {
 public:
  explicit TwoAccounts(testing::FakeServer& server)
      : AccountsServer(server, {{"a@shop", "A", R"({"display_name":"Rider A","id":101})"},
                                {"b@shop", "B", R"({"display_name":"Rider B","id":202})"}}) {}
};

class AccountChanges : public ServerCommands {
 protected:
  void SetUp() override {
    platform.pin_clock(std::chrono::system_clock::time_point(std::chrono::milliseconds(kNow)));
  }

  void sign_in(const std::string& email) {
    const CommandReply reply = call("sign_in", {{"email", email}, {"password", "pw"}});
    ASSERT_TRUE(reply.ok()) << reply.text;
  }

  CommandReply sync() { return call("garage_sync"); }

  // The id of a bike made on this PC.
  std::string make_bike(const std::string& model) {
    const Json made = engine_op(
        "garage.local_new", {{"make", "Yamaha"}, {"model", model}, {"now_ms", kNow}, {"salt", 7}});
    return made["created"].get<std::string>();
  }

  void rename(const std::string& id, const std::string& name) {
    engine_op("garage.spec_set", {{"id", id},
                                  {"edits", {{{"ns", "bike"}, {"key", "name"}, {"value", name}}}},
                                  {"now_ms", kNow}});
  }

  Json saved_file() {
    const CommandReply saved = call("garage_local_save");
    EXPECT_TRUE(saved.ok()) << saved.text;
    const auto path = platform.application_data_folder().value() / "garage-local.json";
    return parse_json(read_file(path)).value();
  }

  // The server's bike with the id, or null.
};

TEST_F(AccountChanges, AnotherAccountNeitherSendsNorDropsTheChangesOfTheFirst) {
  TwoAccounts accounts(server);
  // The second read refuses its token; the first write is stored and then
  // its answer is lost.
  server.script("GET", kGarage, accounts.read_reply());
  server.script("GET", kGarage, {401, R"({"code":"expired"})"});
  server.script("GET", kGarage, accounts.read_reply());
  server.script("PUT", kGarage, accounts.write_reply(true));
  server.script("PUT", kGarage, accounts.write_reply(false));
  accounts.set_bikes("A", Json::array({bike("s1")}));
  accounts.set_bikes("B", Json::array({bike("b1")}));

  // A: a bike M whose sync is stored and loses its answer, then renamed; an
  // edit of the server bike s1; a bike L made here.
  sign_in("a@shop");
  const std::string m = make_bike("M");
  EXPECT_EQ(sync().text, "network");
  ASSERT_FALSE(held(accounts.bikes("A"), m).is_null());
  rename(m, "M renamed");
  rename("s1", "s1 edited");
  const std::string l = make_bike("L");
  EXPECT_EQ(state()["garage_unsynced"], 3);

  // A's session is refused: a pull signs the rider out, and the changes stay.
  EXPECT_EQ(call("garage_pull").text, "signed_out");
  ASSERT_FALSE(held_pair().has_value());
  EXPECT_EQ(state()["garage_unsynced"], 3);
  // A bike made while nobody is signed in is nobody's yet.
  const std::string u = make_bike("U");
  EXPECT_EQ(state()["garage_unsynced"], 4);

  // B signs in and syncs: B's Garage gets only the bike made signed out.
  sign_in("b@shop");
  const CommandReply b_sync = sync();
  ASSERT_TRUE(b_sync.ok()) << b_sync.text;
  const Json b_bikes = accounts.bikes("B");
  EXPECT_EQ(b_bikes.size(), 2u) << b_bikes;
  EXPECT_FALSE(held(b_bikes, u).is_null());
  for (const std::string& id : {m, l, std::string("s1")}) {
    EXPECT_TRUE(held(b_bikes, id).is_null()) << id;
  }
  const Json b_state = state();
  EXPECT_EQ(b_state["garage_unsynced"], 0);
  EXPECT_EQ(b_state["garage_waiting"], Json::parse(R"([{"changes":3,"name":"Rider A"}])"));
  Json shown = Json::array();
  const Json list = engine_op("garage.remote_list");
  for (const Json& entry : list["bikes"]) shown.push_back(entry["id"]);
  EXPECT_EQ(shown, Json::array({"b1", u}));

  // Nothing of A's is dropped: the file keeps every change, under A.
  const Json file = saved_file();
  EXPECT_EQ(file["account"], Json::parse(R"({"id":"id:202","name":"Rider B"})"));
  const Json& waiting = file["waiting"]["id:101"];
  EXPECT_EQ(waiting["name"], "Rider A");
  EXPECT_EQ(waiting["pending"]["s1"][0]["value"], "s1 edited");
  ASSERT_EQ(waiting["local"].size(), 2u) << waiting;
  EXPECT_EQ(waiting["local"][0]["id"], m);
  EXPECT_EQ(waiting["local"][0]["name"], "M renamed");
  EXPECT_EQ(waiting["local"][1]["id"], l);
  EXPECT_EQ(waiting["sending"][m]["name"], "M");  // the copy its write sent

  // A signs in again and syncs: A's Garage holds every change.
  EXPECT_TRUE(call("sign_out").ok());
  sign_in("a@shop");
  const CommandReply a_sync = sync();
  ASSERT_TRUE(a_sync.ok()) << a_sync.text;
  const Json a_bikes = accounts.bikes("A");
  EXPECT_EQ(held(a_bikes, "s1")["name"], "s1 edited");
  EXPECT_EQ(held(a_bikes, m)["name"], "M renamed");
  EXPECT_FALSE(held(a_bikes, l).is_null());
  EXPECT_TRUE(held(a_bikes, u).is_null());
  EXPECT_EQ(a_bikes.size(), 3u) << a_bikes;
  const Json a_state = state();
  EXPECT_EQ(a_state["garage_unsynced"], 0);
  EXPECT_FALSE(a_state.contains("garage_waiting")) << a_state;
  EXPECT_EQ(accounts.bikes("B").size(), 2u);
}

// A file whose changes waiting for A hold an edit the field check refuses
// (a year that is no number) beside a good one: the load drops it and keeps
// a copy of the file, as it does for the held account's own, so A's sync
// sends the good edit and nothing stays unsynced.
TEST_F(AccountChanges, AWaitingEditTheFieldCheckRefusesIsDroppedAtLoad) {
  TwoAccounts accounts(server);
  accounts.set_bikes("A", Json::array({bike("s1")}));
  server.script("GET", kGarage, accounts.read_reply());
  server.script("PUT", kGarage, accounts.write_reply(false));
  const std::string bytes =
      R"({"account":{"id":"id:202","name":"Rider B"},"active":null,"bikes":[],)"
      R"("last_sync":null,"local":[],"pending":{},"picked":null,"pulled":true,)"
      R"("schema":"corvantis-loom-garage-local/1","waiting":{"id:101":{"last_sync":null,)"
      R"("local":[],"name":"Rider A","pending":{"s1":[)"
      R"({"key":"year","ns":"bike","value":"not a year"},)"
      R"({"key":"name","ns":"bike","value":"s1 renamed"}]},"sending":{}}}})";
  const auto data = platform.application_data_folder().value();
  std::filesystem::create_directories(data);
  std::ofstream(data / "garage-local.json", std::ios::binary) << bytes;

  const CommandReply loaded = call("garage_local_load");
  ASSERT_TRUE(loaded.ok()) << loaded.text;
  EXPECT_EQ(state()["garage_waiting"], Json::parse(R"([{"changes":1,"name":"Rider A"}])"));
  std::vector<std::string> copies;
  for (const auto& entry : std::filesystem::directory_iterator(data)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("garage-local.json.bad-")) copies.push_back(read_file(entry.path()));
  }
  EXPECT_EQ(copies, std::vector<std::string>{bytes});

  sign_in("a@shop");
  const CommandReply synced = sync();
  ASSERT_TRUE(synced.ok()) << synced.text;
  EXPECT_EQ(parse_json(synced.text).value()["sent"], 1);
  const Json s1 = held(accounts.bikes("A"), "s1");
  EXPECT_EQ(s1["name"], "s1 renamed");
  EXPECT_EQ(s1["year"], 2009);
  const Json after = state();
  EXPECT_EQ(after["garage_unsynced"], 0);
  EXPECT_FALSE(after.contains("garage_waiting")) << after;
  EXPECT_FALSE(saved_file().contains("waiting"));
}

// A's create stores the bike and loses its answer; B signs in and creates
// the same bike: B's goes out under its own new id, to B's Garage, and
// leaves A's unsettled, waiting with A's changes (in the file too); A signs
// in again and creates it once more: A's server holds one copy.
TEST_F(AccountChanges, ALostCreateIsSettledOnlyByItsOwnAccount) {
  TwoAccounts accounts(server);
  accounts.set_bikes("A", Json::array({bike("s1")}));
  accounts.set_bikes("B", Json::array({bike("b1")}));
  server.script("GET", kGarage, accounts.read_reply());
  server.script("PUT", kGarage, accounts.write_reply(true));
  server.script("PUT", kGarage, accounts.write_reply(false));
  const Json new_bike = {{"make", "Kawasaki"}, {"model", "ZX-6R"}, {"year", 2019}};
  auto copies = [&](const std::string& account) {
    std::vector<std::string> ids;
    for (const Json& held : accounts.bikes(account)) {
      if (held["model"] == "ZX-6R") ids.push_back(held["id"].get<std::string>());
    }
    return ids;
  };

  sign_in("a@shop");
  EXPECT_EQ(call("garage_create", {{"bike", new_bike}}).text, "network");
  ASSERT_EQ(copies("A").size(), 1u);
  const std::string a_id = copies("A")[0];

  ASSERT_TRUE(call("sign_out").ok());
  sign_in("b@shop");
  const CommandReply b_create = call("garage_create", {{"bike", new_bike}});
  ASSERT_TRUE(b_create.ok()) << b_create.text;
  const std::string b_id = parse_json(b_create.text).value()["created"].get<std::string>();
  EXPECT_NE(b_id, a_id);
  EXPECT_EQ(copies("B"), std::vector<std::string>{b_id});
  EXPECT_EQ(copies("A"), std::vector<std::string>{a_id});
  const Json file = saved_file();
  EXPECT_FALSE(file.contains("unsettled_creates")) << file;
  const Json a_creates =
      file.value(Json::json_pointer("/waiting/id:101/unsettled_creates"), Json::object());
  EXPECT_EQ(a_creates.size(), 1u) << file;
  EXPECT_TRUE(a_creates.contains(a_id)) << file;

  ASSERT_TRUE(call("sign_out").ok());
  sign_in("a@shop");
  const CommandReply a_again = call("garage_create", {{"bike", new_bike}});
  ASSERT_TRUE(a_again.ok()) << a_again.text;
  EXPECT_EQ(parse_json(a_again.text).value()["created"], a_id);
  EXPECT_EQ(copies("A"), std::vector<std::string>{a_id});
  EXPECT_EQ(copies("B"), std::vector<std::string>{b_id});
  const Json after = saved_file();
  EXPECT_FALSE(after.contains("waiting")) << after;
  EXPECT_FALSE(after.contains("unsettled_creates")) << after;
}

// A garage file from outside holds A's unsettled create of one bike twice:
// under one id with A's held changes and under another in the entry
// waiting for A itself, and A's server holds the bike under one of them
// (its answer was lost). A signs in and presses Create for the bike again:
// it is found under that id, whichever it is, and nothing is sent.
TEST_F(AccountChanges, ACreateHeldAndWaitingUnderTwoIdsGivesOneBike) {
  const Json new_bike = {{"make", "Kawasaki"}, {"model", "ZX-6R"}, {"year", 2019}};
  const std::string body =
      write_json(check_bike_body(read_new_bike(new_bike).value(), "", 0).value());
  const std::string bytes =
      R"({"account":{"id":"id:101","name":"Rider A"},"active":null,"bikes":[],)"
      R"("last_sync":null,"local":[],"pending":{},"picked":null,"pulled":true,)"
      R"("schema":"corvantis-loom-garage-local/1","unsettled_creates":{"gl-1-1":)" +
      body +
      R"(},"waiting":{"id:101":{"last_sync":null,"local":[],"name":"Rider A","pending":{},)"
      R"("sending":{},"unsettled_creates":{"gl-1-2":)" +
      body + "}}}}";
  for (const char* held_id : {"gl-1-1", "gl-1-2"}) {
    SCOPED_TRACE(held_id);
    testing::FakeServer fake;
    app.server.accounts_base = fake.base();
    TwoAccounts accounts(fake);
    // The server holds the create's bike as it was sent, under that id.
    const Json stored =
        check_bike_body(read_new_bike(new_bike).value(), held_id, kNow - 5).value()["bikes"][0];
    accounts.set_bikes("A", Json::array({bike("s1"), stored}));
    fake.script("GET", kGarage, accounts.read_reply());
    fake.script("PUT", kGarage, accounts.write_reply(false));
    const auto data = platform.application_data_folder().value();
    std::filesystem::create_directories(data);
    std::ofstream(data / "garage-local.json", std::ios::binary | std::ios::trunc) << bytes;
    ASSERT_TRUE(call("garage_local_load").ok());

    sign_in("a@shop");
    const CommandReply created = call("garage_create", {{"bike", new_bike}});
    ASSERT_TRUE(created.ok()) << created.text;
    EXPECT_EQ(parse_json(created.text).value()["created"], held_id);
    std::vector<std::string> copies;
    for (const Json& held : accounts.bikes("A")) {
      if (held["model"] == "ZX-6R") copies.push_back(held["id"].get<std::string>());
    }
    EXPECT_EQ(copies, std::vector<std::string>{held_id});
    for (const auto& request : fake.requests_to(kGarage)) EXPECT_NE(request.method, "PUT");
    ASSERT_TRUE(call("sign_out").ok());
  }
}

// A garage file whose unsettled create of a bike is recorded under an id
// that A's server holds for another bike (a file from elsewhere, or two ids
// that met), the file holding that bike as a server bike or as a bike made
// here that another program synced. Create for the bike never takes that
// bike for it: the record is dropped (the create's note says so, or the
// load sets it aside with a copy of the file), the bike goes out under a
// new id, and both bikes stand in A's Garage.
TEST_F(AccountChanges, ACreateRecordedUnderAnotherBikesIdGoesOutUnderANewId) {
  const Json new_bike = {{"make", "Kawasaki"}, {"model", "UC-NEW"}, {"year", 2019}};
  const std::string body =
      write_json(check_bike_body(read_new_bike(new_bike).value(), "", 0).value());
  const Json other = check_bike_body(read_new_bike({{"make", "Honda"}, {"model", "OTHER"}}).value(),
                                     "gl-1-1", kNow - 5)
                         .value()["bikes"][0];
  const struct {
    const char* name;
    const char* member;  // where the file holds the other bike
    bool noted;          // the create's answer says what it dropped
  } cases[] = {{"a server bike", "bikes", true}, {"a bike made here", "local", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FakeServer fake;
    app.server.accounts_base = fake.base();
    TwoAccounts accounts(fake);
    accounts.set_bikes("A", Json::array({bike("s1"), other}));
    fake.script("GET", kGarage, accounts.read_reply());
    fake.script("PUT", kGarage, accounts.write_reply(false));
    Json file = parse_json(R"({"account":{"id":"id:101","name":"Rider A"},"active":null,)"
                           R"("bikes":[],"last_sync":null,"local":[],"pending":{},)"
                           R"("picked":null,"pulled":true,)"
                           R"("schema":"corvantis-loom-garage-local/1"})")
                    .value();
    file[c.member].push_back(other);
    file["unsettled_creates"] = {{"gl-1-1", parse_json(body).value()}};
    const auto data = platform.application_data_folder().value();
    std::filesystem::remove_all(data);
    std::filesystem::create_directories(data);
    std::ofstream(data / "garage-local.json", std::ios::binary | std::ios::trunc)
        << write_json(file);
    ASSERT_TRUE(call("garage_local_load").ok());

    sign_in("a@shop");
    const CommandReply created = call("garage_create", {{"bike", new_bike}});
    ASSERT_TRUE(created.ok()) << created.text;
    const Json answer = parse_json(created.text).value();
    const std::string id = answer["created"].get<std::string>();
    EXPECT_NE(id, "gl-1-1");
    if (c.noted) {
      EXPECT_EQ(answer["note"],
                "Your Garage holds another bike under gl-1-1, where an earlier create of this "
                "bike was recorded; it was created as " +
                    id + ".");
    } else {
      EXPECT_FALSE(answer.contains("note"));
      bool kept = false;
      for (const auto& entry : std::filesystem::directory_iterator(data)) {
        kept = kept || entry.path().filename().string().starts_with("garage-local.json.bad-");
      }
      EXPECT_TRUE(kept) << "the load kept no copy of the file it set a record aside from";
    }
    EXPECT_EQ(held(accounts.bikes("A"), id)["model"], "UC-NEW");
    EXPECT_EQ(held(accounts.bikes("A"), "gl-1-1"), other);
    EXPECT_FALSE(saved_file().contains("unsettled_creates"));
    ASSERT_TRUE(call("sign_out").ok());
  }
}

}  // namespace
}  // namespace gearloom
