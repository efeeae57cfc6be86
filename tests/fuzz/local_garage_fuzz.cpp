// The local garage file's reader: the bytes written to a file and read back
// as the load command reads it (with a size limit at the input's size, or
// one byte under it when its last byte's low bits are all set, so both
// sides of the refusal are met), then taken into a
// fresh engine state with load_local_garage. The promises checked: nothing
// throws; a file over the limit is refused with its sentence, one within it
// is taken exactly when it parses as a local garage document; a refusal's
// sentence is plain (none of the JSON library's codes, no byte of the file);
// a refused document changes nothing; what a load took, written again,
// loads again without dropping anything and gives the same bytes; the list
// view holds exactly the merged Garage's bikes. A file found where this
// program's save expected its own is read for the merge as the save reads
// it (its server bikes left unread when their bytes are those of this
// program's last document): it is taken exactly when a load takes it, with
// the same sentence otherwise and the same Garage read; the merge never
// throws, its result holds its bikes made here under local bike ids only,
// and this program's new bike stays in it and in its load. Whatever key a
// file puts a "sending" record under, only those under a local bike id are
// read; whatever id it gives a bike made here (a local bike id, a server
// bike's id, free text, upper case, empty, not text, odd bytes), in the
// held account's "local" and in each waiting entry's, the load keeps it only
// under a local bike id and counts the others (bikes_made_here.h); and
// whatever a load leaves out is said in words. Stamps: a look at the bytes
// before an act finds none past the last stamp a file may hold; after a
// load or a merge every act outranks every edit held, and a field has one
// waiting edit; a file of another line of versions than the one this
// program last wrote is merged with no base.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <utility>

#include <unistd.h>

#include "engine/core/json.h"
#include "engine/garage/act_stamp.h"
#include "engine/garage/garage_list.h"
#include "engine/garage/local_garage.h"
#include "engine/garage/local_garage_merge.h"
#include "engine/garage/local_id.h"
#include "engine/ops/garage_pick.h"
#include "engine/ops/local_garage_load.h"
#include "shell/garage/garage_file_merge.h"
#include "shell/garage/garage_file_read.h"
#include "tests/fuzz/bikes_made_here.h"
#include "tests/fuzz/fuzz_support.h"

using namespace gearloom;

