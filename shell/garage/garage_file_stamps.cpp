// The latest stamp of the garage file as it stands.
#include "shell/garage/garage_file_stamps.h"

#include <cstdint>
#include <filesystem>

#include "engine/garage/act_stamp.h"
#include "shell/files/file_open.h"
#include "shell/garage/garage_file.h"
#include "shell/garage/garage_file_size.h"

namespace gearloom {

// Raises the shared file_stamp to the latest stamp in the garage file's bytes, leaving it as it
// was when there is no path or the read is refused.
void look_at_garage_file_stamps(AppHandle& app) {
  Result<std::filesystem::path> path = local_garage_path(app.platform);
  if (!path) return;
  GarageFile& file = app.states.get<GarageFile>();
  const FileBytes read = read_regular_file(path.value(), kMaxGarageFileBytes);
  if (read.refusal != FileRefusal::none) return;
  const std::int64_t latest = latest_document_stamp(read.bytes);
  std::int64_t seen = file.file_stamp.load();
  // A failed exchange reloads seen, so with latest 50, a 60 stored meanwhile ends the loop and
  // stays.
  while (latest > seen && !file.file_stamp.compare_exchange_weak(seen, latest)) {
  }
}

}  // namespace gearloom
