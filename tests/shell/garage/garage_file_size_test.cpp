// The size of the local garage file: every Garage the server can send is
// saved in a file the next start loads, and a save the load would refuse
// for its size is refused with a sentence that names the file, which stays
// as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "shell/garage/garage_file.h"
#include "shell/garage/garage_file_size.h"
#include "tests/shell/server_commands_fixture.h"

namespace gearloom {
namespace {

constexpr std::int64_t kSizeNow = 1'700'000'000'000;
constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

class GarageFileSize : public ServerCommands {
 protected:
  std::filesystem::path data() { return platform.application_data_folder().value(); }
  std::filesystem::path file() { return data() / "garage-local.json"; }

  // The names in the data folder besides the file and its lock.
  std::size_t other_files() {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(data())) {
      const std::string name = entry.path().filename().string();
      count += name != "garage-local.json" && name != "garage-local.json.lock";
    }
    return count;
  }
};

// A Garage answer of `bikes` bikes, each with numbers written "1e15" (4
// bytes, 18 in the engine's float form) up to about `bytes` in all.
std::string garage_of_big_numbers(int bikes, std::size_t bytes) {
  std::string text = R"({"schema":"corvantis-garage-v1","bikes":[)";
  const std::size_t per_bike = bytes / static_cast<std::size_t>(bikes);
  for (int i = 0; i < bikes; ++i) {
    if (i != 0) text += ',';
    const std::size_t end = text.size() + per_bike - 64;
    text += R"({"id":"b)" + std::to_string(i) + R"(","make":"Honda","n":[1e15)";
    while (text.size() < end) text += ",1e15";
    text += "]}";
  }
  text += "]}";
  return text;
}

// A pulled Garage of 15.5 MiB (under the 16 MiB a reply may hold) whose
// numbers the engine writes four times longer, and a bike made on this PC
// after it: the file both saves hold is loaded by the next start, bike and
// all.
TEST_F(GarageFileSize, AnyGarageTheServerSendsLoadsAtTheNextStart) {
  sign_in_as("A1", "R1");
  const std::string answer = garage_of_big_numbers(10, 15 * kMiB + kMiB / 2);
  ASSERT_GT(answer.size(), 15 * kMiB);
  ASSERT_LT(answer.size(), kMaxReplyBody);
  server.script("GET", kGarage, {200, answer});
  const CommandReply pulled = call("garage_pull");
  ASSERT_TRUE(pulled.ok()) << pulled.text.substr(0, 200);
  const Json made = engine_op("garage.local_new",
                              {{"make", "Suzuki"}, {"model", "GSX-R1000"}, {"now_ms", kSizeNow}});
  const std::string mine = made["created"].get<std::string>();
  const CommandReply saved = call("garage_local_save");
  ASSERT_TRUE(saved.ok()) << saved.text;
  EXPECT_GT(std::filesystem::file_size(file()), 58 * kMiB);

  ManagedStates next;
  register_managed_states(next);
  AppHandle next_start{platform, next, pool};
  Result<Json> loaded = load_local_garage_file(next_start);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(loaded.value()["unsynced"], 1);
  const Json& bikes = loaded.value()["bikes"];
  ASSERT_EQ(bikes.size(), 11u);
  EXPECT_EQ(bikes[0]["id"], "b0");
  EXPECT_EQ(bikes[10]["id"], mine);
  EXPECT_EQ(other_files(), 0u);  // nothing was set aside
}

// A document the load would refuse for its size is not written: the save
// answers why, naming the file, and the file keeps the Garage it held. One
// of exactly the limit is written and loads.
TEST_F(GarageFileSize, ASaveTheLoadWouldRefuseLeavesTheFileAsItWas) {
  engine_op("garage.local_new", {{"make", "Suzuki"}, {"model", "GSX-R1000"}, {"now_ms", kSizeNow}});
  ASSERT_TRUE(call("garage_local_save").ok());
  const std::string before = read_file(file());
  GarageFile& garage_file = states.get<GarageFile>();

  std::string text = R"({"schema":"corvantis-loom-garage-local/1"})";
  text.resize(kMaxGarageFileBytes + 1, ' ');
  Result<std::string> refused =
      save_local_garage_file(app, GarageDocument{text, garage_file.next_number.fetch_add(1)});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "The Garage needs more than the 80 MiB the garage file " +
                                 file().string() +
                                 " may hold, so it was not saved and the file was left as it was");
  EXPECT_EQ(read_file(file()), before);
  EXPECT_EQ(other_files(), 0u);

  text.resize(kMaxGarageFileBytes);
  Result<std::string> written =
      save_local_garage_file(app, GarageDocument{text, garage_file.next_number.fetch_add(1)});
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(std::filesystem::file_size(file()), kMaxGarageFileBytes);
  Result<Json> loaded = load_local_garage_file(app);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(loaded.value()["bikes"].size(), 0u);
}

}  // namespace
}  // namespace gearloom
