// The local garage file through its two commands on the in-memory desktop:
// what a save writes and answers, what a load takes, and that no file the
// rider's work is in is ever overwritten unread: a damaged or oversized one
// is moved aside, one a load left edits out of is copied, and racing saves
// leave the newest whole document. Nothing at the file's names is followed
// or waited on: links, pipes, folders and sockets are left alone.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/garage/local_garage.h"
#include "engine/ops/api.h"
#include "engine/ops/local_garage_load.h"
#include "shell/garage/garage_file.h"
#include "shell/garage/garage_file_merge.h"
#include "shell/garage/garage_file_size.h"
#include "shell/tuning/engine_command.h"
#include "tests/shell/other_process_lock.h"
#include "tests/shell/shell_fixture.h"
#include "tests/shell/socket_at.h"

namespace gearloom {
namespace {

using namespace std::chrono;

constexpr std::int64_t kFileNow = 1'700'000'000'000;
const char* const kStamp = "2026-12-12T114940Z";

class GarageFileCommands : public ShellFixture {
 protected:
  GarageFileCommands() { platform.pin_clock(sys_days{2026y / 12 / 12} + 11h + 49min + 40s); }

  std::filesystem::path data() { return platform.application_data_folder().value(); }
  std::filesystem::path file() { return data() / "garage-local.json"; }
  std::filesystem::path kept(const std::string& suffix = "") {
    return data() / ("garage-local.json.bad-" + std::string(kStamp) + suffix);
  }

  Json engine(const char* cmd, const Json& args = Json::object()) {
    CommandReply reply = call("engine", {{"cmd", cmd}, {"args", args}});
    EXPECT_TRUE(reply.ok()) << cmd << ": " << reply.text;
    return parse_json(reply.text).value();
  }

  // A Garage's document as the file holds it: with the file's line of
  // versions.
  std::string as_written(const GarageState& garage) {
    return write_local_garage_text(garage, states.get<GarageFile>().line);
  }

  void write(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }

  // Two bikes made on this PC, one with a pending edit list of its own.
  void make_bikes() {
    engine("garage.local_new", {{"make", "Suzuki"}, {"model", "GSX-R1000"}, {"now_ms", kFileNow}});
    engine("garage.local_new",
           {{"make", "Honda"}, {"model", "CBR600RR"}, {"year", 2009}, {"now_ms", kFileNow + 1}});
  }

  std::size_t files_in_data() {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(data()),
                                                  std::filesystem::directory_iterator()));
  }

  // The names in the data folder, in order.
  std::set<std::string> names_in_data() {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(data())) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }
  const std::set<std::string> kFileAndLock{"garage-local.json", "garage-local.json.lock"};

  std::filesystem::path lock() { return data() / "garage-local.json.lock"; }

  std::string unread_sentence() {
    return "Another Gearloom holds the garage file " + file().string() +
           ", so it was not read yet; your Garage on this PC can change once Gearloom has read it";
  }

  static unsigned mode_of(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
  }

  // Writes `path` until its file system has no room left.
  static void fill_blocks(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    EXPECT_EQ(errno, ENOSPC);
    ::close(fd);
  }

  // Makes empty files in `folder` until its file system has no inode left.
  static void fill_inodes(const std::filesystem::path& folder) {
    for (int n = 0;; ++n) {
      const std::filesystem::path name = folder / ("inode-" + std::to_string(n));
      const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
      if (fd < 0) {
        EXPECT_EQ(errno, ENOSPC);
        return;
      }
      ::close(fd);
    }
  }
};

TEST_F(GarageFileCommands, SaveWritesTheDocumentAndAnswersItsPath) {
  make_bikes();
  const CommandReply saved = call("garage_local_save");
  ASSERT_TRUE(saved.ok()) << saved.text;
  EXPECT_EQ(parse_json(saved.text).value(), file().string());
  EXPECT_EQ(file().string(), (data() / "garage-local.json").string());
  const std::string bytes = read_file(file());
  // The first file here starts a line of versions of its own, which every
  // save after it keeps.
  const std::string line = document_line(parse_json(bytes).value());
  EXPECT_EQ(line.size(), 16u) << bytes;
  EXPECT_EQ(bytes, write_local_garage_text(states.get<Engine>().state.garage, line));
  EXPECT_EQ(names_in_data(), kFileAndLock);  // no temporary file stays behind

  ASSERT_TRUE(call("garage_local_save").ok());
  EXPECT_EQ(read_file(file()), bytes);
}

TEST_F(GarageFileCommands, LoadWithoutAFileAnswersTheCurrentList) {
  make_bikes();
  const Json list = engine("garage.remote_list");
  CommandReply loaded = call("garage_local_load");
  ASSERT_TRUE(loaded.ok()) << loaded.text;
  EXPECT_EQ(parse_json(loaded.text).value(), list);
  EXPECT_FALSE(std::filesystem::exists(data()));

  // A data folder whose place holds a file: there is no garage file either.
  write(data(), "in the way");
  loaded = call("garage_local_load");
  ASSERT_TRUE(loaded.ok()) << loaded.text;
  EXPECT_EQ(parse_json(loaded.text).value(), list);
}

