// Whole-file writes and the blocking pool.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>

#include "shell/file_write.h"
#include "shell/worker_pool.h"
#include "shell_fixture.h"

namespace gearloom {
namespace {

// Checks that write_file_whole swaps in new contents through a temporary file beside the target,
// that WorkerPool finishes its queue before its destructor returns, and that engine commands sent
// without waiting for one another are answered. The file test works in a folder of its own, which
// it removes at the end. The command test counts replies in callbacks and drains until the count
// is full.
TEST(FileWrite, ReplacesTheFileWholeAndLeavesNoTemporary) {
  std::filesystem::path folder = make_test_folder("file-write");
  std::filesystem::path target = folder / "garage-local.json";
  ASSERT_FALSE(write_file_whole(target, "first"));
  // The explicit length of 12 keeps the null byte and the text after it; a plain literal would end
  // after the 6 bytes of "second".
  ASSERT_FALSE(write_file_whole(target, std::string("second\0bytes", 12)));
  EXPECT_EQ(read_file(target), std::string("second\0bytes", 12));
  EXPECT_FALSE(std::filesystem::exists(folder / "garage-local.json.tmp"));

  // A folder in the way of the temporary file: the old file stays whole.
  std::filesystem::create_directory(folder / "garage-local.json.tmp");
  Status failed = write_file_whole(target, "third");
  ASSERT_TRUE(failed);
  EXPECT_NE(failed->find("garage-local.json.tmp"), std::string::npos) << *failed;
  EXPECT_EQ(read_file(target), std::string("second\0bytes", 12));

  Status missing = write_file_whole(folder / "no-such-folder" / "x.json", "x");
  ASSERT_TRUE(missing);
  EXPECT_EQ(*missing,
            "No such file or directory: " + (folder / "no-such-folder" / "x.json.tmp").string());
  std::filesystem::remove_all(folder);
}

TEST(WorkerPool, RunsEveryTaskAndFinishesQueuedWorkOnDestruction) {
  std::atomic<int> done{0};
  {
    // The inner block destroys the pool before the count is read, while the counter, declared
    // outside, still exists for late tasks.
    WorkerPool pool(3);
    for (int i = 0; i < 200; ++i) pool.submit([&] { done.fetch_add(1); });
  }
  EXPECT_EQ(done.load(), 200);
}

class ManyCommands : public ShellFixture {};

TEST_F(ManyCommands, EngineInvocationsInFlightTogetherAllAnswer) {
  const int calls = 40;
  int answered = 0;
  for (int i = 0; i < calls; ++i) {
    // Even calls read the state and odd ones write a year, so i = 3 sends 2003 and the two kinds
    // overlap.
    Json args = i % 2 == 0 ? Json{{"cmd", "state"}, {"args", Json::object()}}
                           : Json{{"cmd", "garage.set"}, {"args", {{"year", 2000 + i}}}};
    dispatch_command(app, "engine", args, [&](CommandReply r) {
      EXPECT_TRUE(r.ok()) << r.text;
      ++answered;
    });
  }
  drain_until([&] { return answered == calls; });
}

}  // namespace
}  // namespace gearloom
