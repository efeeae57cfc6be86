// "fuel.analyze": filters the imported logs, spreads the kept samples over
// the fuel table, and proposes the corrected cells as one pending approval
// set, which remembers the logs it came from. A log whose correction an
// applied set already wrote into the table is left out with a note, since
// it was recorded on the old values. Every refusal comes before the state
// changes.
#include <cmath>
#include <set>
#include <string_view>

#include "engine/analysis/log_filter.h"
#include "engine/core/args.h"
#include "engine/core/fmt.h"
#include "engine/logs/log_channels.h"
#include "engine/ops/api.h"

namespace gearloom {

namespace {

// Sent when the slot has no axes: run_fuel_correction needs the row and column breakpoints to
// place samples in cells.
constexpr const char* kNoAxes =
    "This fuel table has no axis breakpoints yet. WRT copies values only; enter the RPM and load "
    "axes (or paste a table with labels) first.";

// The AFR range a target may lie in: that of the profile's Target AFR tables.
std::optional<std::pair<double, double>> target_afr_range(const EcuProfile& profile) {
  // The first Target AFR definition with both bounds decides; one that gives only a minimum or
  // only a maximum is passed over.
  for (const TableDef& def : profile.tables) {
    if (def.kind == TableKind::target_afr && def.value.sane_min && def.value.sane_max) {
      return std::make_pair(*def.value.sane_min, *def.value.sane_max);
    }
  }
  // With no range in the profile, target_from_constant checks only that the number is finite.
  return std::nullopt;
}

// A slot whose table_id the profile doesn't know is refused here, because its kind can't be
// confirmed. The fuel slot itself is treated more loosely in op_fuel_analyze.
Result<Rows> target_from_slot(const EngineState& state, const std::string& name,
                              const TableSlot& fuel) {
  Result<const TableSlot*> target = find_table_slot(state.tables, name);
  if (!target) return std::move(target).take_error();
  const TableSlot& t = *target.value();
  const TableDef* def = find_table_def(state.profile.tables, t.table_id);
  if (def == nullptr || def->kind != TableKind::target_afr) {
    return make_error(
        fill("{} is not a Target AFR table; choose a Target AFR table as the target", {name}));
  }
  // Rows and columns are compared separately: a 10 x 20 target for a 20 x 10 fuel table is refused
  // although both hold 200 cells.
  if (t.pasted.rows != fuel.pasted.rows || t.pasted.cols != fuel.pasted.cols) {
    return make_error(
        fill("Target AFR table is {} x {}, fuel table is {} x {}; they must share axes",
             {fmt_uint(t.pasted.rows), fmt_uint(t.pasted.cols), fmt_uint(fuel.pasted.rows),
              fmt_uint(fuel.pasted.cols)}));
  }
  return current_table_values(t);
}

Result<Rows> target_from_constant(const EngineState& state, double afr, const TableSlot& fuel) {
  // This has to come before the range test: NaN compares false against both bounds and would pass
  // it, and a profile without a range would let infinity through as well.
  if (!std::isfinite(afr)) return make_error("The target AFR must be a finite number");
  // Both bounds are allowed values: with a range of 10..16, a target of 16 passes and 16.1 is
  // refused.
  if (auto range = target_afr_range(state.profile);
      range && (afr < range->first || afr > range->second)) {
    return make_error(fill("Target AFR {} is outside {}..{} AFR; give a target inside that range",
                           {fmt_num(afr), fmt_num(range->first), fmt_num(range->second)}));
  }
  // Filling a whole table with the one value gives run_fuel_correction the same shape of target as
  // a slot does.
  return Rows(fuel.pasted.rows, Row(fuel.pasted.cols, afr));
}

// A named slot wins when both arguments are given, and its refusal is final: the constant is not
// tried in its place.
Result<Rows> read_target(const EngineState& state, const Json& args, const TableSlot& fuel) {
  if (std::optional<std::string> slot = read_optional_text_arg(args, "target_slot")) {
    return target_from_slot(state, *slot, fuel);
  }
  if (std::optional<double> afr = read_number_arg(args, "target_afr")) {
    return target_from_constant(state, *afr, fuel);
  }
  return make_error("Give a target AFR table or a constant target");
}

// The logs an analysis of a slot reads: every imported log but those whose
// correction an applied set already wrote into the table, which the notes
// name.
struct ChosenLogs {
  // Points into state.logs, so the pointers hold only while that list is left unchanged, as it is
  // throughout op_fuel_analyze.
  std::vector<const ImportedLog*> logs;
  std::vector<std::string> notes;
};

// Logs are matched by file hash and not by name, so renaming a log does not bring it back in.
// Import order is kept for the logs that stay.
ChosenLogs leave_out_applied(const EngineState& state, const std::string& slot) {
  const std::set<std::string_view> done = applied_log_hashes(state, slot);
  ChosenLogs chosen;
  for (const ImportedLog& log : state.logs) {
    if (!done.contains(log.file.sha256)) {
      chosen.logs.push_back(&log);
      continue;
    }
    chosen.notes.push_back(
        fill("Left out {}: its correction is already applied to this table; ride and log again to "
             "refine it",
             {log.data.name}));
  }
  return chosen;
}

// One log with an "ok" channel is enough to go on. An empty list also gives true, so the caller
// must rule that out first to report the right reason.
bool no_log_has_usable_afr(const std::vector<const ImportedLog*>& logs) {
  for (const ImportedLog* log : logs) {
    if (afr_channel_status(log->data, log->map.afr).status == "ok") return false;
  }
  return true;
}

struct Samples {
  std::vector<FuelSample> kept;
  // Holds an entry for each log read, including those that kept no samples, so the reply can show
  // why a log added nothing.
  Json stats = Json::array();
  std::vector<FileEntry> used;  // the logs that kept at least one sample
};

Result<Samples> filter_logs(const std::vector<const ImportedLog*>& logs, LoadAxis load,
                            const FilterConfig& filter) {
  Samples out;
  for (const ImportedLog* log : logs) {
    Result<FilteredLog> filtered = filter_log_samples(*log, load, filter);
    // One log that can't be filtered ends the whole analysis; its name is put in front of the
    // error to show which one it was.
    if (!filtered) return make_error(fill("{}: {}", {log->data.name, filtered.error()}));
    const std::vector<FuelSample>& kept = filtered.value().samples;
    out.kept.insert(out.kept.end(), kept.begin(), kept.end());
    // This list becomes the approval set's logs, so a log filtered down to nothing is not recorded
    // as a source of the correction.
    if (!kept.empty()) out.used.push_back(log->file);
    out.stats.push_back(
        Json{{"log", log->data.name}, {"stats", write_filter_counts(filtered.value().counts)}});
  }
  return out;
}

Json texts_to_json(const std::vector<std::string>& texts) {
  Json out = Json::array();
  for (const std::string& text : texts) out.push_back(text);
  return out;
}

// A missing definition or unit gives false, and the unit must be exactly "rpm" in lower case.
bool table_axis_unit_is_rpm(const TableDef* def) {
  return def != nullptr && def->row_axis.unit && *def->row_axis.unit == "rpm";
}

}  // namespace

EngineReply op_fuel_analyze(EngineState& state, const Json& args) {
  Result<std::string> slot_name = read_text_arg(args, "slot");
  if (!slot_name) return EngineReply::fail(slot_name.error());
  // Load, filters and config fall back to their defaults when they can't be read; none of them
  // causes a refusal.
  const LoadAxis load = read_load_axis_kind(find_arg(args, "load")).value_or(LoadAxis::iap);
  const FilterConfig filter =
      read_filter_config(find_arg(args, "filters")).value_or(FilterConfig{});
  const FuelConfig config = read_fuel_config(find_arg(args, "config")).value_or(FuelConfig{});

  Result<const TableSlot*> found = find_table_slot(state.tables, slot_name.value());
  if (!found) return EngineReply::fail(found.error());
  const TableSlot slot = snapshot_slot_table(*found.value());
  const TableDef* def = find_table_def(state.profile.tables, slot.table_id);
  // A table_id unknown to the profile passes, and rows_are_rpm is then false; only a known table
  // of another kind is refused.
  if (def != nullptr && def->kind != TableKind::fuel) {
    return EngineReply::fail("Fuel analysis needs a fuel table");
  }
  if (!slot.axes) return EngineReply::fail(kNoAxes);
  Result<Rows> target = read_target(state, args, slot);
  if (!target) return EngineReply::fail(target.error());
  if (state.logs.empty()) {
    return EngineReply::fail("Import at least one WRT log (XML or CSV/TSV) first");
  }
  ChosenLogs chosen = leave_out_applied(state, slot_name.value());
  // Must stay ahead of the AFR check, which would call an empty list unusable and then take
  // front() of it.
  if (chosen.logs.empty()) {
    return EngineReply::fail(fill(
        "Every log's correction is already applied to {}; ride and log again with the new table",
        {slot_name.value()}));
  }
  if (no_log_has_usable_afr(chosen.logs)) {
    const ImportedLog& first = *chosen.logs.front();
    return EngineReply::fail(
        "No usable AFR data in the imported log(s), so fuel suggestions are impossible. " +
        afr_channel_status(first.data, first.map.afr).note);
  }
  Result<Samples> samples = filter_logs(chosen.logs, load, filter);
  if (!samples) return EngineReply::fail(samples.error());

  const bool rows_are_rpm = table_axis_unit_is_rpm(def);
  Result<FuelResult> result = run_fuel_correction(
      samples.value().kept, slot.axes->row, slot.axes->col, rows_are_rpm, target.value(), config);
  if (!result) return EngineReply::fail(result.error());
  // A reference into result, so result may be moved away only after the last use of cells.
  const FuelResult& cells = result.value();

  const Rows current = current_table_values(slot);
  // The id is asked for only after the last refusal. The set is built by comparing the current
  // cells with a copy that has the suggestions applied.
  ApprovalSet set = build_pending_changes(
      next_numbered_id(state, "fuel"), slot_name.value(), TableKind::fuel,
      table_decimals_by_name(state.profile.tables, slot), ChangeSource::fuel, current,
      apply_fuel_suggestions(current, cells),
      [&](std::size_t r, std::size_t c) { return fuel_change_reason(cells, r, c); });
  refresh_change_meta(
      set, [&](std::size_t r, std::size_t c) { return fuel_change_meta(cells, config, r, c); });
  set.logs = std::move(samples.value().used);

  // The reply is written while set, cells and the notes are still whole; the moves into the state
  // come after it.
  Json reply = Json::object();
  reply["approval"] = approval_set_to_json(set);
  reply["axes_source"] = slot.axes->source;
  reply["filter_stats"] = std::move(samples.value().stats);
  reply["notes"] = texts_to_json(chosen.notes);
  reply["result"] = write_fuel_result(cells);
  reply["rows_are_rpm"] = rows_are_rpm;

  state.approvals.insert_or_assign(set.id, std::move(set));
  state.filters = filter;
  state.fuel_config = config;
  // Becomes none when a constant target was used, which clears the slot remembered from an earlier
  // run.
  state.fuel_target_slot = read_optional_text_arg(args, "target_slot");
  // The slot and load axis are kept beside the result because its cells mean something only for
  // that table and that load.
  state.last_fuel_run = FuelRun{slot_name.value(), std::move(result.value()), load};
  return EngineReply::of(std::move(reply));
}

}  // namespace gearloom
