// The local garage file's reader: the file's bytes parsed as the load
// command parses them and taken into a fresh engine state with
// load_local_garage. The promises checked: nothing throws; a refused
// document changes nothing; what a load took, written again, loads again
// without dropping anything and gives the same bytes; the list view holds
// exactly the merged Garage's bikes.
#include <cstddef>
#include <cstdint>
#include <utility>

#include "engine/core/json.h"
#include "engine/garage/garage_list.h"
#include "engine/garage/local_garage.h"
#include "engine/ops/local_garage_load.h"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Result<Json> document = parse_json(fuzz::input_text(data, size));
  if (!document) return 0;
  EngineState state = fresh_state();
  const bool garage_file = is_local_garage_document(document.value());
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