TEST_F(GarageFileCommands, LoadGivesTheSavedGarageBack) {
  make_bikes();
  engine("garage.remote_ingest",
         {{"garage", {{"schema", "corvantis-garage-v1"}, {"bikes", {{{"id", "b1"}}}}}}});
  engine("garage.spec_set",
         {{"id", "b1"}, {"edits", Json::parse(R"([["bike", "name", "Blue"]])")}});
  const Json list = engine("garage.remote_list");
  ASSERT_TRUE(call("garage_local_save").ok());
  engine("garage.local_import", {{"state", {{"schema", "corvantis-loom-garage-local/1"}}}});
  ASSERT_NE(engine("garage.remote_list"), list);

  const CommandReply loaded = call("garage_local_load");
  ASSERT_TRUE(loaded.ok()) << loaded.text;
  EXPECT_EQ(parse_json(loaded.text).value(), list);
  EXPECT_EQ(names_in_data(), kFileAndLock);  // nothing was dropped, so nothing is copied
}

TEST_F(GarageFileCommands, AFileThatCannotBeTakenIsMovedAsideBeforeTheRefusal) {
  make_bikes();
  const Json list = engine("garage.remote_list");
  struct Case {
    std::string bytes;
    std::string reason;
  };
  const Case cases[] = {
      {"{}", "Not a Gearloom garage file"},
      {R"({"schema":"corvantis-loom-garage-local/2","local":[{"id":"gl-x-0"}]})",
       "Not a Gearloom garage file"},
      {"{\"schema\":\"corvantis-loom-garage-local/1\",", ""},  // the JSON reader's text
  };
  std::string suffix;
  int n = 1;
  for (const Case& c : cases) {
    write(file(), c.bytes);
    const CommandReply loaded = call("garage_local_load");
    const std::string reason = c.reason.empty() ? parse_json(c.bytes).error() : c.reason;
    EXPECT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.text, reason + ". The file was kept as " + kept(suffix).string() + ".");
    EXPECT_EQ(read_file(kept(suffix)), c.bytes);  // the original bytes, under a free name
    EXPECT_FALSE(std::filesystem::exists(file()));
    suffix = "-" + std::to_string(++n);
  }
  EXPECT_EQ(engine("garage.remote_list"), list);  // the Garage is as it was

  // The next save writes a new file and leaves the kept ones alone.
  ASSERT_TRUE(call("garage_local_save").ok());
  EXPECT_EQ(read_file(kept()), "{}");
  EXPECT_EQ(files_in_data(), 5u);  // three kept, the file and its lock
}

// A garage file the system will not let Gearloom read (here: another
// account's, mode 000) may hold a Garage: it stays where it is, unread.
// The load says why, and so does every save and change until it reads;
// then the next change loads it first, and nothing of it is lost.
TEST_F(GarageFileCommands, AFileThatCannotBeReadStaysWhereItIs) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to act as another account";
  make_bikes();
  ASSERT_TRUE(call("garage_local_save").ok());
  const std::string saved = read_file(file());
  engine("garage.local_import", {{"state", {{"schema", "corvantis-loom-garage-local/1"}}}});
  ASSERT_EQ(::chmod(data().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(file().c_str(), 0), 0);
  const std::string why =
      "The garage file " + file().string() + " could not be read: Permission denied (os error 13)";
  ASSERT_EQ(::seteuid(65534), 0);
  const CommandReply loaded = call("garage_local_load");
  const CommandReply save = call("garage_local_save");
  const CommandReply change = call(
      "engine",
      {{"cmd", "garage.local_new"}, {"args", {{"make", "KTM"}, {"model", "Duke"}, {"now_ms", 1}}}});
  ASSERT_EQ(::seteuid(0), 0);
  EXPECT_EQ(loaded.text, why);
  EXPECT_EQ(save.text, why);
  EXPECT_EQ(change.text, why);
  EXPECT_EQ(names_in_data(), kFileAndLock);  // nothing moved aside
  ASSERT_EQ(::chmod(file().c_str(), 0600), 0);
  EXPECT_EQ(read_file(file()), saved);

  // Readable again: the next change loads the file first.
  engine("garage.local_new", {{"make", "KTM"}, {"model", "Duke"}, {"now_ms", 1}});
  const Json list = engine("garage.remote_list");
  EXPECT_EQ(list["bikes"].size(), parse_json(saved).value()["bikes"].size() +
                                      parse_json(saved).value()["local"].size() + 1);
}

// Another program puts its good garage file in place between the load's
// read of a damaged one and the move aside (the test's hook in that gap).
// One that takes the lock file must wait until the load is done, and its
// file then stands; one that ignores the lock replaces the damaged file
// meanwhile, and the load leaves its file where it is rather than moving it
// aside. Either way the good file stays at the name.
TEST_F(GarageFileCommands, ALoadMovesAsideOnlyTheFileItRead) {
  std::filesystem::create_directories(data());
  const std::filesystem::path good = data().parent_path() / "good.json";
  const std::string good_text =
      R"({"local":[{"id":"gl-other-0","make":"Ducati"}],"schema":"corvantis-loom-garage-local/1"})";
  write(good, good_text);
  const std::string put_in_place = "cp '" + good.string() + "' '" + file().string() +
                                   ".other' && mv '" + file().string() + ".other' '" +
                                   file().string() + "'";
  const std::string damaged = "{\"schema\":";
  const std::string reason = parse_json(damaged).error();
  const struct {
    const char* name;
    std::string program;
    std::string answer;
    bool damaged_kept;
  } cases[] = {
      {"takes the lock", "flock -n -E 75 '" + lock().string() + "' sh -c \"" + put_in_place + "\"",
       reason + ". The file was kept as " + kept().string() + ".", true},
      {"ignores the lock", "sh -c \"" + put_in_place + "\"",
       reason + ". Another program put a new file in its place meanwhile, so Gearloom left that "
                "one where it is.",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& entry : std::filesystem::directory_iterator(data())) {
      std::filesystem::remove(entry.path());
    }
    write(file(), damaged);
    int status = -1;
    states.get<GarageFile>().before_set_aside = [&] { status = std::system(c.program.c_str()); };
    const CommandReply loaded = call("garage_local_load");
    states.get<GarageFile>().before_set_aside = nullptr;
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 75) {
      // The lock was held across the gap: the program puts its file in
      // place once the load has let it go.
      ASSERT_EQ(std::system(c.program.c_str()), 0);
    } else {
      ASSERT_EQ(WEXITSTATUS(status), 0);
    }
    EXPECT_EQ(loaded.text, c.answer);
    EXPECT_EQ(read_file(file()), good_text);
    EXPECT_EQ(std::filesystem::exists(kept()), c.damaged_kept);
    if (c.damaged_kept) {
      EXPECT_EQ(read_file(kept()), damaged);
    }
  }
}

