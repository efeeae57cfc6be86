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
// view holds exactly the merged Garage's bikes. A document found where this
// program's save expected its own is merged in (merge_local_garage): the
// merge never throws, its result loads, and this program's new bike stays.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include <unistd.h>

#include "engine/core/json.h"
#include "engine/garage/garage_list.h"
#include "engine/garage/local_garage.h"
#include "engine/garage/local_garage_merge.h"
#include "engine/ops/local_garage_load.h"
#include "shell/garage/garage_file_read.h"
#include "tests/fuzz/fuzz_support.h"

using namespace gearloom;

namespace {

const EngineState& fresh_state() {
  static const EngineState state = [] {
    EngineState made = make_engine_state();
    made.garage.local = {{{"id", "gl-before"}}};
    made.garage.picked = "gl-before";
    return made;
  }();
  return state;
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
                    read.outcome != GarageFileRead::Outcome::left_in_place,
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

// The document as another program's write that a save takes in.
void check_taken_in(const Json& theirs) {
  const Json base = write_local_garage(fresh_state().garage);
  EngineState mine = fresh_state();
  mine.garage.local.push_back({{"id", "gl-mine"}, {"make", "Suzuki"}});
  Json merged = merge_local_garage(base, write_local_garage(mine.garage), theirs);
  Result<LocalGarageLoad> taken = load_local_garage(mine, std::move(merged));
  fuzz::require(taken.ok(), "a merged document was refused");
  fuzz::require(find_garage_bike(mine.garage, "gl-mine").has_value(),
                "the merge lost this program's new bike");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Result<Json> document = read_as_loaded(fuzz::input_text(data, size));
  if (!document) return 0;
  EngineState state = fresh_state();
  const bool garage_file = is_local_garage_document(document.value());
  if (garage_file) check_taken_in(document.value());
  Result<LocalGarageLoad> loaded = load_local_garage(state, std::move(document).value());
  if (!loaded) {
    fuzz::require(!garage_file, "a garage document was refused");
    fuzz::require(state.garage.local == fresh_state().garage.local && state.garage.picked,
                  "a refused document changed the Garage");
    return 0;
  }
  fuzz::require(loaded.value().list["bikes"].size() == count_garage_bikes(state.garage),
                "the list view and the merged Garage differ");
  if (state.garage.picked) {
    fuzz::require(state.garage.picked_bike && find_garage_bike(state.garage, *state.garage.picked),
                  "the picked bike is not in the loaded Garage");
  }
  check_written_again(state);
  return 0;
}
