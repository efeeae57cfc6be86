// Another program's write of the garage file taken into this program's
// Garage by a save (garage_file.h), the Engine held only to copy the Garage
// and to take the merged one in:
//
// - Under the Engine lock, a copy of the Garage (its server bikes shared).
// - With the Engine free: the other program's document and the one this
//   program last read or wrote (`last_seen`, the merge's base) read as a
//   load reads them, but for the field merge's check, which the merged
//   Garage passes once. A document of another line of versions than
//   `last_seen`'s (GarageFile::line) was written anew after that file was
//   lost: it is merged with no base, and the Garage taken in says so
//   (kFileWrittenAnew). The server bikes of either are read only when their
//   bytes differ from the other's: alike, they are the bikes of the Garage
//   this program last read or wrote, which it holds still or has replaced
//   since (`seen_bikes`). Another program's bikes that differ are read in
//   parts on up to eight threads. Then merge_local_garage (account by
//   account, local_garage_merge.h) and check_merged_garage.
// - Under the Engine lock: when the Garage is still the copy the merge
//   began from (same_local_garage), the merged Garage replaces it; when a
//   server's answer was taken in meanwhile, what changed since the copy is
//   this program's change and is merged onto the result the same way. Then
//   the copy of the merged Garage that the save writes.
//
// Cost: two scans of the files' bytes for their bikes, the parse of what
// differs, the merge (n log n in this PC's changes), the field check of
// what changed; under the Engine lock, a copy and a comparison of this PC's
// changes. Memory: the other program's Garage as read, besides this one's;
// the server bikes are never copied.
#pragma once

#include <string_view>

#include "engine/core/result.h"
#include "engine/garage/local_garage.h"
#include "engine/garage/local_garage_merge.h"
#include "shell/garage/garage_file.h"
#include "shell/platform/app.h"

namespace gearloom {

// The words of a Garage whose file another program wrote anew after the
// one this program last read was lost (GarageState::file_note).
inline constexpr const char* kFileWrittenAnew =
    "Another Gearloom on this PC wrote your garage file anew after the one before it was set "
    "aside or removed: everything saved here is kept, and the changes made here wait to be "
    "sent to your Corvantis Garage with the next sync";

// The other program's document and the base, read as a load reads them.
struct MergeSides {
  GarageState base;
  GarageState theirs;
  ServerBikesChanged changed;  // told from `seen_bikes` and the bytes
  DroppedEdits dropped;        // the lists of theirs that did not read
  std::string line;            // theirs' line of versions (document_line)
  // Theirs is of another line than the file this program last read or
  // wrote, which is lost: there is no base, so everything this program
  // holds counts as its own change.
  bool anew = false;
};

// `theirs` read beside `last_seen` for a merge into `mine`. The error is the
// sentence a load of `theirs` refuses with.
Result<MergeSides> read_merge_sides(std::string_view theirs, const GarageFile& file,
                                    const GarageState& mine);

struct MergedWrite {
  GarageSnapshot snapshot;  // the merged Garage as taken in, and its number
  DroppedEdits dropped;     // what the field merge refused, of theirs or of the merge
  std::string line;         // the line of versions the merged Garage goes on with
};

// Holding file.lock and the lock file: `theirs` is the file's bytes, which
// differ from `last_seen`. The error is the sentence of a file a load
// cannot take (the JSON reader's, or "Not a Gearloom garage file"); the
// Garage is then as it was.
Result<MergedWrite> take_in_merged(AppHandle& app, GarageFile& file, std::string_view theirs);

// Lets go of a Garage on the blocking pool: the server's answer a merge
// replaced takes a while to free, and the save need not wait for it.
void release_on_pool(AppHandle& app, GarageState&& garage);

}  // namespace gearloom
