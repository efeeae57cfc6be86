// "ignition.advance": a retard, hold or advance proposal for every cell of
// the pasted ignition table (table mode) or of the logged timing (observed
// mode), from every imported log, the Spark model and the slot's applied
// history. A table-mode run keeps its history as the slot's pending one and,
// unless the logs look like another tune's, makes an "ignm4" approval set
// that carries that history with it. A table-mode run leaves out the logs
// an applied set of the slot already acted on (their knock was answered on
// the old values), with a log's knock import. Every refusal comes before the
// state changes; an observed run changes nothing.
#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/args.h"
#include "engine/core/fmt.h"
#include "engine/models/gear_estimate.h"
#include "engine/models/ignadv_measure.h"
#include "engine/models/ignadv_propose.h"
#include "engine/models/ignadv_target.h"
#include "engine/models/knock_rows.h"
#include "engine/models/torque.h"
#include "engine/models/torque_verdict.h"
#include "engine/ops/api.h"
#include "engine/ops/ignition_policy.h"
#include "engine/ops/spark_inputs.h"

namespace gearloom {

namespace {

constexpr double kDefaultTargetAfr = 13.0;
constexpr std::string_view kTargetAfrTableId = "target_afr_tps";

constexpr const char* kObservedNote =
    "No ignition map pasted: the current/base map is the LOGGED timing per cell (mean, rounded to "
    "0.5°). Paste the Ignition Map to get changes you can apply.";
constexpr const char* kOtherTuneWarning =
    "MISMATCHED-TUNE SAMPLE RESULT: the log was ridden on a different tune than this map, so these "
    "suggestions are not valid for this map and no approval set is made. Log rides on this map to "
    "get changes you can apply.";
constexpr const char* kMismatchWarning =
    "POSSIBLE MISMATCHED TUNE: logged timing is a median {}° off this map over {} cells, so the "
    "log was probably ridden on a different tune. These suggestions are a sample only; no approval "
    "set is made. If the log really was ridden on this map (e.g. other ignition trims add to it), "
    "re-run with same_tune.";

// What the logs give one run: the statistics sources, and the gear estimate
// and full-throttle pulls of the last log (for its torque curves).
struct LogInputs {
  std::vector<IgnitionLogSource> sources;
  std::optional<GearEstimate> last_gears;
  std::optional<std::vector<TorquePull>> last_pulls;
};

// The log's full-throttle pulls over its gear estimate; none when the log has
// no RPM or throttle channel.
std::optional<std::vector<TorquePull>> torque_pulls_of(const LogData& log,
                                                       const GearEstimate& gears) {
  Result<std::vector<TorquePull>> found =
      find_full_throttle_pulls(log, gears.assignment, TorqueConfig{});
  if (!found) return std::nullopt;
  return std::move(found).value();
}

std::vector<IgnitionPull> pulls_of(const std::vector<TorquePull>& found) {
  std::vector<IgnitionPull> pulls;
  pulls.reserve(found.size());
  for (const TorquePull& pull : found) pulls.push_back({pull.id, pull.t_start, pull.t_end});
  return pulls;
}

// The logs a run reads, by index in the state, and the notes that name the
// ones left out.
struct ChosenLogs {
  std::vector<std::size_t> indices;
  std::vector<std::string> notes;
};

ChosenLogs every_log(const EngineState& state) {
  ChosenLogs chosen;
  for (std::size_t i = 0; i < state.logs.size(); ++i) chosen.indices.push_back(i);
  return chosen;
}

// Every imported log but those an applied set of the slot already acted on.
ChosenLogs leave_out_acted_on(const EngineState& state, const std::string& slot) {
  const std::set<std::string_view> done = applied_log_hashes(state, slot);
  ChosenLogs chosen;
  for (std::size_t i = 0; i < state.logs.size(); ++i) {
    const ImportedLog& log = state.logs[i];
    if (!done.contains(log.file.sha256)) {
      chosen.indices.push_back(i);
      continue;
    }
    chosen.notes.push_back(fill(
        "Left out {}: its knock is already acted on in this table; ride and log again to check it",
        {log.data.name}));
  }
  return chosen;
}

// Each chosen log with its knock rows (its external import before its own
// knock channels) and pulls; the last one's gears and pulls give the torque.
LogInputs gather_log_inputs(const EngineState& state, const std::vector<std::size_t>& chosen) {
  LogInputs inputs;
  inputs.sources.reserve(chosen.size());
  for (std::size_t i : chosen) {
    const LogData& log = state.logs[i].data;
    IgnitionLogSource source;
    source.log = &log;
    source.knock = knock_rows_for_log(state.knock_imports, i, log);
    Result<GearEstimate> gears = estimate_gear_ratios(log, state.gear_config);
    std::optional<std::vector<TorquePull>> found;
    if (gears) found = torque_pulls_of(log, gears.value());
    if (found) source.pulls = pulls_of(*found);
    inputs.sources.push_back(std::move(source));
    if (i == chosen.back() && found) {
      inputs.last_gears = std::move(gears.value());
      inputs.last_pulls = std::move(found);
    }
  }
  return inputs;
}

// The first Target AFR (TPS) slot by name: its values at its own axes, or the
// constant target when it has no axes or there is none.
TargetAfrAt target_afr_of(const EngineState& state) {
  for (const auto& [name, slot] : state.tables) {
    if (slot.table_id != kTargetAfrTableId) continue;
    if (!slot.axes) break;
    return target_afr_from_table(current_table_values(slot), slot.axes->row, slot.axes->col);
  }
  return constant_target_afr(kDefaultTargetAfr);
}

// The maps and axes one run judges.
struct RunMaps {
  Rows current;
  Rows base;
  std::vector<double> rpm;
  std::vector<double> tps;
};

// stats are the cell statistics of the logs at the maps' axes.
Result<IgnitionAdvanceResult> analyse(const EngineState& state, std::span<const Preset> presets,
                                      RunMaps maps, IgnitionStatsGrid stats,
                                      IgnitionHistory history, const IgnAdvConfig& config,
                                      const LogInputs& logs) {
  Result<SparkInputs> spark = resolve_spark_inputs(state, presets);
  if (!spark) return make_error(spark.error());

  IgnitionRunInputs in;
  in.stats = std::move(stats);
  in.knock_source = run_knock_source(logs.sources);
  in.table = std::move(maps.current);
  in.base = std::move(maps.base);
  in.rpm_axis = std::move(maps.rpm);
  in.tps_axis = std::move(maps.tps);
  in.spark_inputs = spark.value().model;
  in.estimate = [](const EngineModel& model) { return estimate_spark(model); };
  in.target_afr = target_afr_of(state);
  in.preset = fill("{} ({})", {spark.value().preset.name, spark.value().preset.id});
  if (logs.last_gears && logs.last_pulls) {
    Result<TorqueResult> torque =
        torque_curves(state.logs.back().data, *logs.last_gears, TorqueConfig{}, *logs.last_pulls);
    if (torque) in.torque = std::make_shared<const TorqueResult>(std::move(torque.value()));
  }
  if (in.torque && history.prev_torque) {
    in.worse_torque_rpms = worse_torque_rpms(*history.prev_torque, *in.torque);
  }
  in.history = std::move(history);
  in.config = config;
  return propose_ignition_cells(in);
}

Json result_json(const IgnitionAdvanceResult& result) {
  return ignition_result_to_json(result, write_torque_result);
}

// The policy of the state, applied to a run; its JSON report.
Json apply_policy(const EngineState& state, std::span<const Preset> presets,
                  IgnitionAdvanceResult& result) {
  const SparkTrellanStatus status = state_spark_trellan_status(state, presets);
  const AdvancePolicy policy = state_advance_policy(state, status);
  if (!policy.allowed) apply_retard_only(result, policy.reason);
  return advance_policy_to_json(policy, status, state.session_format);
}

EngineReply observed_run(EngineState& state, const IgnAdvConfig& config,
                         std::span<const Preset> presets) {
  const TableDef* def = find_table_def(state.profile.tables, "ignition");
  if (def == nullptr) return EngineReply::fail("no ignition table");
  const std::uint64_t rows = def->row_axis.breakpoints ? def->row_axis.breakpoints->size() : 0;
  const std::uint64_t cols = def->col_axis.breakpoints ? def->col_axis.breakpoints->size()
                             : def->col_axis.display   ? def->col_axis.display->size()
                                                       : 0;
  Result<IgnitionAxes> axes = ignition_axes_from_profile(state.profile, rows, cols);
  if (!axes) return EngineReply::fail(axes.error());

  const LogInputs logs = gather_log_inputs(state, every_log(state).indices);
  IgnitionStatsGrid stats =
      ignition_cell_stats(logs.sources, axes.value().rpm, axes.value().tps, config.min_samples);
  Rows observed = observed_ignition_map(stats, config.min_samples);
  RunMaps maps{observed, observed, axes.value().rpm, axes.value().tps};
  Result<IgnitionAdvanceResult> result =
      analyse(state, presets, std::move(maps), std::move(stats), {}, config, logs);
  if (!result) return EngineReply::fail(result.error());
  apply_policy(state, presets, result.value());
  return EngineReply::of({{"observed", true},
                          {"axes_source", axes.value().note},
                          {"note", kObservedNote},
                          {"result", result_json(result.value())}});
}

// The slot's own axes when they fit its table, else the profile's.
Result<IgnitionAxes> table_axes(const EngineState& state, const TableSlot& slot,
                                const Rows& current) {
  const std::uint64_t rows = current.size();
  const std::uint64_t cols = current.empty() ? 0 : current.front().size();
  if (!slot.axes) return ignition_axes_from_profile(state.profile, rows, cols);
  if (slot.axes->row.size() != rows || slot.axes->col.size() != cols) {
    return make_error(
        fill("Ignition axes are {} x {}, table is {} x {}; paste the table with its "
             "labels",
             {fmt_uint(slot.axes->row.size()), fmt_uint(slot.axes->col.size()), fmt_uint(rows),
              fmt_uint(cols)}));
  }
  return IgnitionAxes{slot.axes->row, slot.axes->col, slot.axes->source};
}

IgnAdvConfig table_config(IgnAdvConfig config, const TableDef& def, const TableSlot& slot,
                          const EngineState& state) {
  config.decimals = table_decimals_by_name(state.profile.tables, slot);
  if (def.value.sane_min) config.sane_min = *def.value.sane_min;
  return config;
}

Json tune_match_json(const TuneMatch& match, const std::optional<std::string>& log_tune) {
  const bool finite = match.median && std::isfinite(*match.median);
  return {{"median_logged_minus_map_deg", finite ? Json(*match.median) : Json(nullptr)},
          {"cells", match.cells},
          {"mismatch", match.mismatch},
          {"log_tune", log_tune ? Json(*log_tune) : Json(nullptr)}};
}

// The warning of a sample-only answer, or none when the run may make a set.
std::optional<std::string> sample_only_warning(const Json& args, const TuneMatch& match,
                                               const std::optional<std::string>& log_tune) {
  if (log_tune == "other") return std::string(kOtherTuneWarning);
  if (!match.mismatch || read_optional_flag_arg(args, "same_tune") == true) return std::nullopt;
  return fill(kMismatchWarning,
              {fmt_signed_fixed(match.median.value_or(0.0), 1), fmt_uint(match.cells)});
}

// Takes the run's decisions: the caller reads only its history afterwards.
// The set remembers the logs the run read.
ApprovalSet make_ignition_set(EngineState& state, const std::string& slot_name, const Rows& current,
                              IgnitionAdvanceResult& result, const IgnAdvConfig& config,
                              const std::vector<std::size_t>& logs) {
  const IgnitionDecisionIndex decisions(std::move(result.decisions));
  ApprovalSet set = build_pending_changes(
      next_numbered_id(state, "ignm4"), slot_name, TableKind::ignition, config.decimals,
      ChangeSource::ignition_advance, current, result.proposed,
      [&](std::size_t r, std::size_t c) { return ignition_change_reason(decisions, r, c); });
  for (CellChange& change : set.changes) {
    change.meta = ignition_change_meta(decisions, config, change.row, change.col);
  }
  for (std::size_t i : logs) set.logs.push_back(state.logs[i].file);
  return set;
}

EngineReply table_run(EngineState& state, const Json& args, const IgnAdvConfig& read_config,
                      std::span<const Preset> presets) {
  Result<std::string> slot_name = read_text_arg(args, "slot");
  if (!slot_name) return EngineReply::fail(slot_name.error());
  Result<const TableSlot*> found = find_table_slot(state.tables, slot_name.value());
  if (!found) return EngineReply::fail(found.error());
  const TableSlot slot = snapshot_slot_table(*found.value());
  const TableDef* def = find_table_def(state.profile.tables, slot.table_id);
  if (def == nullptr || def->kind != TableKind::ignition) {
    return EngineReply::fail("Ignition analysis needs the ignition table");
  }
  Rows current = current_table_values(slot);
  Result<IgnitionAxes> axes = table_axes(state, slot, current);
  if (!axes) return EngineReply::fail(axes.error());
  ChosenLogs chosen = leave_out_acted_on(state, slot_name.value());
  if (chosen.indices.empty()) {
    return EngineReply::fail(
        fill("Every log's knock is already acted on in {}; ride and log again with the new table",
             {slot_name.value()}));
  }

  auto base_it = state.ignition_base.find(slot_name.value());
  Rows base = base_it != state.ignition_base.end() ? clone_value_rows(base_it->second)
                                                   : clone_value_rows(current);
  auto memory = state.ignition_memory.find(slot_name.value());
  IgnitionHistory history =
      memory != state.ignition_memory.end() ? memory->second : IgnitionHistory{};
  const IgnAdvConfig config = table_config(read_config, *def, slot, state);

  const LogInputs logs = gather_log_inputs(state, chosen.indices);
  IgnitionStatsGrid stats =
      ignition_cell_stats(logs.sources, axes.value().rpm, axes.value().tps, config.min_samples);
  RunMaps maps{clone_value_rows(current), std::move(base), axes.value().rpm, axes.value().tps};
  Result<IgnitionAdvanceResult> run =
      analyse(state, presets, std::move(maps), std::move(stats), std::move(history), config, logs);
  if (!run) return EngineReply::fail(run.error());
  IgnitionAdvanceResult& result = run.value();
  Json policy = apply_policy(state, presets, result);

  const TuneMatch match = measure_tune_match(result.decisions, config.min_samples);
  const std::optional<std::string> log_tune = read_optional_text_arg(args, "log_tune");
  const std::optional<std::string> warning = sample_only_warning(args, match, log_tune);

  // Everything is checked; now the state changes.
  state.ignition_memory_pending.insert_or_assign(slot_name.value(), result.history);
  state.ignition_pending_set.erase(slot_name.value());
  Json reply = {{"observed", false},
                {"axes_source", axes.value().note},
                {"advance_policy", std::move(policy)},
                {"result", result_json(result)},
                {"tune_match", tune_match_json(match, log_tune)}};
  // The logs left out are said beside the result, as the fuel run says them.
  if (!chosen.notes.empty()) reply["notes"] = chosen.notes;
  if (warning) {
    reply["sample_only"] = true;
    reply["approval"] = nullptr;
    reply["warning"] = *warning;
    return EngineReply::of(std::move(reply));
  }
  ApprovalSet set =
      make_ignition_set(state, slot_name.value(), current, result, config, chosen.indices);
  reply["approval"] = approval_set_to_json(set);
  state.ignition_set_memory.insert_or_assign(set.id, std::move(result.history));
  state.ignition_pending_set.insert_or_assign(slot_name.value(), set.id);
  state.approvals.insert_or_assign(set.id, std::move(set));
  return EngineReply::of(std::move(reply));
}

}  // namespace

EngineReply op_ignition_advance(EngineState& state, const Json& args) {
  const IgnAdvConfig config = read_ign_adv_config(args);
  if (state.logs.empty()) return EngineReply::fail("Import a WRT log first");
  // One parse of the built-in presets serves the spark inputs and the policy.
  const std::vector<Preset> presets = parse_spark_presets();
  if (read_optional_flag_arg(args, "observed") == true) return observed_run(state, config, presets);
  return table_run(state, args, config, presets);
}

}  // namespace gearloom
