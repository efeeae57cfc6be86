// The engine-model operation table: names it does not know go on, with the
// same arguments, to the Garage table.
#include <array>

#include "engine/ops/api.h"

namespace gearloom {

namespace {

// Each name is paired with the handler that gets the state and arguments as they came. The lookup
// takes the first match, so if a name were listed twice, the later entry would never run.
constexpr std::array kModelOperations = {
    Operation{"spark.table", op_spark_table},
    Operation{"spark.select", op_spark_select},
    Operation{"spark.presets", op_spark_presets},
    Operation{"spark.estimate", op_spark_estimate},
    Operation{"torque.curves", op_torque_curves},
    Operation{"gears.estimate", op_gears_estimate},
    Operation{"afr_target.suggest", op_afr_target_suggest},
    Operation{"knock.import", op_knock_import},
    Operation{"knock.status", op_knock_status},
    Operation{"knock.clear", op_knock_clear},
    Operation{"ignition.advance", op_ignition_advance},
    Operation{"ignition.policy", op_ignition_policy},
    Operation{"ignition.session_format", op_ignition_session_format},
    Operation{"ignition.reset_base", op_ignition_reset_base},
};

}  // namespace

EngineReply run_engine_model_op(EngineState& state, std::string_view name, const Json& args) {
  for (const Operation& op : kModelOperations) {
    if (op.name == name) return op.run(state, args);
  }
  // Reached only after the whole table has been searched, so a name listed here wins over the same
  // name in the Garage table.
  return run_garage_op(state, name, args);
}

}  // namespace gearloom
