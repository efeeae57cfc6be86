// The engine tool's request reader: every line of the input is one request,
// read and run on one engine state that starts fresh for each input, as the
// tool runs a script. Whatever operation name the bytes reach must answer a
// value or a sentence: a reply line is {"ok": VALUE} or {"error": TEXT}, and
// an operation that throws (which the tool would turn into its apology) is
// a finding.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "engine/ops/api.h"
#include "shell/tuning/request_line.h"
#include "tests/fuzz/reply_check.h"

using namespace gearloom;

namespace {

const EngineState& fresh_state() {
  static const EngineState state = make_engine_state();
  return state;
}

EngineReply run_without_throwing(EngineState& state, std::string_view name, const Json& args) {
  try {
    return run_engine_op(state, name, args);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "operation '%.*s' threw: %s\n", static_cast<int>(name.size()), name.data(),
                 failure.what());
  } catch (...) {
    std::fprintf(stderr, "operation '%.*s' threw\n", static_cast<int>(name.size()), name.data());
  }
  fuzz::property_broken("an operation threw instead of answering");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Engine engine;
  engine.state = fresh_state();
  for (const std::string_view line : fuzz::split_lines(fuzz::input_text(data, size))) {
    const std::string reply = answer_request_line(engine, line, run_without_throwing);
    const Json parsed = fuzz::require_json_object(reply);
    const bool ok = parsed.size() == 1 && parsed.contains("ok");
    const bool error =
        parsed.size() == 1 && parsed.contains("error") && parsed["error"].is_string();
    fuzz::require(ok || error, "a reply line is neither {\"ok\"} nor {\"error\"}");
  }
  return 0;
}
