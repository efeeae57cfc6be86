// A paste through the profile checks: "table.paste" of the text under every
// table of the built-in profile, on an engine state that starts fresh for
// each input (every table has its own slot; one pasted per instance takes
// its first). A paste the engine accepts must copy out ("table.copy_out") as
// it came: reported unchanged and identical to the paste, and the pasted text
// byte for byte unless the parser dropped what the layout does not keep (see
// paste_fuzz.cpp).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/ops/api.h"
#include "tests/fuzz/paste_text.h"

using namespace gearloom;

namespace {

const EngineState& fresh_state() {
  static const EngineState state = make_engine_state();
  return state;
}

// The paste's arguments; a table pasted per instance takes its first one.
Json paste_args(const TableDef& table, std::string_view text) {
  Json args{{"table_id", table.id}, {"text", std::string(text)}};
  if (table.groups && !table.groups->empty()) {
    args["instance"] = table.groups->front();
  } else if (table.instances && table.instances->contains("groups")) {
    const Json& groups = (*table.instances)["groups"];
    if (groups.is_array() && !groups.empty()) args["instance"] = groups.front();
  }
  return args;
}

void paste_and_copy_out(EngineState& state, const TableDef& table, std::string_view text) {
  const EngineReply pasted = run_engine_op(state, "table.paste", paste_args(table, text));
  if (pasted.kind != EngineReply::Kind::value) {
    fuzz::require(!pasted.error.empty(), "a refused paste has no sentence");
    return;
  }
  if (!pasted.value["accepted"].get<bool>()) return;

  const EngineReply copied =
      run_engine_op(state, "table.copy_out", Json{{"slot", pasted.value["slot"]}});
  fuzz::require(copied.kind == EngineReply::Kind::value, "an accepted paste does not copy out");
  fuzz::require(copied.value["unchanged"].get<bool>(), "copy-out of a fresh paste says it changed");
  const char delimiter = pasted.value["layout"]["delimiter"].get_ref<const std::string&>().front();
  if (copied.value.contains("partial") || text.ends_with('\0') ||
      fuzz::ends_a_line_in_a_blank_cell(text, delimiter)) {
    return;
  }
  fuzz::require(copied.value["text"].get_ref<const std::string&>() == text,
                "copy-out of an accepted paste is not the pasted text");
  fuzz::require(copied.value["byte_identical_to_paste"].get<bool>(),
                "copy-out of an accepted paste is not reported identical");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::input_text(data, size);
  EngineState state = fresh_state();
  for (const TableDef& table : fresh_state().profile.tables) {
    paste_and_copy_out(state, table, text);
  }
  return 0;
}