namespace {

// The bike made here before the load, and the one this program made since
// its last write, under local bike ids as this program gives them.
constexpr const char* kBikeBefore = "gl-loyw3v28-b4";
constexpr const char* kMyNewBike = "gl-loyw3v28-m1";

const EngineState& fresh_state() {
  static const EngineState state = [] {
    EngineState made = make_engine_state();
    made.garage.local = {{{"id", kBikeBefore}}};
    // Picked as the program picks it, with its copy, so that a load that
    // changes nothing (null) leaves a Garage whose pick is in it.
    fuzz::require(select_garage_bike(made, kBikeBefore), "the bike before the load was not picked");
    return made;
  }();
  return state;
}

// Every record of a write on its way stands under the id of a bike made
// here, the held account's and every waiting one's: a record under a
// server bike's id would stand for that bike's removal.
void check_record_keys(const GarageState& garage) {
  for (const auto& [id, record] : garage.sending) {
    fuzz::require(is_local_bike_id(id), "a record under a key that is no local bike id");
  }
  for (const auto& [account, changes] : garage.waiting) {
    for (const auto& [id, record] : changes.sending) {
      fuzz::require(is_local_bike_id(id), "a waiting record under a key that is no local bike id");
    }
  }
}

// Every act after a load or a merge outranks every edit the Garage holds,
// and no stamp passes the last one a file may hold; a field has one
// waiting edit, in the held account's lists and in every waiting one's.
void check_stamps(const GarageState& garage) {
  fuzz::require(garage.clock_us >= latest_stamp(garage), "an edit was stamped after every act");
  fuzz::require(garage.clock_us <= kLatestStamp, "a stamp passed the last one");
  auto one_per_field = [](const std::map<std::string, std::vector<Edit>>& pending) {
    for (const auto& [id, edits] : pending) {
      std::set<std::pair<std::string, std::string>> fields;
      for (const Edit& edit : edits) {
        fuzz::require(fields.emplace(edit.ns, edit.key).second, "a field has two waiting edits");
      }
    }
  };
  one_per_field(garage.pending);
  for (const auto& [account, changes] : garage.waiting) one_per_field(changes.pending);
}

void check_written_again(const EngineState& loaded) {
  const std::string text = write_local_garage_text(loaded.garage);
  EngineState again = fresh_state();
  Result<LocalGarageLoad> reloaded = load_local_garage(again, parse_json(text).value());
  fuzz::require(reloaded.ok(), "a written document was refused");
  fuzz::require(!reloaded.value().dropped.any(), "a written document lost edits on loading");
  fuzz::require(write_local_garage_text(again.garage) == text,
                "a written document loaded to other bytes");
}

const std::filesystem::path& garage_file() {
  static const std::filesystem::path path = [] {
    std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                   ("gearloom-fuzz-local-garage-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    return folder / "garage-local.json";
  }();
  return path;
}

// A sentence with no control byte and none of the library's own text.
bool plain(const std::string& sentence) {
  for (const char c : sentence) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  }
  return sentence.find("json.exception") == std::string::npos &&
         sentence.find("last read") == std::string::npos;
}

// The file as a load reads it: refused over the limit, else the document.
Result<Json> read_as_loaded(std::string_view bytes) {
  std::ofstream(garage_file(), std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  const bool over = !bytes.empty() && (bytes.back() & 0x0F) == 0x0F;
  const std::uint64_t limit = over ? bytes.size() - 1 : bytes.size();
  GarageFileRead read = read_garage_file(garage_file(), limit);
  fuzz::require(read.outcome != GarageFileRead::Outcome::no_file &&
                    read.outcome != GarageFileRead::Outcome::left_in_place &&
                    read.outcome != GarageFileRead::Outcome::unreadable,
                "a regular file was not read");
  if (over) {
    fuzz::require(read.outcome == GarageFileRead::Outcome::set_aside &&
                      read.reason.starts_with("The garage file is larger than "),
                  "a file over the limit was read");
    return make_error(read.reason);
  }
  const Result<Json> parsed = parse_json(bytes);
  const bool document = parsed && is_local_garage_document(parsed.value());
  fuzz::require((read.outcome == GarageFileRead::Outcome::document) == document,
                "the file reader and the document check disagree");
  if (!document) {
    fuzz::require(plain(read.reason), "a refusal's sentence is not plain");
    fuzz::require(read.reason == (parsed ? std::string(kNotGarageFile) : parsed.error()),
                  "a refusal's sentence is not the reader's");
    return parsed;  // a value of another kind still goes to the load below
  }
  fuzz::require(read.bytes == bytes, "the file's bytes came back changed");
  return std::move(read.document);
}

// The Garage this program last wrote: one server bike, one bike of this PC.
const GarageState& seen_garage() {
  static const GarageState garage = [] {
    GarageState made = fresh_state().garage;
    made.bikes = std::vector<Json>{Json{{"id", "b1"}, {"make", "Honda"}}};
    return made;
  }();
  return garage;
}

// The bytes as another program's write that a save takes in; `whole` is
// their parse.
void check_taken_in(std::string_view theirs, const Result<Json>& whole) {
  GarageFile file;
  file.last_seen = write_local_garage_text(seen_garage());
  file.seen_bikes = seen_garage().bikes.identity();
  GarageState mine = seen_garage();
  const Json my_new_bike = {{"id", kMyNewBike}, {"make", "Suzuki"}};
  mine.local.push_back(my_new_bike);
  Result<MergeSides> sides = read_merge_sides(theirs, file, mine);
  const bool document = whole && is_local_garage_document(whole.value());
  fuzz::require(sides.ok() == document, "the merge and the load disagree on taking a file");
  if (!sides) {
    fuzz::require(sides.error() == (whole ? std::string(kNotGarageFile) : whole.error()),
                  "the merge refused a file with another sentence than the load's");
    return;
  }
  GarageState read;
  read_local_garage(read, Json(whole.value()));
  fuzz::require(write_local_garage_text(sides.value().theirs) == write_local_garage_text(read),
                "the merge read another Garage than the load");
  GarageState merged = merge_local_garage(std::move(sides.value().base), mine,
                                          std::move(sides.value().theirs), sides.value().changed);
  // This program last wrote a file without a line: a file of another line
  // was written anew, and is merged with no base.
  fuzz::require(sides.value().anew == !document_line(whole.value()).empty(),
                "a file of another line of versions was taken as a later version");
  check_record_keys(merged);
  check_stamps(merged);
  fuzz::check_local_bike_ids(merged);
  DroppedEdits dropped;
  check_merged_garage(merged, mine, dropped);
  fuzz::require(
      std::find(merged.local.begin(), merged.local.end(), my_new_bike) != merged.local.end(),
      "the merge lost this program's new bike");
  EngineState state = fresh_state();
  Result<LocalGarageLoad> reloaded =
      load_local_garage(state, parse_json(write_local_garage_text(merged)).value());
  fuzz::require(reloaded.ok(), "a merged Garage was refused");
  fuzz::require(reloaded.value().dropped.local_foreign == 0,
                "a merged Garage held a bike made here under an id that is no local bike id");
  fuzz::require(std::find(state.garage.local.begin(), state.garage.local.end(), my_new_bike) !=
                    state.garage.local.end(),
                "this program's new bike was lost once the merged Garage was loaded");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzz::input_text(data, size);
  // The look at the file before an act: never past the last stamp.
  fuzz::require(latest_document_stamp(bytes) <= kLatestStamp, "a look found a stamp past the last");
  check_taken_in(bytes, parse_json(bytes));
  Result<Json> document = read_as_loaded(bytes);
  if (!document) return 0;
  EngineState state = fresh_state();
  const bool garage_file = is_local_garage_document(document.value());
  const fuzz::BikesMadeHere made_here = fuzz::expected_bikes_made_here(document.value());
  Result<LocalGarageLoad> loaded = load_local_garage(state, std::move(document).value());
  if (!loaded) {
    fuzz::require(!garage_file, "a garage document was refused");
    fuzz::require(state.garage.local == fresh_state().garage.local && state.garage.picked,
                  "a refused document changed the Garage");
    return 0;
  }
  fuzz::require(loaded.value().list["bikes"].size() == count_garage_bikes(state.garage),
                "the list view and the merged Garage differ");
  check_record_keys(state.garage);
  check_stamps(state.garage);
  if (garage_file) {
    fuzz::check_bikes_made_here(made_here, state.garage, loaded.value().dropped);
  } else {
    // Null loads nothing: the Garage stays as it was, and nothing is left out.
    fuzz::require(!loaded.value().dropped.any(), "a load of nothing left something out");
  }
  if (state.garage.picked) {
    fuzz::require(state.garage.picked_bike && find_garage_bike(state.garage, *state.garage.picked),
                  "the picked bike is not in the loaded Garage");
  }
  check_written_again(state);
  return 0;
}
