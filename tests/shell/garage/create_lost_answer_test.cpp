// garage_create against a loopback Garage that stores the new bike and then
// loses the answer (a hang-up, an answer cut off, a 401 whose renewal is
// refused) or stores nothing (a 500): Create pressed again with the same
// bike looks for it at the server first and takes it when it is there, or
// sends it under the id the first press gave it, so one bike never becomes
// two.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "shell/account/session_change.h"
#include "shell/garage/garage_file.h"
#include "tests/shell/server_commands_fixture.h"

namespace gearloom {
namespace {

using testing::FakeServer;
using testing::ScriptedReply;
using namespace std::chrono_literals;

enum class Lost { hang_up, cut_off, renewal_refused, nothing_stored };

// The first write's reply: stored at the server and then lost, or refused
// with nothing stored.
ScriptedReply first_write(GarageOnServer& garage, Lost lost) {
  if (lost == Lost::nothing_stored) return {500, R"({"message":"down"})"};
  ScriptedReply stored = garage.reply(true);
  stored.close_unanswered = lost == Lost::hang_up;
  stored.close_mid_body = lost == Lost::cut_off;
  if (lost == Lost::renewal_refused) stored.status = 401;
  return stored;
}

// The bikes at the server with this model.
std::size_t held_with_model(GarageOnServer& garage, const std::string& model) {
  std::size_t count = 0;
  for (const Json& bike : garage.bikes()) count += bike["model"] == model ? 1 : 0;
  return count;
}

TEST_F(ServerCommands, CreatingABikeAgainAfterALostAnswerGivesOneBike) {
  struct Case {
    const char* name;
    Lost lost;
    const char* first_error;
    std::size_t writes;  // every write the two presses sent
  };
  const Case cases[] = {
      {"hang-up", Lost::hang_up, "network", 1},
      {"answer cut off", Lost::cut_off, "Not a corvantis-garage-v1 response", 1},
      {"401, renewal refused", Lost::renewal_refused, "signed_out", 1},
      {"500, nothing stored", Lost::nothing_stored, "garage http 500: down", 2},
  };
  const Json new_bike = {{"make", "Kawasaki"}, {"model", "ZX-6R"}, {"year", 2019}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeServer fake;
    app.server.accounts_base = fake.base();
    GarageOnServer garage(Json::array({bike("b1")}));
    fake.script("PUT", kGarage, first_write(garage, c.lost));
    fake.script("POST", kRefresh, {401, "{}"});
    fake.script("GET", kGarage, garage.reply(false));
    fake.script("PUT", kGarage, garage.reply(true));
    set_garage(Json::array({bike("b1")}), {});
    sign_in_as("A1", "R1");

    EXPECT_EQ(call("garage_create", {{"bike", new_bike}}).text, c.first_error);
    const std::string first_id =
        parse_json(fake.requests_to(kGarage).at(0).body).value()["active"].get<std::string>();
    if (c.lost == Lost::renewal_refused) {
      EXPECT_FALSE(held_pair());  // signed out; the rider signs in again
      sign_in_as("A2", "R2");
    }

    const CommandReply again = call("garage_create", {{"bike", new_bike}});
    ASSERT_TRUE(again.ok()) << again.text;
    const Json answer = parse_json(again.text).value();
    EXPECT_EQ(answer["created"], first_id);
    EXPECT_EQ(answer["garage"]["picked"], first_id);
    EXPECT_EQ(state()["cg_picked"], first_id);
    EXPECT_EQ(held_with_model(garage, "ZX-6R"), 1u);
    std::size_t writes = 0;
    for (const auto& request : fake.requests_to(kGarage)) {
      if (request.method != "PUT") continue;
      ++writes;
      EXPECT_EQ(parse_json(request.body).value()["active"], first_id);
    }
    EXPECT_EQ(writes, c.writes);

    // Settled: the same bike created once more is a bike of its own.
    fake.script("PUT", kGarage, garage.reply(true));
    const CommandReply third = call("garage_create", {{"bike", new_bike}});
    ASSERT_TRUE(third.ok()) << third.text;
    EXPECT_NE(parse_json(third.text).value()["created"], first_id);
    EXPECT_EQ(held_with_model(garage, "ZX-6R"), 2u);
  }
}

// A create stores the bike and loses its answer, and the program ends; a
// new run on the same data folder, a minute later, loads the garage file
// and the rider presses Create again: the bike is found at the server under
// the first id and taken, nothing is sent, and the server holds one bike.
TEST_F(ServerCommands, ALostCreateIsRememberedAcrossARestart) {
  constexpr std::int64_t kNow = 1'700'000'000'000;
  platform.pin_clock(std::chrono::system_clock::time_point(std::chrono::milliseconds(kNow)));
  GarageOnServer garage(Json::array({bike("b1")}));
  ScriptedReply lost = garage.reply(true);
  lost.close_unanswered = true;
  server.script("PUT", kGarage, lost);
  server.script("PUT", kGarage, garage.reply(true));
  server.script("GET", kGarage, garage.reply(false));
  sign_in_as("A1", "R1");
  const Json new_bike = {{"make", "Kawasaki"}, {"model", "ZX-6R"}, {"year", 2019}};
  EXPECT_EQ(call("garage_create", {{"bike", new_bike}}).text, "network");
  ASSERT_EQ(held_with_model(garage, "ZX-6R"), 1u);
  const std::string first_id = garage.bikes()[1]["id"].get<std::string>();

  // The next run: the same data folder, its own states, signed in again.
  MemoryPlatform next_platform(platform.application_data_folder().value());
  next_platform.pin_clock(
      std::chrono::system_clock::time_point(std::chrono::milliseconds(kNow + 60'000)));
  ManagedStates next_states;
  register_managed_states(next_states);
  AppHandle next{next_platform, next_states, pool};
  next.server = app.server;
  begin_session(next_states.get<Auth>(), next_platform,
                SignedInSession{TokenPair{"A2", 1, "R2", 2}, Json{{"name", "N"}}});
  const Result<Json> loaded = load_local_garage_file(next);
  ASSERT_TRUE(loaded) << loaded.error();

  std::optional<CommandReply> again;
  dispatch_command(next, "garage_create", {{"bike", new_bike}},
                   [&](CommandReply reply) { again = reply; });
  while (!again) {
    if (!next_platform.run_queued_tasks()) std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(again->ok()) << again->text;
  EXPECT_EQ(parse_json(again->text).value()["created"], first_id);
  EXPECT_EQ(held_with_model(garage, "ZX-6R"), 1u);
  std::size_t writes = 0;
  for (const auto& request : server.requests_to(kGarage)) writes += request.method == "PUT";
  EXPECT_EQ(writes, 1u);
}

}  // namespace
}  // namespace gearloom
