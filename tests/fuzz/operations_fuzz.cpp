// The engine's operations in sequence: a fresh engine state per input runs a
// short script decoded from the bytes (byte_reader.h). The first byte holds
// the run's switches; then each step starts with a byte that says what it is
// (its value modulo 7):
//   0  a request line of the engine tool, its length (two bytes) first; the
//      seeds are the tool scripts tests/tools/*.requests in this form
//   1  a paste of a small table made from the bytes (table_text.h)
//   2  an import of a small ride log made from the bytes (ride_text.h)
//   3  a knock box's log of an imported ride, imported (knock_text.h)
//   4  an operation with its settings made from the bytes (operation_args.h)
//   5  decisions on one approval set's cells, one "approval.set" each
//   6  "approval.apply" of one approval set
// Every step goes through the tool's line reader and writer and runs as one
// request under the caps of operation_caps.h. After each, the reply must be
// one {"ok"} or {"error"} line, the operation must not throw, and the state
// must keep the promises of operation_checks.h.
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include "engine/core/json.h"
#include "engine/ops/api.h"
#include "shell/tuning/request_line.h"
#include "tests/fuzz/byte_reader.h"
#include "tests/fuzz/knock_text.h"
#include "tests/fuzz/operation_args.h"
#include "tests/fuzz/operation_caps.h"
#include "tests/fuzz/operation_checks.h"
#include "tests/fuzz/reply_check.h"
#include "tests/fuzz/ride_text.h"
#include "tests/fuzz/table_text.h"

using namespace gearloom;