TEST_F(GarageFileCommands, ADamagedFileIsAnsweredWithThePlainSentence) {
  const struct {
    std::string bytes;
    const char* sentence;
  } cases[] = {
      {R"({"schema":"corvantis-loom-garage-local/1","bikes":[{"id":"b1",make":"x"}]})",
       "expected a member name in double quotes at line 1 column 63"},
      {"", "unexpected end of the text at line 1 column 1"},
      {"{\"schema\":\n  nope}", "expected value at line 2 column 4"},
      {R"({"schema":"corvantis-loom-garage-local/1"} x)",
       "trailing characters at line 1 column 44"},
      {"{\"schema\":\"corvantis-loom-garage-local/1\u0007\"}",
       "control character in a string at line 1 column 41"},
  };
  std::string suffix;
  int n = 1;
  for (const auto& c : cases) {
    write(file(), c.bytes);
    const CommandReply loaded = call("garage_local_load");
    EXPECT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.text,
              std::string(c.sentence) + ". The file was kept as " + kept(suffix).string() + ".");
    EXPECT_EQ(read_file(kept(suffix)), c.bytes);
    suffix = "-" + std::to_string(++n);
  }
}

// What stands at the file's name but is no regular file: the load answers
// at once (a named pipe never makes it wait for a writer), names the path,
// leaves the entry where it is and follows no link; saves leave it alone
// until a load works.
TEST_F(GarageFileCommands, ALoadLeavesWhatIsNoRegularFileWhereItIs) {
  make_bikes();
  const Json list = engine("garage.remote_list");
  const std::filesystem::path outside = folder_ / "elsewhere.json";
  const std::string garage_text = R"({"schema":"corvantis-loom-garage-local/1","bikes":[]})";
  write(outside, garage_text);
  struct Case {
    const char* kind;
    std::function<void(const std::filesystem::path&)> make;
  };
  const Case cases[] = {
      {"a named pipe", [](const auto& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0); }},
      {"a folder", [](const auto& at) { std::filesystem::create_directory(at); }},
      {"a symbolic link", [&](const auto& at) { std::filesystem::create_symlink(outside, at); }},
      {"a socket", [](const auto& at) { bind_socket_at(at); }},
  };
  std::filesystem::create_directories(data());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    c.make(file());
    std::filesystem::file_status before = std::filesystem::symlink_status(file());
    // A load that waited for the pipe's writer would hang here, until
    // CTest's limit stops this check.
    const Result<Json> loaded = load_local_garage_file(app);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), "The garage file " + file().string() + " is " + c.kind +
                                  ", not a regular file, so it was left where it is");
    EXPECT_EQ(std::filesystem::symlink_status(file()).type(), before.type());
    EXPECT_FALSE(std::filesystem::exists(kept()));
    EXPECT_EQ(engine("garage.remote_list"), list);  // the Garage is as it was

    const CommandReply saved = call("garage_local_save");
    EXPECT_EQ(saved.text,
              "The garage file " + file().string() + " could not be read, so it was not replaced");
    EXPECT_EQ(std::filesystem::symlink_status(file()).type(), before.type());
    EXPECT_EQ(read_file(outside), garage_text);

    std::filesystem::remove(file());
    ASSERT_TRUE(call("garage_local_load").ok());
    ASSERT_TRUE(call("garage_local_save").ok());
    std::filesystem::remove(file());
  }
}

// A link planted at the old temporary name, or at any name a save may give
// its temporary file, is never written through: the file outside the data
// folder keeps its bytes (or is never made), and the link stays a link.
TEST_F(GarageFileCommands, ASaveNeverWritesThroughAPlantedLink) {
  make_bikes();
  std::filesystem::create_directories(data());
  const std::filesystem::path outside = folder_ / "outside.txt";
  const std::filesystem::path missing = folder_ / "made-through-a-link.txt";
  write(outside, "the rider's other file");
  const std::string pid = std::to_string(::getpid());
  std::vector<std::filesystem::path> links;
  for (const std::string& name :
       {std::string("garage-local.json.tmp"), "garage-local." + pid + "-0.json.tmp",
        "garage-local." + pid + "-1.json.tmp", "garage-local.json." + pid + "-0.tmp"}) {
    links.push_back(data() / name);
    std::filesystem::create_symlink(links.size() % 2 == 1 ? outside : missing, links.back());
  }

  for (int save = 0; save < 3; ++save) {
    const CommandReply saved = call("garage_local_save");
    ASSERT_TRUE(saved.ok()) << saved.text;
  }
  EXPECT_EQ(read_file(outside), "the rider's other file");
  EXPECT_FALSE(std::filesystem::exists(missing));
  for (const auto& link : links) EXPECT_TRUE(std::filesystem::is_symlink(link)) << link;
  EXPECT_FALSE(std::filesystem::is_symlink(file()));
  EXPECT_EQ(read_file(file()), as_written(states.get<Engine>().state.garage));
}

