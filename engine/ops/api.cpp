// The main operation table and the dispatch chain.
#include "engine/ops/api.h"

#include <array>

#include "engine/core/fmt.h"

namespace gearloom {

namespace {

// Maps operation names to function pointers and runs the one a request names. The rows are scanned
// in order and the first match wins, so a second row with the same name would never run. A name
// without a row here is handed on to the engine-model dispatcher with the same state and
// arguments.
constexpr std::array kMainOperations = {
    Operation{"state", op_state},
    Operation{"table.get", op_table_get},
    Operation{"profile.get", op_profile_get},
    Operation{"table.paste", op_table_paste},
    Operation{"log.import", op_log_import},
    Operation{"log.clear", op_log_clear},
    Operation{"log.set_map", op_log_set_map},
    Operation{"garage.set", op_garage_set},
    Operation{"halvex.copy", op_halvex_copy},
    Operation{"fuel.analyze", op_fuel_analyze},
    Operation{"approval.get", op_approval_get},
    Operation{"approval.set", op_approval_set},
    Operation{"approval.apply", op_approval_apply},
    Operation{"approval.reset_table", op_approval_reset_table},
    Operation{"table.copy_out", op_table_copy_out},
    Operation{"session.export", op_session_export},
    Operation{"etv.check", op_etv_check},
    Operation{"smooth.propose", op_smooth_propose},
    Operation{"ignition.check", op_ignition_check},
    Operation{"table.set_axes", op_table_set_axes},
    Operation{"table.load_recorded", op_table_load_recorded},
    Operation{"garage.set_variant", op_garage_set_variant},
    Operation{"halvex.session", op_halvex_session},
    Operation{"halvex.request", op_halvex_request},
};

}  // namespace

EngineReply run_engine_op(EngineState& state, std::string_view name, const Json& args) {
  for (const Operation& op : kMainOperations) {
    // The body's reply is final: even an error returns at once and no later table is tried.
    if (op.name == name) return op.run(state, args);
  }
  EngineReply reply = run_engine_model_op(state, name, args);
  // Only not_mine becomes the unknown-command error; values and errors from the later tables pass
  // through unchanged.
  if (reply.kind == EngineReply::Kind::not_mine) {
    return EngineReply::fail(fill("Unknown command '{}'", {name}));
  }
  return reply;
}

}  // namespace gearloom