namespace {

constexpr std::size_t kMaxSteps = 32;
constexpr std::size_t kMaxLineBytes = 65535;
constexpr std::size_t kMaxDecisions = 24;
// The answer to a request the target does not run: one over a cap.
constexpr std::string_view kNotRun = "not run by the fuzz target";

// The run's switches (the first byte): a pre-release build with a Garage
// bike picked, where switching to the second session format allows advancing
// timing (the page has no other way there yet).
constexpr std::uint8_t kAdvanceReachable = 1;

enum class Step : std::uint8_t { line, paste, ride, knock, operation, decide, apply, count };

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

// One input's engine and what it has spent of its caps.
struct Run {
  Engine engine;
  fuzz::RunBudget budget;
};

// The operation under the caps, held to the checks.
EngineReply run_checked(fuzz::RunBudget& budget, EngineState& state, std::string_view name,
                        const Json& args) {
  const std::optional<Json> capped = fuzz::cap_request(name, args, state, budget);
  if (!capped) {
    return EngineReply::fail(std::string(kNotRun));
  }
  const fuzz::StateBefore before = fuzz::observe_before(name, *capped, state);
  EngineReply reply = run_without_throwing(state, name, *capped);
  fuzz::check_after(name, *capped, before, state, reply);
  return reply;
}

void answer(Run& run, std::string_view line) {
  const std::string reply = answer_request_line(
      run.engine, line, [&run](EngineState& state, std::string_view name, const Json& args) {
        return run_checked(run.budget, state, name, args);
      });
  const Json parsed = fuzz::require_json_object(reply);
  const bool ok = parsed.size() == 1 && parsed.contains("ok");
  const bool error = parsed.size() == 1 && parsed.contains("error") && parsed["error"].is_string();
  fuzz::require(ok || error, "a reply line is neither {\"ok\"} nor {\"error\"}");
}

void request(Run& run, std::string_view name, Json args) {
  answer(run, write_json(Json{{"cmd", name}, {"args", std::move(args)}}));
}

void paste_table(Run& run, fuzz::ByteReader& in) {
  fuzz::MadeTable table = fuzz::make_table_text(in);
  Json args = {{"table_id", table.table_id}, {"text", std::move(table.text)}};
  if (table.instance) args["instance"] = *table.instance;
  request(run, "table.paste", std::move(args));
}

void import_ride(Run& run, fuzz::ByteReader& in) {
  const std::string name = "ride-" + fmt_uint(run.engine.state.logs.size()) + ".csv";
  request(run, "log.import", Json{{"name", name}, {"text", fuzz::make_ride_text(in)}});
}

void import_knock(Run& run, fuzz::ByteReader& in) {
  const std::size_t logs = run.engine.state.logs.size();
  const std::size_t index = in.below(logs + 1);
  const LogData no_ride;
  fuzz::MadeKnockLog knock =
      fuzz::make_knock_text(in, index < logs ? run.engine.state.logs[index].data : no_ride);
  Json args = {{"name", "box.csv"},
               {"text", std::move(knock.text)},
               {"mapping", std::move(knock.mapping)},
               {"log_index", index}};
  if (std::optional<Json> align = fuzz::make_record(in, fuzz::kAlignFields)) args["align"] = *align;
  request(run, "knock.import", std::move(args));
}

void run_operation(Run& run, fuzz::ByteReader& in) {
  const fuzz::MadeOperation& op = fuzz::kMadeOperations[in.below(fuzz::kMadeOperations.size())];
  request(run, op.name, op.make(in, run.engine.state));
}

// The newest set (the highest number in its id) for a byte of 128 or more,
// else the byte's place among the sets; none when there is none.
const ApprovalSet* pick_set(const EngineState& state, std::uint8_t v) {
  if (state.approvals.empty()) return nullptr;
  if (v < 128) {
    auto it = state.approvals.begin();
    std::advance(it, static_cast<std::ptrdiff_t>(v % state.approvals.size()));
    return &it->second;
  }
  const ApprovalSet* newest = nullptr;
  std::uint64_t highest = 0;
  for (const auto& [id, set] : state.approvals) {
    const std::size_t dash = id.rfind('-');
    std::uint64_t number = 0;
    if (dash != std::string::npos)
      std::from_chars(id.data() + dash + 1, id.data() + id.size(), number);
    if (newest == nullptr || number > highest) {
      newest = &set;
      highest = number;
    }
  }
  return newest;
}

// Decisions on one set's first cells, in order: a count (up to
// kMaxDecisions), then that many bytes, each read whether or not the set has
// that cell: accepted below 160, rejected below 224, pending below 248, then
// a status in object form, and 255 a cell the set does not have.
void decide_cells(Run& run, fuzz::ByteReader& in) {
  const ApprovalSet* set = pick_set(run.engine.state, in.byte());
  std::array<std::uint8_t, kMaxDecisions> decisions{};
  const std::size_t count = in.below(kMaxDecisions + 1);
  for (std::size_t k = 0; k < count; ++k) decisions[k] = in.byte();
  if (set == nullptr) return;
  const std::string id = set->id;
  for (std::size_t k = 0; k < count; ++k) {
    const auto found = run.engine.state.approvals.find(id);
    if (found == run.engine.state.approvals.end() || k >= found->second.changes.size()) return;
    const CellChange& change = found->second.changes[k];
    const std::uint8_t v = decisions[k];
    Json status = v < 160 ? Json("accepted") : v < 224 ? Json("rejected") : Json("pending");
    std::uint64_t col = change.col;
    if (v >= 248) status = Json{{"accepted", nullptr}};
    if (v == 255) col += 1000;
    request(run, "approval.set",
            Json{{"id", id}, {"status", std::move(status)}, {"row", change.row}, {"col", col}});
  }
}

void apply_set(Run& run, fuzz::ByteReader& in) {
  const ApprovalSet* set = pick_set(run.engine.state, in.byte());
  request(run, "approval.apply", Json{{"id", set != nullptr ? set->id : "fuel-0"}});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::ByteReader in(fuzz::input_text(data, size));
  Run run;
  run.engine.state = fresh_state();
  if ((in.byte() & kAdvanceReachable) != 0) {
    run.engine.state.pre_release_build = true;
    run.engine.state.garage.picked = "fuzz-bike";
  }
  for (std::size_t step = 0; step < kMaxSteps && !in.done(); ++step) {
    switch (static_cast<Step>(in.below(static_cast<std::size_t>(Step::count)))) {
      case Step::line:
        answer(run, in.text(kMaxLineBytes));
        break;
      case Step::paste:
        paste_table(run, in);
        break;
      case Step::ride:
        import_ride(run, in);
        break;
      case Step::knock:
        import_knock(run, in);
        break;
      case Step::operation:
        run_operation(run, in);
        break;
      case Step::decide:
        decide_cells(run, in);
        break;
      case Step::apply:
        apply_set(run, in);
        break;
      case Step::count:
        break;
    }
  }
  return 0;
}
