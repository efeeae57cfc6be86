// The engine's front: one request is an operation name and a JSON argument
// value; the answer is a JSON value or one error sentence. Three operation
// tables are tried in a fixed chain (main, engine model, Garage); a name none
// of them knows answers "Unknown command '{}'". Names match byte for byte.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "engine/core/json.h"
#include "engine/core/result.h"
#include "engine/ops/state.h"

namespace gearloom {

struct EngineReply {
  enum class Kind { value, error, not_mine };
  Kind kind = Kind::not_mine;
  Json value;
  std::string error;
  // A value already written in the reply form (the bytes of write_json).
  // When not empty it stands for `value`, which stays null: an operation
  // whose answer can be large writes it straight to text.
  std::string written;

  static EngineReply of(Json value) { return {Kind::value, std::move(value), {}, {}}; }
  static EngineReply of_written(std::string text) {
    return {Kind::value, nullptr, {}, std::move(text)};
  }
  static EngineReply fail(std::string error) {
    return {Kind::error, nullptr, std::move(error), {}};
  }
  static EngineReply not_mine() { return {}; }
  static EngineReply from(Result<Json> result) {
    return result.ok() ? of(std::move(result).value()) : fail(result.error());
  }

  // The value in the reply form; a written value is moved out.
  std::string take_value_text() { return written.empty() ? write_json(value) : std::move(written); }
};

// An operation body: reads its arguments, reads and changes the state.
using OperationFn = EngineReply (*)(EngineState& state, const Json& args);

struct Operation {
  std::string_view name;
  OperationFn run;
};

// The main table, then the others; never answers not_mine.
EngineReply run_engine_op(EngineState& state, std::string_view name, const Json& args);

// The engine-model table; unknown names go on to the Garage table.
EngineReply run_engine_model_op(EngineState& state, std::string_view name, const Json& args);

// The Garage table; not_mine for every name it does not know.
EngineReply run_garage_op(EngineState& state, std::string_view name, const Json& args);

// The "state" snapshot (also the answer of "garage.set_variant").
Json snapshot_engine_state(const EngineState& state);

// Operation bodies of the main table.
EngineReply op_state(EngineState& state, const Json& args);
EngineReply op_table_paste(EngineState& state, const Json& args);
EngineReply op_table_get(EngineState& state, const Json& args);
EngineReply op_profile_get(EngineState& state, const Json& args);
EngineReply op_log_import(EngineState& state, const Json& args);
EngineReply op_log_clear(EngineState& state, const Json& args);
EngineReply op_log_set_map(EngineState& state, const Json& args);
EngineReply op_approval_get(EngineState& state, const Json& args);
EngineReply op_approval_set(EngineState& state, const Json& args);
EngineReply op_approval_apply(EngineState& state, const Json& args);
EngineReply op_approval_reset_table(EngineState& state, const Json& args);
EngineReply op_fuel_analyze(EngineState& state, const Json& args);
EngineReply op_table_copy_out(EngineState& state, const Json& args);
EngineReply op_session_export(EngineState& state, const Json& args);
EngineReply op_garage_set(EngineState& state, const Json& args);
EngineReply op_etv_check(EngineState& state, const Json& args);
EngineReply op_smooth_propose(EngineState& state, const Json& args);
EngineReply op_ignition_check(EngineState& state, const Json& args);
EngineReply op_table_set_axes(EngineState& state, const Json& args);
EngineReply op_table_load_recorded(EngineState& state, const Json& args);
EngineReply op_halvex_copy(EngineState& state, const Json& args);
EngineReply op_halvex_session(EngineState& state, const Json& args);
EngineReply op_halvex_request(EngineState& state, const Json& args);

// Operation bodies of the engine-model table.
EngineReply op_afr_target_suggest(EngineState& state, const Json& args);
EngineReply op_knock_import(EngineState& state, const Json& args);
EngineReply op_knock_status(EngineState& state, const Json& args);
EngineReply op_knock_clear(EngineState& state, const Json& args);
EngineReply op_ignition_advance(EngineState& state, const Json& args);
EngineReply op_ignition_policy(EngineState& state, const Json& args);
EngineReply op_ignition_session_format(EngineState& state, const Json& args);
EngineReply op_ignition_reset_base(EngineState& state, const Json& args);
EngineReply op_spark_table(EngineState& state, const Json& args);
EngineReply op_spark_select(EngineState& state, const Json& args);
EngineReply op_spark_presets(EngineState& state, const Json& args);
EngineReply op_spark_estimate(EngineState& state, const Json& args);
EngineReply op_gears_estimate(EngineState& state, const Json& args);
EngineReply op_torque_curves(EngineState& state, const Json& args);
EngineReply op_garage_set_variant(EngineState& state, const Json& args);

// Operation bodies of the Garage table.
EngineReply op_garage_pick(EngineState& state, const Json& args);
EngineReply op_garage_unpick(EngineState& state, const Json& args);
EngineReply op_garage_mapping(EngineState& state, const Json& args);
EngineReply op_garage_bike(EngineState& state, const Json& args);
EngineReply op_garage_edit_body(EngineState& state, const Json& args);
EngineReply op_garage_remote_list(EngineState& state, const Json& args);
EngineReply op_garage_spec_schema(EngineState& state, const Json& args);
EngineReply op_garage_create_body(EngineState& state, const Json& args);
EngineReply op_garage_remote_ingest(EngineState& state, const Json& args);
EngineReply op_garage_spec_set(EngineState& state, const Json& args);
EngineReply op_garage_fuelmix_save(EngineState& state, const Json& args);
EngineReply op_garage_local_new(EngineState& state, const Json& args);
EngineReply op_garage_local_delete(EngineState& state, const Json& args);
EngineReply op_garage_local_export(EngineState& state, const Json& args);
EngineReply op_garage_local_import(EngineState& state, const Json& args);
EngineReply op_garage_spec_get(EngineState& state, const Json& args);
EngineReply op_garage_camhead_options(EngineState& state, const Json& args);

}  // namespace gearloom
