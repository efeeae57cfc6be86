// The lock that keeps a data folder's server writes of a Garage one at a time.
#include "shell/garage/garage_server_lock.h"

#include <cerrno>
#include <string>

#include "engine/core/fmt.h"
#include "shell/files/file_write.h"
#include "shell/garage/garage_file.h"

namespace gearloom {

namespace {

// Gives a command its turn to write to the server by locking a file in the garage file's folder,
// counting the command as waiting meanwhile. A failure at any step comes back as an error saying
// that nothing was sent.
std::string nothing_sent(const std::string& why) {
  return why + ", so nothing was sent to your Corvantis Garage.";
}

// Counts the commands waiting for the lock while one waits.
class Waiting {
 public:
  explicit Waiting(GarageFile& file) : file_(file) { ++file_.server_write_waiting; }
  ~Waiting() { --file_.server_write_waiting; }
  // A copy would lower the count a second time for one raise.
  Waiting(const Waiting&) = delete;
  Waiting& operator=(const Waiting&) = delete;

 private:
  GarageFile& file_;
};

}  // namespace

Result<FileLock> take_server_write_turn(AppHandle& app) {
  Result<std::filesystem::path> path = local_garage_path(app.platform);
  if (!path) return make_error(nothing_sent(path.error()));
  const std::filesystem::path folder = path.value().parent_path();
  if (Status failed = make_private_folders(folder)) return make_error(nothing_sent(*failed));
  GarageFile& file = app.states.get<GarageFile>();
  const std::filesystem::path lock_path = folder / kServerWriteLockName;
  FileLock lock;
  {
    // The inner block ends the count as soon as lock_file returns, so a command that has the turn
    // no longer counts as waiting.
    const Waiting waiting(file);
    lock = lock_file(lock_path, file.server_write_wait);
  }
  // Tested before held() so that a lock still taken after the wait gets its own advice to try
  // again; other failures carry the lock's text.
  if (lock.error == EWOULDBLOCK) {
    return make_error(
        "Gearloom is already writing to your Corvantis Garage from this PC (its "
        "lock file " +
        lock_path.string() + " stayed locked for " + fmt_int(file.server_write_wait.count()) +
        " ms), so nothing was sent. Try again once that is done.");
  }
  if (!lock.held()) return make_error(nothing_sent(lock.failure));
  return lock;
}

}  // namespace gearloom