// A file past 80 MiB is refused before it is read and kept under the bad
// name whole; one of exactly 80 MiB is read.
TEST_F(GarageFileCommands, AFileLargerThanTheLimitIsSetAsideUnread) {
  make_bikes();
  const Json list = engine("garage.remote_list");
  constexpr std::size_t kLimit = kMaxGarageFileBytes;
  std::string bytes = R"({"schema":"corvantis-loom-garage-local/1"})";
  bytes.resize(kLimit + 1, ' ');
  write(file(), bytes);
  const CommandReply refused = call("garage_local_load");
  EXPECT_EQ(refused.text,
            "The garage file is larger than 80 MiB. The file was kept as " + kept().string() + ".");
  EXPECT_EQ(std::filesystem::file_size(kept()), kLimit + 1);
  EXPECT_FALSE(std::filesystem::exists(file()));
  EXPECT_EQ(engine("garage.remote_list"), list);

  bytes.resize(kLimit);
  write(file(), bytes);
  const CommandReply loaded = call("garage_local_load");
  ASSERT_TRUE(loaded.ok()) << loaded.text.substr(0, 200);
  EXPECT_EQ(parse_json(loaded.text).value()["bikes"].size(), 0u);
}

TEST_F(GarageFileCommands, DroppedEditsLeaveACopyOfTheFile) {
  const std::string bytes = std::string(R"({"schema":"corvantis-loom-garage-local/1",)") +
                            R"("bikes":[{"id":"b1"}],"local":[{"id":"gl-1-0","make":"Suzuki"}],)" +
                            R"("pending":{"b1":[{"ns":"bike","key":"redline","value":99999},)" +
                            R"({"ns":"bike","key":"name","value":"Blue"}],)" +
                            R"("b2":[{"ns":"bike"}],"gl-1-0":[["bike","name","Mine"]]}})";
  write(file(), bytes);
  const CommandReply loaded = call("garage_local_load");
  ASSERT_TRUE(loaded.ok()) << loaded.text;
  const Json list = parse_json(loaded.text).value();
  EXPECT_EQ(list["bikes"][0]["name"], "Blue");
  EXPECT_EQ(list["bikes"][0]["pending"], 1);
  EXPECT_EQ(list["bikes"][1]["pending"], 1);
  EXPECT_EQ(read_file(kept()), bytes);
  EXPECT_EQ(read_file(file()), bytes);  // replaced only by the next save

  // A file whose every edit loads needs no copy.
  ASSERT_TRUE(call("garage_local_save").ok());
  ASSERT_TRUE(call("garage_local_load").ok());
  EXPECT_FALSE(std::filesystem::exists(kept("-2")));
}

TEST_F(GarageFileCommands, FolderAndPathFailuresAnswerTheSystemsText) {
  make_bikes();
  std::filesystem::remove_all(data().parent_path());
  std::ofstream(data().parent_path()) << "a file where the data folder's parent should be";
  const CommandReply blocked = call("garage_local_save");
  EXPECT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.text, "The folder " + data().parent_path().string() +
                              " could not be made: Not a directory (os error 20)");
  EXPECT_FALSE(std::filesystem::exists(file()));

  platform.fail_data_folder("the home folder is not known");
  EXPECT_EQ(call("garage_local_save").text, "the home folder is not known");
  EXPECT_EQ(call("garage_local_load").text, "the home folder is not known");
}

