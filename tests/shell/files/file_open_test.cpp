// Reading a file without following links or waiting, and the lock file
// beside a shared file.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "shell/files/file_lock.h"
#include "shell/files/file_open.h"
#include "tests/shell/shell_fixture.h"
#include "tests/shell/socket_at.h"

namespace gearloom {
namespace {

using namespace std::chrono_literals;

// Checks that read_regular_file gives bytes only for a regular file no larger than the limit, and
// that lock_file takes an exclusive lock within a bounded wait or says why it could not. The
// fixture gives each test its own folder and removes it afterwards. The tests put real links,
// pipes, folders and a socket at the names to be opened, and a forked child plays the other
// program that holds the lock.
class FileOpen : public ::testing::Test {
 protected:
  FileOpen() : folder(make_test_folder("file-open")) {}
  ~FileOpen() override {
    // With an error code, remove_all reports a failed removal there and does not throw it out of
    // the destructor, which would end the test program.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  std::filesystem::path write(const std::string& name, const std::string& bytes) {
    // The unnamed stream is destroyed at the end of this statement, so the bytes are flushed and
    // the file is closed before the path is returned.
    std::ofstream(folder / name, std::ios::binary) << bytes;
    return folder / name;
  }

  std::filesystem::path folder;
};

TEST_F(FileOpen, ReadsOnlyARegularFileWithinTheLimit) {
  const std::filesystem::path regular = write("regular.json", std::string("{}\0x", 4));
  // Ten bytes equal the limit passed below and eleven exceed it by one, which fixes the limit as
  // inclusive.
  write("exactly.json", std::string(10, 'a'));
  write("larger.json", std::string(11, 'a'));
  write("empty.json", "");
  // A regular file that a-file/inside.json uses as if it were a folder; the open then fails with
  // ENOTDIR, which counts as missing just as ENOENT does.
  write("a-file", "in the way");
  std::filesystem::create_symlink(regular, folder / "link.json");
  std::filesystem::create_symlink(folder / "nowhere.json", folder / "dangling.json");
  std::filesystem::create_directory(folder / "folder.json");
  ASSERT_EQ(::mkfifo((folder / "pipe.json").c_str(), 0644), 0);

  const struct {
    const char* name;
    FileRefusal refusal;
    std::string bytes;
    // The file type bits expected when the kind is refused; 0 for the other outcomes, too_large
    // included.
    unsigned type = 0;
    int error = 0;
  } cases[] = {
      {"regular.json", FileRefusal::none, std::string("{}\0x", 4)},
      {"exactly.json", FileRefusal::none, std::string(10, 'a')},
      {"empty.json", FileRefusal::none, ""},
      {"larger.json", FileRefusal::too_large, ""},
      {"missing.json", FileRefusal::missing, "", 0, ENOENT},
      {"a-file/inside.json", FileRefusal::missing, "", 0, ENOTDIR},
      {"link.json", FileRefusal::not_regular, "", S_IFLNK},
      {"dangling.json", FileRefusal::not_regular, "", S_IFLNK},
      {"folder.json", FileRefusal::not_regular, "", S_IFDIR},
      {"pipe.json", FileRefusal::not_regular, "", S_IFIFO},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A read that waited for a pipe's writer would hang here, until CTest's
    // limit stops this check.
    const FileBytes read = read_regular_file(folder / c.name, 10);
    EXPECT_EQ(read.refusal, c.refusal);
    EXPECT_EQ(read.bytes, c.bytes);
    EXPECT_EQ(read.type, c.type);
    EXPECT_EQ(read.error, c.error);
  }
  // An open that followed dangling.json and was allowed to create would have made this file.
  EXPECT_FALSE(std::filesystem::exists(folder / "nowhere.json"));
  EXPECT_EQ(file_type_name(S_IFIFO), "a named pipe");
  EXPECT_EQ(file_type_name(S_IFLNK), "a symbolic link");

  // A file read in several reads, past the size fstat gave at the open.
  const std::string large(300'000, 'x');
  write("large.json", large);
  EXPECT_EQ(read_regular_file(folder / "large.json", large.size()).bytes, large);
  // One byte less than the size must refuse the same file, so the limit also holds across several
  // reads.
  EXPECT_EQ(read_regular_file(folder / "large.json", large.size() - 1).refusal,
            FileRefusal::too_large);
}

TEST_F(FileOpen, TheLockIsHeldAcrossOpenFilesAndTheWaitIsBounded) {
  const std::filesystem::path lock_path = lock_file_name(folder / "garage-local.json");
  EXPECT_EQ(lock_path, folder / "garage-local.json.lock");
  {
    const FileLock first = lock_file(lock_path, 50ms);
    ASSERT_TRUE(first.held()) << first.failure;
    // A second open file description, as another program has it.
    const auto started = std::chrono::steady_clock::now();
    // The first lock lives until the end of this block, so this attempt has to run out its 50 ms.
    const FileLock second = lock_file(lock_path, 50ms);
    EXPECT_FALSE(second.held());
    EXPECT_EQ(second.error, EWOULDBLOCK);
    EXPECT_EQ(second.failure, lock_path.string() + " stayed locked by another program for 50 ms");
    EXPECT_GE(std::chrono::steady_clock::now() - started, 50ms);
  }
  // Released with its owner; the lock file stays.
  EXPECT_TRUE(lock_file(lock_path, 50ms).held());
  EXPECT_TRUE(std::filesystem::is_regular_file(lock_path));

  // Held by another process until it ends: a wait that outlasts the
  // holder gets the lock.
  int locked[2];
  // The child reports through the pipe locked, then blocks reading release until every write end
  // of that pipe is closed.
  int release[2];
  ASSERT_EQ(::pipe(locked), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(release[1]);
    // flock belongs to the open file description, so the child opens the file itself, and the
    // kernel frees the lock when the child exits.
    const int fd = ::open(lock_path.c_str(), O_RDWR | O_CLOEXEC);
    char byte = ::flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
    (void)::write(locked[1], &byte, 1);
    (void)::read(release[0], &byte, 1);
    ::_exit(0);
  }
  char byte = 0;
  // Blocks until the child has reported; without this, the attempt below could run before the
  // child holds the lock.
  ASSERT_EQ(::read(locked[0], &byte, 1), 1);
  ASSERT_EQ(byte, 'y');
  EXPECT_EQ(lock_file(lock_path, 50ms).error, EWOULDBLOCK);
  // After 100 ms this closes the last write end of release. The child closed its own copy at its
  // start, so its read now sees end of file and it exits, well within the 5 s wait below.
  std::thread ending([&] {
    std::this_thread::sleep_for(100ms);
    ::close(release[1]);
  });
  EXPECT_TRUE(lock_file(lock_path, 5s).held());
  // The thread must be joined before it is destroyed, or the program would terminate.
  ending.join();
  ::waitpid(child, nullptr, 0);
  // release[1] is absent because the thread has closed it; closing it twice could hit a descriptor
  // opened since under the same number.
  for (const int fd : {locked[0], locked[1], release[0]}) ::close(fd);
}

// Whatever stands at the lock file's name is named by its kind, with the
// lock file's path; a failure of the system names the lock file too.
TEST_F(FileOpen, TheLockFileIsNeverALinkOrAPipe) {
  const std::filesystem::path outside = write("outside.txt", "kept");
  std::filesystem::create_symlink(outside, folder / "a.lock");
  // made.txt does not exist, so an open that followed this link and created its target would leave
  // a file for the check at the end to find.
  std::filesystem::create_symlink(folder / "made.txt", folder / "b.lock");
  ASSERT_EQ(::mkfifo((folder / "c.lock").c_str(), 0644), 0);
  std::filesystem::create_directory(folder / "d.lock");
  bind_socket_at(folder / "e.lock");
  const struct {
    const char* name;
    const char* sentence;
  } cases[] = {
      {"a.lock", " is a symbolic link, not a lock file"},
      {"b.lock", " is a symbolic link, not a lock file"},
      {"c.lock", " is a named pipe, not a lock file"},
      {"d.lock", " is a folder, not a lock file"},
      {"e.lock", " is a socket, not a lock file"},
  };
  for (const auto& c : cases) {
    const FileLock lock = lock_file(folder / c.name, 50ms);
    EXPECT_FALSE(lock.held()) << c.name;
    EXPECT_EQ(lock.failure, (folder / c.name).string() + c.sentence);
  }
  EXPECT_EQ(read_file(outside), "kept");
  EXPECT_FALSE(std::filesystem::exists(folder / "made.txt"));
  EXPECT_EQ(lock_file(folder / "no-folder" / "f.lock", 50ms).failure,
            "The lock file " + (folder / "no-folder" / "f.lock").string() +
                " could not be opened: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace gearloom
