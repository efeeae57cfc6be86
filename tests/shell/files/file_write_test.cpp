// Whole-file writes: replacing, sharing under a lock, never replacing.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "shell/files/file_lock.h"
#include "shell/files/file_write.h"
#include "tests/shell/shell_fixture.h"

namespace gearloom {
namespace {

// The names in a folder, in order.
std::set<std::string> names_in(const std::filesystem::path& folder) {
  std::set<std::string> names;
  // The iterator gives entries in no fixed order and does not descend into subfolders; the set
  // lets a test compare the folder's whole contents at once.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

TEST(FileWrite, ReplacesTheFileWholeAndLeavesNoTemporary) {
  std::filesystem::path folder = make_test_folder("file-write");
  std::filesystem::path target = folder / "garage-local.json";
  ASSERT_FALSE(write_file_whole(target, "first"));
  ASSERT_FALSE(write_file_whole(target, std::string("second\0bytes", 12)));
  EXPECT_EQ(read_file(target), std::string("second\0bytes", 12));
  // Comparing the whole folder finds a leftover temporary under whatever name it was given.
  EXPECT_EQ(names_in(folder), std::set<std::string>{"garage-local.json"});

  // What stands at the old temporary name or at this writer's own is neither
  // in the way nor written through.
  const std::filesystem::path outside = make_test_folder("file-write-outside") / "other.txt";
  std::ofstream(outside) << "someone else's";
  std::filesystem::create_directory(folder / "garage-local.json.tmp");
  // Built as stem, process id and number: process 4242 gives garage-local.4242-0.json.tmp, a form
  // that remove_temporaries also recognises.
  const std::string own = "garage-local." + std::to_string(::getpid()) + "-0.json.tmp";
  // Writing through this link would change other.txt, whose contents are checked after the write.
  std::filesystem::create_symlink(outside, folder / own);
  ASSERT_FALSE(write_file_whole(target, "third"));
  EXPECT_EQ(read_file(target), "third");
  EXPECT_EQ(read_file(outside), "someone else's");
  EXPECT_TRUE(std::filesystem::is_symlink(folder / own));
  EXPECT_EQ(names_in(folder),
            (std::set<std::string>{"garage-local.json", "garage-local.json.tmp", own}));

  // A move that fails (a folder holds the name) leaves no temporary file.
  std::filesystem::create_directories(folder / "taken" / "inside");
  Status failed = write_file_whole(folder / "taken", "x");
  // ASSERT stops the test here because the next line reads the message, which exists only after a
  // failure.
  ASSERT_TRUE(failed);
  EXPECT_EQ(*failed, "Is a directory: " + (folder / "taken").string());
  // The three names listed above and "taken" make four; "inside" is one level down and is not
  // counted, and a leftover temporary would be a fifth.
  EXPECT_EQ(names_in(folder).size(), 4u);

  Status missing = write_file_whole(folder / "no-such-folder" / "x.json", "x");
  ASSERT_TRUE(missing);
  // The message names the file the caller asked for, not the temporary that could not be made.
  EXPECT_EQ(*missing,
            "No such file or directory: " + (folder / "no-such-folder" / "x.json").string());
  std::filesystem::remove_all(folder);
  std::filesystem::remove_all(outside.parent_path());
}

TEST(FileWrite, NewFileTakesTheFirstFreeNumberedName) {
  std::filesystem::path folder = make_test_folder("new-file");
  std::filesystem::path target = folder / "session-2026-12-12T114940Z.json";
  ASSERT_FALSE(write_file_whole(target, "first"));
  ASSERT_FALSE(write_file_whole(folder / "session-2026-12-12T114940Z-2.json", "someone else's"));

  Result<std::filesystem::path> written = write_new_file(target, "mine");
  ASSERT_TRUE(written.ok()) << written.error();
  // The plain name counts as the first, so suffixes start at -2; with both of those taken, the
  // answer is -3.
  EXPECT_EQ(written.value(), folder / "session-2026-12-12T114940Z-3.json");
  EXPECT_EQ(read_file(written.value()), "mine");
  EXPECT_EQ(read_file(target), "first");
  EXPECT_EQ(read_file(folder / "session-2026-12-12T114940Z-2.json"), "someone else's");

  // A free name is used unchanged, and empty contents still make a file.
  Result<std::filesystem::path> fresh = write_new_file(folder / "other.json", "");
  ASSERT_TRUE(fresh.ok()) << fresh.error();
  EXPECT_EQ(fresh.value(), folder / "other.json");
  // Three session files and other.json make four.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                          std::filesystem::directory_iterator()),
            4)
      << "no temporary file is left";

  Result<std::filesystem::path> missing = write_new_file(folder / "no-such-folder" / "x.json", "x");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(),
            "No such file or directory: " + (folder / "no-such-folder" / "x.json").string());
  std::filesystem::remove_all(folder);
}

TEST(FileWrite, WritersRacingForOneNameAllKeepTheirFiles) {
  std::filesystem::path folder = make_test_folder("new-file-race");
  const std::filesystem::path target = folder / "session.json";
  constexpr int kThreads = 8;
  constexpr int kEach = 25;
  // Each thread writes only to its own slot here and in failures, and both are sized before a
  // thread starts, so the slots need no lock.
  std::vector<std::vector<std::filesystem::path>> answered(kThreads);
  std::vector<std::string> failures(kThreads);
  {
    // jthread joins in its destructor, so the end of this block waits for the writers and the
    // results can be read after it.
    std::vector<std::jthread> writers;
    for (int t = 0; t < kThreads; ++t) {
      // t is copied because the loop goes on changing it while the threads run; the captured
      // references outlive the threads.
      writers.emplace_back([&, t] {
        for (int i = 0; i < kEach; ++i) {
          Result<std::filesystem::path> written = write_new_file(
              target, "writer " + std::to_string(t) + " record " + std::to_string(i));
          // The error is stored for the main thread to check, and this writer stops at its first
          // failure.
          if (!written) {
            failures[t] = written.error();
            return;
          }
          answered[t].push_back(written.value());
        }
      });
    }
  }
  std::set<std::filesystem::path> names;
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(failures[t], "");
    // A short list has to stop the test here, since answered[t][i] below would read past its end.
    ASSERT_EQ(answered[t].size(), static_cast<std::size_t>(kEach));
    for (int i = 0; i < kEach; ++i) {
      // Each file must still hold the text of the writer that was given its name, which shows that
      // no other writer replaced it.
      EXPECT_EQ(read_file(answered[t][i]),
                "writer " + std::to_string(t) + " record " + std::to_string(i));
      names.insert(answered[t][i]);
    }
  }
  // 8 threads with 25 files each must give 200 different names; a name handed out twice would make
  // the set smaller.
  EXPECT_EQ(names.size(), static_cast<std::size_t>(kThreads * kEach));
  EXPECT_TRUE(names.contains(target));
  // With no number skipped, the names run from session.json and session-2.json up to
  // session-200.json.
  EXPECT_TRUE(names.contains(folder / ("session-" + std::to_string(kThreads * kEach) + ".json")));
  // Counts what is really in the folder, so a temporary left by a race would bring it above 200.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                          std::filesystem::directory_iterator()),
            kThreads * kEach);
  std::filesystem::remove_all(folder);
}