// A data folder whose garage file path leaves no room for the kept name:
// the file opens, but moving it aside fails with "File name too long".
class UnmovableGarageFile : public ::testing::Test {
 protected:
  UnmovableGarageFile()
      : root_(make_test_folder("unmovable")),
        platform(deep_folder(root_)),
        pool(1),
        app{platform, states, pool} {
    register_managed_states(states);
    platform.pin_clock(sys_days{2026y / 12 / 12} + 11h + 49min + 40s);
  }
  ~UnmovableGarageFile() override {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  static std::filesystem::path deep_folder(const std::filesystem::path& root) {
    std::filesystem::path folder = root;
    const std::size_t wanted = 4080 - std::string("/garage-local.json").size();
    while (folder.string().size() + 201 <= wanted) folder /= std::string(200, 'd');
    folder /= std::string(wanted - folder.string().size() - 1, 'e');
    return folder;
  }

  CommandReply call(std::string_view name) { return run_command(app, platform, name); }

  std::filesystem::path root_;
  MemoryPlatform platform;
  ManagedStates states;
  WorkerPool pool;
  AppHandle app;
};

TEST_F(UnmovableGarageFile, SavesRefuseUntilALoadWorks) {
  const std::filesystem::path file =
      platform.application_data_folder().value() / "garage-local.json";
  ASSERT_EQ(file.string().size(), 4080u);
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << "{}";
  const CommandReply loaded = call("garage_local_load");
  EXPECT_EQ(loaded.text,
            "Not a Gearloom garage file. The file could not be moved aside either (File name "
            "too long (os error 36)), so Gearloom will not replace it.");
  const CommandReply saved = call("garage_local_save");
  EXPECT_FALSE(saved.ok());
  EXPECT_EQ(saved.text,
            "The garage file " + file.string() + " could not be read, so it was not replaced");
  EXPECT_EQ(read_file(file), "{}");

  // Once the rider has put a readable file there, loading and saving work.
  std::ofstream(file) << R"({"schema":"corvantis-loom-garage-local/1"})";
  ASSERT_TRUE(call("garage_local_load").ok());
  ASSERT_TRUE(call("garage_local_save").ok());
  EXPECT_EQ(read_file(file).substr(0, 14), R"({"active":null)");
}

// The window's thread only hands the file commands on: with another
// process holding the lock, an engine request sent behind a load or a save
// answers while they wait (their wait lasts until the lock is let go), and
// a wait that ends with the lock still held answers its sentence and
// writes nothing.
TEST_F(GarageFileCommands, TheWindowNeverWaitsWhileAnotherProcessHoldsTheLock) {
  make_bikes();
  std::filesystem::create_directories(data());
  for (const char* command : {"garage_local_load", "garage_local_save"}) {
    SCOPED_TRACE(command);
    states.get<GarageFile>().lock_wait = 24h;
    OtherProcessLock other(lock());
    ASSERT_TRUE(other.held());
    std::optional<CommandReply> waited;
    std::optional<CommandReply> state;
    ASSERT_TRUE(
        dispatch_command(app, command, Json::object(), [&](CommandReply r) { waited = r; }));
    ASSERT_TRUE(dispatch_command(app, "engine", {{"cmd", "state"}, {"args", Json::object()}},
                                 [&](CommandReply r) { state = r; }));
    drain_until([&] { return state.has_value(); });
    EXPECT_TRUE(state->ok()) << state->text;
    EXPECT_FALSE(waited.has_value()) << "the file command answered while the lock was held";
    other.release();
    drain_until([&] { return waited.has_value(); });
    EXPECT_TRUE(waited->ok()) << waited->text;
  }
  const std::string saved = read_file(file());

  states.get<GarageFile>().lock_wait = 1500ms;
  OtherProcessLock other(lock());
  ASSERT_TRUE(other.held());
  const struct {
    const char* command;
    std::string sentence;
  } cases[] = {
      {"garage_local_save", "Another Gearloom holds the garage file " + file().string() +
                                ", so it was not saved (its lock file stayed locked for 1500 ms)"},
      {"garage_local_load", unread_sentence()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const CommandReply refused = call(c.command);
    EXPECT_EQ(refused.text, c.sentence);
  }
  EXPECT_EQ(read_file(file()), saved);
}

// A lock another Gearloom held over the start-up load, then let go: the
// load says so, and until the file is read every change of the Garage is
// refused with that sentence (so none is accepted and then dropped) and
// the file stays as it is. Once the lock is free, the next use of the
// Garage reads the file first: its bikes stay, a bike made afterwards joins
// them, and saves work again.
TEST_F(GarageFileCommands, ALoadThatCouldNotLockIsTriedAgainAndNothingIsLost) {
  make_bikes();
  ASSERT_TRUE(call("garage_local_save").ok());
  const std::string earlier = read_file(file());
  // A run that starts with an empty Garage.
  engine("garage.local_import", {{"state", {{"schema", "corvantis-loom-garage-local/1"}}}});
  states.get<GarageFile>().lock_wait = 200ms;

  OtherProcessLock other(lock());
  ASSERT_TRUE(other.held());
  const CommandReply loaded = call("garage_local_load");
  EXPECT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.text, unread_sentence());

  const Json new_bike = {{"make", "Kawasaki"}, {"model", "ZX-10R"}, {"now_ms", kFileNow + 5}};
  const struct {
    const char* command;
    Json args;
  } changes[] = {
      {"engine", {{"cmd", "garage.local_new"}, {"args", new_bike}}},
      {"engine",
       {{"cmd", "garage.local_import"}, {"args", {{"state", parse_json(earlier).value()}}}}},
      {"garage_local_save", Json::object()},
      {"garage_sync", Json::object()},
      {"garage_pull", Json::object()},
  };
  for (const auto& c : changes) {
    const CommandReply refused = call(c.command, c.args);
    EXPECT_FALSE(refused.ok()) << c.command;
    EXPECT_EQ(refused.text, unread_sentence()) << c.command;
  }
  EXPECT_EQ(engine("garage.remote_list")["bikes"].size(), 0u);  // a look is answered
  EXPECT_EQ(read_file(file()), earlier);

  other.release();
  EXPECT_EQ(engine("garage.remote_list")["bikes"].size(), 2u);  // read on the next look
  engine("garage.local_new", new_bike);
  ASSERT_TRUE(call("garage_local_save").ok());
  EngineState fresh = make_engine_state();
  const Result<LocalGarageLoad> next_start =
      load_local_garage(fresh, parse_json(read_file(file())).value());
  ASSERT_TRUE(next_start) << next_start.error();
  std::multiset<std::string> makes;
  for (const Json& bike : next_start.value().list["bikes"]) makes.insert(bike["make"]);
  EXPECT_EQ(makes, (std::multiset<std::string>{"Honda", "Kawasaki", "Suzuki"}));
}

// The folders a save makes are 0700 and the files it writes 0600; a lock
// file an older run left readable by others is made the user's alone, so
// another account cannot open it to hold the lock.
TEST_F(GarageFileCommands, TheFilesAndFoldersAreTheUsersAlone) {
  make_bikes();
  ASSERT_TRUE(call("garage_local_save").ok());
  EXPECT_EQ(mode_of(data()), 0700u);
  EXPECT_EQ(mode_of(file()), 0600u);
  EXPECT_EQ(mode_of(lock()), 0600u);

  // As an older run left them.
  ASSERT_EQ(::chmod(data().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(file().c_str(), 0644), 0);
  ASSERT_EQ(::chmod(lock().c_str(), 0644), 0);
  ASSERT_TRUE(call("garage_local_load").ok());
  EXPECT_EQ(mode_of(lock()), 0600u);
  ASSERT_TRUE(call("garage_local_save").ok());
  EXPECT_EQ(mode_of(file()), 0600u);

  if (::geteuid() != 0) return;  // another account is only at hand for root
  const std::string lock_path = lock().string();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setuid(65534) != 0) ::_exit(2);
    const int fd = ::open(lock_path.c_str(), O_RDONLY | O_CLOEXEC);
    ::_exit(fd < 0 && errno == EACCES ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "another account could open the lock file";
}

// Saves killed midway leave their temporary files; a save or a load,
// holding the lock, removes every one of them it finds, and nothing else.
TEST_F(GarageFileCommands, SavesAndLoadsRemoveTheTemporariesOfKilledSaves) {
  make_bikes();
  std::filesystem::create_directories(data());
  const std::string pid = std::to_string(::getpid());
  const std::vector<std::string> leftovers = {"garage-local." + pid + "-0.json.tmp",
                                              "garage-local.31337-0.json.tmp",
                                              "garage-local.31338-4.json.tmp"};
  const std::string rider_file = "garage-local.backup.json";
  write(data() / rider_file, "the rider's own copy");
  for (const char* command : {"garage_local_save", "garage_local_load"}) {
    SCOPED_TRACE(command);
    for (const std::string& name : leftovers) write(data() / name, std::string(4096, 'x'));
    ASSERT_TRUE(call(command).ok());
    std::set<std::string> expected = kFileAndLock;
    expected.insert(rider_file);
    EXPECT_EQ(names_in_data(), expected);
  }
}

// Every sentence of the file system names the file and the fault; a load
// whose lock file cannot be made for want of space reads the file as it
// does in a read-only folder.
TEST_F(GarageFileCommands, EverySentenceNamesTheFileAndTheFault) {
  make_bikes();
  ASSERT_TRUE(call("garage_local_save").ok());
  const std::string saved = read_file(file());
  const struct {
    const char* what;
    std::function<void()> make;
    std::string sentence;
  } entries[] = {
      {"a folder", [&] { std::filesystem::create_directory(lock()); },
       lock().string() + " is a folder, not a lock file"},
      {"a socket", [&] { bind_socket_at(lock()); },
       lock().string() + " is a socket, not a lock file"},
  };
  for (const auto& c : entries) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(lock());
    c.make();
    EXPECT_EQ(call("garage_local_save").text, c.sentence);
    EXPECT_EQ(call("garage_local_load").text, c.sentence);
    std::filesystem::remove(lock());
    ASSERT_TRUE(call("garage_local_load").ok());
  }
  EXPECT_EQ(read_file(file()), saved);

  // Another account's save: the lock file it cannot open, then the folder
  // it cannot write in.
  if (::geteuid() == 0) {
    GarageFile& garage_file = states.get<GarageFile>();
    const GarageSnapshot document = snapshot_local_garage(garage_file, states.get<Engine>().state);
    ASSERT_EQ(::chmod(data().c_str(), 0755), 0);
    const struct {
      mode_t lock_mode;
      std::string sentence;
    } denied[] = {
        {0600, "The lock file " + lock().string() +
                   " could not be opened: Permission denied (os error 13)"},
        // The save reads the file first, to take in another program's write;
        // one it may not read stays where it is, and nothing replaces it.
        {0666, "The garage file " + file().string() +
                   " could not be read: Permission denied (os error 13)"},
    };
    for (const auto& c : denied) {
      ASSERT_EQ(::chmod(lock().c_str(), c.lock_mode), 0);
      ASSERT_EQ(::seteuid(65534), 0);
      const Result<std::string> refused = save_local_garage_file(app, document);
      ASSERT_EQ(::seteuid(0), 0);
      ASSERT_FALSE(refused);
      EXPECT_EQ(refused.error(), c.sentence);
    }
    ASSERT_EQ(::chmod(lock().c_str(), 0600), 0);
  }

  // Out of space: a tiny file system of its own at the data folder, where
  // root may mount one.
  const std::filesystem::path saved_copy = folder_ / "saved-copy.json";
  std::filesystem::copy_file(file(), saved_copy);
  std::filesystem::remove_all(data());
  std::filesystem::create_directories(data());
  if (::mount("gearloom-test", data().c_str(), "tmpfs", 0, "size=64k,nr_inodes=8,mode=0700") != 0) {
    GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
  }
  struct Unmount {
    std::filesystem::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{data()};
  std::filesystem::copy_file(saved_copy, file());
  ASSERT_TRUE(call("garage_local_load").ok());  // makes the lock file
  fill_blocks(data() / "filler");
  engine("garage.local_new",
         {{"make", "Ducati"}, {"model", "Panigale V4"}, {"now_ms", kFileNow + 9}});
  EXPECT_EQ(call("garage_local_save").text,
            "The file " + file().string() +
                " could not be written: No space left on device (os error 28)");
  EXPECT_EQ(read_file(file()), saved);

  std::filesystem::remove(lock());
  std::filesystem::remove(data() / "filler");
  fill_inodes(data());
  const CommandReply loaded = call("garage_local_load");
  ASSERT_TRUE(loaded.ok()) << loaded.text;
  EXPECT_EQ(parse_json(loaded.text).value()["bikes"].size(), 2u);
  EXPECT_FALSE(std::filesystem::exists(lock()));
}

// Commands sent in one breath behind the start-up load take effect after
// it, whichever worker starts first: a save writes the Garage the load read
// (all 50 bikes of the file), and a bike made joins the file's bikes (19,
// room for one more) instead of being dropped by the load. Repeated, since
// the workers' race is not the same each time.
TEST_F(GarageFileCommands, CommandsSentBehindTheLoadTakeEffectAfterIt) {
  auto file_of = [](int bikes) {
    Json document = {{"schema", kLocalGarageSchema}, {"local", Json::array()}};
    for (int i = 0; i < bikes; ++i) {
      document["local"].push_back(
          {{"id", "gl-" + std::to_string(i) + "-0"}, {"make", "Suzuki"}, {"model", "GSX-R"}});
    }
    return write_json(document);
  };
  const Json empty_run = {{"state", {{"schema", kLocalGarageSchema}}}};
  const Json new_bike = {{"make", "Kawasaki"}, {"model", "ZX-10R"}, {"now_ms", kFileNow}};

  const struct {
    const char* name;
    const char* command;
    Json args;
    int file_bikes;
    std::size_t bikes_after;  // in memory; the file keeps its own
  } cases[] = {
      {"save", "garage_local_save", Json::object(), 50, 50},
      {"bike made", "engine", {{"cmd", "garage.local_new"}, {"args", new_bike}}, 19, 20},
  };
  for (const auto& c : cases) {
    const std::string text = file_of(c.file_bikes);
    int lost = 0;
    for (int trial = 0; trial < 40; ++trial) {
      engine("garage.local_import", empty_run);
      write(file(), text);
      std::optional<CommandReply> loaded;
      std::optional<CommandReply> behind;
      ASSERT_TRUE(dispatch_command(app, "garage_local_load", Json::object(),
                                   [&](CommandReply r) { loaded = r; }));
      ASSERT_TRUE(dispatch_command(app, c.command, c.args, [&](CommandReply r) { behind = r; }));
      drain_until([&] { return loaded.has_value() && behind.has_value(); });
      ASSERT_TRUE(loaded->ok()) << loaded->text;
      ASSERT_TRUE(behind->ok()) << c.name << ": " << behind->text;
      const std::size_t in_memory = engine("garage.remote_list")["bikes"].size();
      const std::size_t in_file = parse_json(read_file(file())).value()["local"].size();
      if (in_memory != c.bikes_after || in_file != static_cast<std::size_t>(c.file_bikes)) ++lost;
    }
    EXPECT_EQ(lost, 0) << c.name << ": data lost in " << lost << " of 40 trials";
  }
}

// Another program's write is merged with the Engine free; a server's answer
// taken in while the merge ran is kept, with the other program's bike
// beside it, in the Garage and in the file.
TEST_F(GarageFileCommands, AMergeLeavesTheEngineFreeAndKeepsWhatCameInMeanwhile) {
  auto answer = [](std::initializer_list<const char*> ids) {
    Json bikes = Json::array();
    for (const char* id : ids) bikes.push_back({{"id", id}, {"make", "Honda"}, {"model", id}});
    return Json{{"garage", {{"schema", "corvantis-garage-v1"}, {"bikes", bikes}}}};
  };
  engine("garage.remote_ingest", answer({"b1"}));
  ASSERT_TRUE(call("garage_local_save").ok());
  Json theirs = parse_json(read_file(file())).value();
  theirs["local"].push_back({{"id", "gl-there-0"}, {"make", "Suzuki"}, {"model", "GSX-R"}});
  write(file(), write_json(theirs));

  Engine& held = states.get<Engine>();
  bool engine_was_free = false;
  states.get<GarageFile>().before_take_in = [&] {
    std::unique_lock<std::mutex> hold(held.lock, std::try_to_lock);
    engine_was_free = hold.owns_lock();
    if (!hold.owns_lock()) return;
    const EngineReply taken =
        run_engine_op(held.state, "garage.remote_ingest", answer({"b1", "b2"}));
    EXPECT_EQ(taken.kind, EngineReply::Kind::value) << taken.error;
  };
  ASSERT_TRUE(call("garage_local_save").ok());
  EXPECT_TRUE(engine_was_free);

  std::vector<std::string> listed;
  const Json list = engine("garage.remote_list");
  for (const Json& bike : list["bikes"]) listed.push_back(bike["id"].get<std::string>());
  EXPECT_EQ(listed, (std::vector<std::string>{"b1", "b2", "gl-there-0"}));
  const Json saved = parse_json(read_file(file())).value();
  EXPECT_EQ(saved["bikes"].size(), 2u);
  EXPECT_EQ(saved["local"], Json::array({theirs["local"][0]}));
}

TEST_F(GarageFileCommands, AnOlderDocumentNeverReplacesANewerOne) {
  make_bikes();
  GarageFile& garage_file = states.get<GarageFile>();
  Engine& engine_state = states.get<Engine>();
  const GarageSnapshot older = snapshot_local_garage(garage_file, engine_state.state);
  engine("garage.local_delete", {{"id", engine("garage.remote_list")["bikes"][0]["id"]}});
  const GarageSnapshot newer = snapshot_local_garage(garage_file, engine_state.state);
  ASSERT_TRUE(save_local_garage_file(app, newer));
  const Result<std::string> skipped = save_local_garage_file(app, older);
  ASSERT_TRUE(skipped);
  EXPECT_EQ(skipped.value(), file().string());
  EXPECT_EQ(read_file(file()), as_written(newer.garage));
}

TEST_F(GarageFileCommands, RacingSavesLeaveTheNewestWholeDocument) {
  constexpr int kSaves = 200;
  auto saver = [this](const char* model) {
    for (int i = 0; i < kSaves; ++i) {
      const Json args = {{"make", "Suzuki"}, {"model", model}, {"now_ms", kFileNow + i}};
      run_engine_command_locked(states.get<Engine>(), "garage.local_delete", Json(),
                                [&](EngineState& state, std::string_view, const Json&) {
                                  state.garage.local.clear();
                                  return run_garage_op(state, "garage.local_new", args);
                                });
      const Result<std::string> saved = save_local_garage(app);
      EXPECT_TRUE(saved) << saved.error();
    }
  };
  std::thread first(saver, "GSX-R1000");
  std::thread second(saver, "Hayabusa");
  first.join();
  second.join();

  const std::string bytes = read_file(file());
  EXPECT_EQ(bytes, as_written(states.get<Engine>().state.garage));
  EngineState fresh = make_engine_state();
  const Result<LocalGarageLoad> loaded = load_local_garage(fresh, parse_json(bytes).value());
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(loaded.value().list["bikes"].size(), 1u);
  EXPECT_EQ(names_in_data(), kFileAndLock);
}

// The garage file keeps one line of versions while every save starts from
// it; a save where no file stands (none yet, removed, or moved aside)
// starts a new one.
TEST_F(GarageFileCommands, ASaveWhereNoFileStandsStartsANewLineOfVersions) {
  make_bikes();
  ASSERT_TRUE(call("garage_local_save").ok());
  const std::string first = document_line(parse_json(read_file(file())).value());
  engine("garage.spec_set", {{"id", engine("garage.remote_list")["bikes"][0]["id"]},
                             {"edits", {{"bike", "name", "B"}}}});
  ASSERT_TRUE(call("garage_local_save").ok());
  EXPECT_EQ(document_line(parse_json(read_file(file())).value()), first);

  std::filesystem::remove(file());
  ASSERT_TRUE(call("garage_local_save").ok());
  const std::string second = document_line(parse_json(read_file(file())).value());
  EXPECT_FALSE(second.empty());
  EXPECT_NE(second, first);
  ASSERT_TRUE(call("garage_local_save").ok());
  EXPECT_EQ(document_line(parse_json(read_file(file())).value()), second);
}

// Another program's write of the same line that lacks this program's
// changes settled them (its sync carried them), so the merge lets them go;
// a write of another line was made anew after the file this program read
// was lost, so that file is no base: everything this program holds stays
// as its own change, is saved again and waits to be sent, and the Garage
// says so until a sync has gone through.
TEST_F(GarageFileCommands, AFileWrittenAnewElsewhereLosesNothingThisProgramSaved) {
  const Json answer = {{"garage",
                        {{"schema", "corvantis-garage-v1"},
                         {"bikes", Json::array({{{"id", "s1"}, {"make", "Honda"}}})}}}};
  for (const bool anew : {false, true}) {
    SCOPED_TRACE(anew ? "written anew" : "the same line");
    std::filesystem::remove(file());
    engine("garage.local_import", {{"schema", "corvantis-loom-garage-local/1"}});
    engine("garage.remote_ingest", answer);
    engine("garage.spec_set", {{"id", "s1"}, {"edits", {{"bike", "name", "MINE"}}}});
    engine("garage.local_new", {{"make", "Suzuki"}, {"model", "SV"}, {"now_ms", kFileNow}});
    ASSERT_TRUE(call("garage_local_save").ok());
    Json theirs = parse_json(read_file(file())).value();
    theirs["pending"] = Json::object();
    theirs["local"] = Json::array();
    theirs.erase("unclaimed");
    if (anew) theirs["line"] = "another-line";
    const std::string line = theirs["line"].get<std::string>();
    write(file(), write_json(theirs));

    ASSERT_TRUE(call("garage_local_save").ok());
    const Json list = engine("garage.remote_list");
    const Json saved = parse_json(read_file(file())).value();
    EXPECT_EQ(saved["line"], line);
    if (anew) {
      EXPECT_EQ(list["unsynced"], 2);
      EXPECT_EQ(list["file_note"], kFileWrittenAnew);
      EXPECT_EQ(saved["pending"]["s1"][0]["value"], "MINE");
      EXPECT_EQ(saved["local"].size(), 1u);
    } else {
      EXPECT_EQ(list["unsynced"], 0);
      EXPECT_FALSE(list.contains("file_note"));
      EXPECT_EQ(saved["pending"], Json::object());
    }
    states.get<Engine>().state.garage.file_note.reset();
  }
}

// Every act on the Garage is stamped after every stamp the file holds:
// those the load took in, and those another program saved since, found by
// a look at the file before the act, whatever the clocks of the programs
// that made them said.
TEST_F(GarageFileCommands, EveryActComesAfterTheStampsTheFileHolds) {
  const std::int64_t now_us =
      duration_cast<microseconds>(platform.now().time_since_epoch()).count();
  const std::int64_t hour = 3'600'000'000;
  auto file_with = [](std::int64_t made) {
    return R"({"bikes":[{"id":"s1"},{"id":"s2"}],"pending":{"s1":[{"key":"redline","made":)" +
           std::to_string(made) +
           R"(,"ns":"bike","value":12000}]},"pulled":true,"schema":"corvantis-loom-garage-local/1"})";
  };
  auto made_of = [this](const char* id) {
    const Json pending = engine("garage.local_export")["pending"];
    return pending[id].back()["made"].get<std::int64_t>();
  };
  write(file(), file_with(now_us + hour));
  ASSERT_TRUE(call("garage_local_load").ok());
  engine("garage.spec_set", {{"id", "s2"}, {"edits", {{"bike", "name", "A"}}}});
  EXPECT_GT(made_of("s2"), now_us + hour);

  // Another program saves an edit its clock stamped two hours ahead.
  write(file(), file_with(now_us + 2 * hour));
  engine("garage.spec_set", {{"id", "s2"}, {"edits", {{"bike", "name", "B"}}}});
  EXPECT_GT(made_of("s2"), now_us + 2 * hour);
}

}  // namespace
}  // namespace gearloom
