// The page's invocation reader: every line of the input is one invocation
// from the page's own top frame, checked, read and dispatched on a shell
// whose states start fresh for each input (an in-memory desktop with no data
// folder, so nothing is written to disk). Every invocation must be answered
// exactly once with a reply envelope, {"ok": true, "value": VALUE} or
// {"ok": false, "error": TEXT}; an engine operation that threw (answered with
// the shell's internal-error apology) is a finding.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/ops/state.h"
#include "shell/account/auth_state.h"
#include "shell/context/app_context.h"
#include "shell/garage/garage_file.h"
#include "shell/invoke/invoke.h"
#include "shell/platform/memory_platform.h"
#include "shell/tuning/engine_command.h"
#include "tests/fuzz/reply_check.h"

using namespace gearloom;

namespace {

// Seed invocations carry this key.
const InvokeKey kKey{"00112233445566778899aabbccddeeff"};
const Caller kOwnPage{"main", true, true};
constexpr std::string_view kInternalError = "Gearloom hit an internal error on '";

const EngineState& fresh_state() {
  static const EngineState state = make_engine_state();
  return state;
}

const AppContext& app_context() {
  static const AppContext context = build_app_context(embedded_assets());
  return context;
}

void manage_fresh_states(ManagedStates& states) {
  auto engine = std::make_shared<Engine>();
  engine->state = fresh_state();
  states.manage<Engine>(std::move(engine));
  states.manage<Auth>(std::make_shared<Auth>());
  states.manage<Social>(std::make_shared<Social>());
  states.manage<GarageFile>(std::make_shared<GarageFile>());
}

void check_envelope(const std::string& envelope) {
  const Json reply = fuzz::require_json_object(envelope);
  const Json* ok = reply.contains("ok") ? &reply["ok"] : nullptr;
  fuzz::require(ok != nullptr && ok->is_boolean(), "a reply envelope has no \"ok\" flag");
  if (ok->get<bool>()) {
    fuzz::require(reply.size() == 2 && reply.contains("value"), "a value envelope is malformed");
    return;
  }
  fuzz::require(reply.size() == 2 && reply.contains("error") && reply["error"].is_string(),
                "an error envelope is malformed");
  fuzz::require(!reply["error"].get_ref<const std::string&>().starts_with(kInternalError),
                "an engine operation threw instead of answering");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  MemoryPlatform platform{std::filesystem::path()};
  platform.fail_data_folder("no data folder in this run");
  platform.pin_clock(std::chrono::system_clock::time_point(std::chrono::seconds(1700000000)));
  ManagedStates states;
  manage_fresh_states(states);
  // Declared last, so that its workers are joined before anything they use
  // goes away.
  WorkerPool pool(2);
  AppHandle app{platform, states, pool};
  // The server commands meet a loopback port nothing listens on, so they
  // fail at once instead of waiting on a name lookup or a real server.
  app.server.accounts_base = "http://127.0.0.1:1";
  app.server.tune_base = "http://127.0.0.1:1";
  app.server.allow_loopback_http = true;

  for (const std::string_view line : fuzz::split_lines(fuzz::input_text(data, size))) {
    int answers = 0;
    std::string envelope;
    handle_invocation(app, app_context(), kKey, kOwnPage, std::string(line), [&](std::string text) {
      ++answers;
      envelope = std::move(text);
    });
    while (answers == 0) platform.run_next_task();
    platform.run_queued_tasks();
    fuzz::require(answers == 1, "an invocation was answered more than once");
    check_envelope(envelope);
  }
  return 0;
}