// lstat describes a link itself, not its target. The mask drops the file type and keeps the
// permission, setuid, setgid and sticky bits: 0100600 becomes 0600.
unsigned mode_of(const std::filesystem::path& path) {
  struct stat info {};
  // A failed lstat is recorded without stopping the test; info starts zeroed, so the mode returned
  // is then 0.
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// The folders made on the way and every file written are the user's
// alone; each failure names the folder or file and the fault.
TEST(FileWrite, ASharedFileIsReplacedUnderItsLockAndEveryFailureNamesItsFile) {
  const std::filesystem::path folder = make_test_folder("shared-write");
  const std::filesystem::path target = folder / "made" / "deeper" / "garage-local.json";
  // One call makes both missing levels, "made" and "deeper". It has to come before the lock,
  // because the lock file is created in that folder and cannot be opened without it.
  ASSERT_FALSE(make_private_folders(target.parent_path()));
  EXPECT_EQ(mode_of(folder / "made"), 0700u);
  EXPECT_EQ(mode_of(target.parent_path()), 0700u);
  {
    // The lock is held for the whole replacement and released at the end of this block, so it can
    // be taken again further down.
    const FileLock lock = lock_file(lock_file_name(target), std::chrono::milliseconds(100));
    ASSERT_TRUE(lock.held()) << lock.failure;
    ASSERT_FALSE(replace_locked_file(lock, target, "first"));
  }
  EXPECT_EQ(read_file(target), "first");
  EXPECT_EQ(mode_of(target), 0600u);
  EXPECT_EQ(mode_of(lock_file_name(target)), 0600u);
  EXPECT_EQ(names_in(target.parent_path()),
            (std::set<std::string>{"garage-local.json", "garage-local.json.lock"}));

  // The target is a regular file, so no folder can be made at or below it; the message names the
  // target, where the path breaks, and not the "x" that was asked for.
  const Status blocked = make_private_folders(target / "x");
  ASSERT_TRUE(blocked);
  EXPECT_EQ(*blocked,
            "The folder " + target.string() + " could not be made: Not a directory (os error 20)");
  const FileLock lock = lock_file(lock_file_name(target), std::chrono::milliseconds(100));
  const std::filesystem::path nowhere = folder / "gone" / "garage-local.json";
  // "gone" was never made and replace_locked_file does not make it, so the write fails with the
  // final file's path in the message.
  const Status unwritten = replace_locked_file(lock, nowhere, "second");
  ASSERT_TRUE(unwritten);
  EXPECT_EQ(*unwritten, "The file " + nowhere.string() +
                            " could not be written: No such file or directory (os error 2)");
  std::filesystem::remove_all(folder);
}

// Only regular files named as a writer names its temporaries, for a stem
// the caller takes, are removed.
TEST(FileWrite, TemporariesLeftBehindAreRemovedAndNothingElse) {
  const std::filesystem::path folder = make_test_folder("temporaries");
  const std::filesystem::path outside = make_test_folder("temporaries-outside") / "other.txt";
  std::ofstream(outside) << "someone else's";
  const struct {
    const char* name;
    // Whether remove_temporaries is expected to delete the file; the rows marked false each miss
    // one part of the pattern or belong to another stem.
    bool removed;
  } cases[] = {
      {"garage-local.4242-0.json.tmp", true},
      {"garage-local.1-17.json.tmp", true},
      {"garage-local.json", false},
      {"garage-local.json.lock", false},
      {"garage-local.json.tmp", false},          // no writer's number
      {"garage-local.4242-x.json.tmp", false},   // not a number
      {"garage-local.-0.json.tmp", false},       // no process id
      {"garage-local.4242-0.txt.tmp", false},    // another extension
      {"garage-localx.4242-0.json.tmp", false},  // another stem
      {"other.4242-0.json.tmp", false},
      {"garage-local.4242-0.json.tmp.bak", false},
  };
  for (const auto& c : cases) std::ofstream(folder / c.name) << "left";
  // This name and the next fit the pattern and the stem, so only their kind, a link and a folder,
  // keeps them from being removed.
  std::filesystem::create_symlink(outside, folder / "garage-local.7-0.json.tmp");
  std::filesystem::create_directory(folder / "garage-local.8-0.json.tmp");

  // The callback gets the part before the process id: garage-local.4242-0.json.tmp gives
  // "garage-local", while "other" is turned down and its file stays.
  const std::size_t removed = remove_temporaries(
      folder, ".json", [](std::string_view stem) { return stem == "garage-local"; });
  // Only the two rows marked true count; entries that are passed over do not add to the result.
  EXPECT_EQ(removed, 2u);
  for (const auto& c : cases)
    EXPECT_EQ(std::filesystem::exists(folder / c.name), !c.removed) << c.name;
  EXPECT_TRUE(std::filesystem::is_symlink(folder / "garage-local.7-0.json.tmp"));
  EXPECT_TRUE(std::filesystem::is_directory(folder / "garage-local.8-0.json.tmp"));
  // Removing or emptying the file behind the link would show here.
  EXPECT_EQ(read_file(outside), "someone else's");
  std::filesystem::remove_all(folder);
  std::filesystem::remove_all(outside.parent_path());
}

}  // namespace
}  // namespace gearloom
