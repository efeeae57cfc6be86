// The ignition proposal engine, cell by cell, then the two neighbour passes
// around knocked cells, the counts and the history for the next run.
#include "engine/models/ignadv_propose.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "engine/core/fmt.h"

namespace gearloom {

namespace {

// Turns each table cell into one decision, in row order, by trying a fixed chain of rules until
// one settles it: torque rollback, logged knock, idle hold, model knock risk, then a gated advance
// or a hold. The loop gathers knocked positions and new freezes in the run context. Two neighbour
// passes then edit the finished decisions, so they need the whole list in place, and the proposed
// table, counts and history are read off only after them. Retard-only mode is a later edit of a
// complete result, not a different run.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Last pass's advance is rolled back when torque got worse this close to its
// RPM (250 rpm apart still counts).
constexpr double kRollbackWindowRpm = 250.000000001;
constexpr double kRoundSlack = 1e-9;
constexpr double kKnockRiskSlack = 1e-9;

constexpr const char* kMinus = "\u2212";
constexpr const char* kSparkNote =
    "Spark is Corvantis's educational timing model; it is the basis and knock gate only where no "
    "knock data exists. Every change still needs your approval cell by cell.";
constexpr const char* kNoKnockNote =
    "No knock channel or knock sensor log: decisions use the Spark model's knock estimate.";
constexpr const char* kNextToKnock = "next to a cell where knock was logged: no advance";

double scale_of(std::uint64_t decimals) { return std::pow(10.0, static_cast<double>(decimals)); }

double half_step(std::uint64_t decimals) {
  return 0.5 * std::pow(10.0, -static_cast<double>(decimals));
}

// A position past the end reads as NaN, so a short axis or a ragged base map gives a missing value
// instead of an out-of-range read.
double at(const std::vector<double>& list, std::size_t i) {
  return i < list.size() ? list[i] : kNaN;
}

double cell_at(const Rows& rows, std::size_t r, std::size_t c) {
  return r < rows.size() ? at(rows[r], c) : kNaN;
}

IgnitionCellStats stats_at(const IgnitionStatsGrid& grid, std::size_t r, std::size_t c) {
  if (r >= grid.size() || c >= grid[r].size()) return IgnitionCellStats{};
  return grid[r][c];
}

// The largest finite base value over the table's cells; a base of another
// shape counts only where it overlaps the table.
double base_maximum(const Rows& base, const Rows& table) {
  // Stays minus infinity when no base value is finite. The advance gates never use it then,
  // because a cell without a finite base returns before the room is measured.
  double best = -std::numeric_limits<double>::infinity();
  for (std::size_t r = 0; r < table.size(); ++r) {
    for (std::size_t c = 0; c < table[r].size(); ++c) {
      const double v = cell_at(base, r, c);
      if (std::isfinite(v)) best = std::max(best, v);
    }
  }
  return best;
}

// current less `amount`, rounded as a retard, never above current; a
// non-finite amount leaves the cell as it is.
double retard_from(double current, double amount, const IgnAdvConfig& config) {
  if (!std::isfinite(amount)) return current;
  // The outer min is needed because retards round up: 10.02 less 0.01 at one decimal becomes 10.1,
  // and the cell keeps 10.02. It also holds when sane_min lies above the current value.
  return std::min(current, retarded_value(current - amount, config.decimals, config.sane_min));
}

std::string deg1(double value) { return fmt_fixed(value, 1); }

// The smallest of the terms that are numbers; NaN when none is.
double smallest_number(std::initializer_list<double> terms) {
  double best = kNaN;
  for (double t : terms) {
    // The test on best lets the first real number replace the NaN start, since a comparison with
    // NaN is false. Terms NaN, 0.5, 0.3 give 0.3.
    if (!std::isnan(t) && (std::isnan(best) || t < best)) best = t;
  }
  return best;
}

// What the cell loop knows about the run.
struct RunContext {
  // Both references are borrowed, so the inputs must outlive the context.
  const IgnitionRunInputs& in;
  const IgnAdvConfig& config;
  double base_max = 0.0;
  std::map<std::string, std::uint32_t> freeze;  // the new freeze map
  std::vector<std::size_t> knocked;             // decision positions, in knock order
};

// Reads the history the run started with, not the new freeze map. A cell on its last frozen pass
// therefore still counts as frozen, and a freeze set during this run does not affect cells judged
// later in the loop.
bool was_frozen(const RunContext& run, const std::string& key) {
  return run.in.history.freeze.contains(key);
}

bool torque_worse_near(const RunContext& run, double at_rpm) {
  return std::any_of(run.in.worse_torque_rpms.begin(), run.in.worse_torque_rpms.end(),
                     [&](double w) { return std::fabs(w - at_rpm) < kRollbackWindowRpm; });
}

// Readings the cell lacks keep the values of the shared Spark inputs. A negative throttle is
// raised to 0, while a NaN one stays NaN because std::max returns its first argument when the
// comparison is false.
EngineModel model_at(const IgnitionRunInputs& in, const IgnitionCellProposal& d) {
  EngineModel model = in.spark_inputs;
  model.rpm = d.rpm;
  model.tps = std::max(d.tps, 0.0);
  if (d.stats.afr) model.afr = *d.stats.afr;
  if (d.stats.iat) model.iat = *d.stats.iat;
  if (d.stats.coolant) model.ect = *d.stats.coolant;
  return model;
}

// Needs both a recorded advance for this cell and worse torque near the rpm it was made at. It
// takes back the recorded gain from the current value: 14.5 with a gain of 0.5 goes to 14.0.
bool try_rollback(RunContext& run, const std::string& key, IgnitionCellProposal& d) {
  const auto it = run.in.history.last_advance.find(key);
  if (it == run.in.history.last_advance.end()) return false;
  const auto [advanced, at_rpm] = it->second;
  if (!torque_worse_near(run, at_rpm)) return false;
  d.proposed = retard_from(d.current, advanced, run.config);
  d.action = IgnitionAction::retard;
  d.source = "torque_rollback";
  d.reason = fill("torque proxy at {} rpm dropped after last pass's +{}\u00b0: rolled back",
                  {fmt_fixed(at_rpm, 0), deg1(advanced)});
  return true;
}

bool try_knock_retard(RunContext& run, const std::string& key, IgnitionCellProposal& d) {
  if (d.stats.knock_events == 0) return false;
  const IgnAdvConfig& c = run.config;
  // The larger retard applies when this log alone has enough events, or when the cell was already
  // frozen as the run began, which makes even one new event a repeat.
  const bool repeated = d.stats.knock_events >= c.repeat_events || was_frozen(run, key);
  const double amount = repeated ? c.knock_retard_repeat : c.knock_retard;
  d.proposed = retard_from(d.current, amount, c);
  d.action = IgnitionAction::retard;
  d.source = d.stats.knock_source;
  d.reason = fill("{} knock event row(s) in {} covered rows: {}{}\u00b0, advance frozen {} passes",
                  {fmt_uint(d.stats.knock_events), fmt_uint(d.stats.knock_rows), kMinus,
                   deg1(amount), fmt_uint(c.freeze_passes)});
  // Overwrites the aged count, so new knock starts the freeze again at its full length.
  run.freeze[key] = c.freeze_passes;
  return true;
}

// A hold leaves the proposed value at current. The mode is matched by substring, so any mode text
// containing "idle" qualifies even when the throttle is not closed.
bool try_idle_hold(const SparkEstimate& est, IgnitionCellProposal& d) {
  if (!est.closed_throttle && est.mode.find("idle") == std::string::npos) return false;
  d.action = IgnitionAction::hold;
  d.reason = fill(
      "Spark model: {} at {} rpm / {} %; timing here is set for idle stability, not knock, so it "
      "is not advanced",
      {est.mode, fmt_fixed(d.rpm, 0), deg1(d.tps)});
  return true;
}

bool try_model_knock_risk(const RunContext& run, const EngineModel& fed, const SparkEstimate& est,
                          IgnitionCellProposal& d) {
  // Each comparison is written so that NaN makes it false before the negation. A model without a
  // knock limit or knock retard thus claims no risk, and judging goes on.
  if (!(est.knock_retard > 0) || !(d.current > est.klsa + kKnockRiskSlack)) return false;
  const IgnAdvConfig& c = run.config;
  if (d.stats.samples < c.min_samples) {
    d.action = IgnitionAction::blocked;
    d.blocked_by = {fill("samples {} < {}", {fmt_uint(d.stats.samples), fmt_uint(c.min_samples)})};
    d.reason = fill(
        "model knock risk ({}\u00b0 > KLSA {}\u00b0) but too few samples to judge the "
        "conditions",
        {deg1(d.current), deg1(est.klsa)});
    return true;
  }
  const double over_rec = d.current - est.rec;
  // A NaN maximum means no cap and has to be tested, because std::min would return the NaN and the
  // cell would not move. With current 30, rec 26 and a maximum of 2, the excess is 4 and the
  // retard 2.
  const double r =
      std::isnan(c.model_retard_max) ? over_rec : std::min(c.model_retard_max, over_rec);
  // The knock limit can lie below the recommendation, which makes the excess negative; the floor
  // of 0 stops that from becoming an advance. The action is then a hold, as it is when rounding
  // leaves nothing to take off.
  d.proposed = retard_from(d.current, std::max(r, 0.0), c);
  d.action = d.current > d.proposed ? IgnitionAction::retard : IgnitionAction::hold;
  d.reason = fill(
      "Spark model knock risk: {}\u00b0 is above the knock limit {}\u00b0 (rec {}\u00b0) at {} rpm "
      "/ {} % / AFR {} / IAT {} / coolant {}",
      {deg1(d.current), deg1(est.klsa), deg1(est.rec), fmt_fixed(d.rpm, 0), fmt_fixed(d.tps, 0),
       deg1(fed.afr), fmt_fixed(fed.iat, 0), fmt_fixed(fed.ect, 0)});
  return true;
}

// Adds at most one gate. An empty target function, no target and a target that is not finite are
// treated alike and end the check. With target 13.0 and tolerance 0.5, an AFR of 13.6 is lean,
// 12.4 is off target, and 13.5 passes.
void add_afr_gate(const RunContext& run, const IgnitionCellProposal& d,
                  std::vector<std::string>& gates) {
  const IgnAdvConfig& c = run.config;
  const std::optional<double> t =
      run.in.target_afr ? run.in.target_afr(d.rpm, d.tps) : std::nullopt;
  if (!t || !std::isfinite(*t)) {
    gates.emplace_back("no usable AFR target");
    return;
  }
  if (!d.stats.afr) {
    gates.emplace_back("no usable AFR");
  } else if (*d.stats.afr > *t + c.afr_tolerance) {
    gates.push_back(fill("lean: AFR {} vs target {}", {fmt_fixed(*d.stats.afr, 2), deg1(*t)}));
  } else if (*d.stats.afr < *t - c.afr_tolerance) {
    gates.push_back(fill("AFR {} off target {} by more than {}",
                         {fmt_fixed(*d.stats.afr, 2), deg1(*t), deg1(c.afr_tolerance)}));
  }
}

// The gates of an advance candidate in order, and the step it may take.
std::vector<std::string> advance_gates(const RunContext& run, const std::string& key,
                                       const IgnitionCellProposal& d, bool model_judged,
                                       double target, double& step) {
  const IgnAdvConfig& c = run.config;
  const IgnitionCellStats& s = d.stats;
  // Gates are collected rather than stopping at the first, so the rider sees the reasons together.
  // Their order here is the order shown.
  std::vector<std::string> gates;
  if (s.samples < c.min_samples) {
    gates.push_back(fill("samples {} < {}", {fmt_uint(s.samples), fmt_uint(c.min_samples)}));
  }
  if (!s.coolant) {
    gates.emplace_back("no coolant data");
  } else if (*s.coolant > c.coolant_max) {
    gates.push_back(
        fill("coolant {} > {} \u00b0C", {fmt_fixed(*s.coolant, 0), fmt_fixed(c.coolant_max, 0)}));
  }
  if (!s.iat) {
    gates.emplace_back("no IAT data");
  } else if (*s.iat > c.iat_max) {
    gates.push_back(fill("IAT {} > {} \u00b0C", {fmt_fixed(*s.iat, 0), fmt_fixed(c.iat_max, 0)}));
  }
  add_afr_gate(run, d, gates);
  if (s.logged_ign && *s.logged_ign < d.current - c.logged_vs_map_tol) {
    gates.push_back(fill("logged timing {}\u00b0 below map {}\u00b0: ECU pulling timing",
                         {deg1(*s.logged_ign), deg1(d.current)}));
  }
  if (d.tps >= c.wot_tps && s.pulls < c.wot_min_pulls) {
    gates.push_back(fill("{} WOT pull(s) < {}", {fmt_uint(s.pulls), fmt_uint(c.wot_min_pulls)}));
  }
  if (was_frozen(run, key)) gates.emplace_back("frozen after knock");
  const bool logged_above = s.logged_ign && d.current + c.logged_vs_map_tol < *s.logged_ign;
  // When logged timing exceeds the map by more than the tolerance, the margin is measured from
  // what the engine really ran. With map 20, logged 22, tolerance 1 and target 22.3, the margin is
  // 0.3 rather than 2.3, and the gate below blocks it if the step limit is 0.5.
  const double effective = logged_above ? *s.logged_ign : d.current;
  if (effective > d.current && target - effective < std::min(c.max_step_adv, 0.5)) {
    gates.push_back(fill(
        "logged timing {}\u00b0 is {}\u00b0 above the map (other ignition trims add to it); margin "
        "to {} {}\u00b0 is {}\u00b0",
        {deg1(effective), deg1(effective - d.current), model_judged ? "model rec" : "model MBT",
         deg1(target), deg1(target - effective)}));
  }
  if (!std::isfinite(d.base)) {
    // Without a base value the total cap cannot be measured; no advance.
    gates.push_back(fill("no base map value to measure the +{}\u00b0 total cap against",
                         {deg1(c.max_total_adv)}));
    return gates;
  }
  const double cap_room = d.base + c.max_total_adv - d.current;
  const double max_room = run.base_max - d.current;
  // The tightest limit sets the step. With current 21, base 20, a total cap of 2, a base maximum
  // of 21.3, a step limit of 0.5 and 3 degrees to target, the rooms are 1 and 0.3, so the step is
  // 0.3.
  step = smallest_number({c.max_step_adv, target - effective, cap_room, max_room});
  // A step under half a rounding unit, 0.05 at one decimal, counts as no room. The negated form
  // also catches a NaN step.
  if (!(step >= half_step(c.decimals))) {
    // Names the smaller of the two rooms as the reason, and the total cap when they are equal.
    gates.push_back(max_room >= cap_room
                        ? fill("+{}\u00b0 total cap over base reached", {deg1(c.max_total_adv)})
                        : std::string("base map maximum reached"));
  }
  return gates;
}

void judge_candidate(const RunContext& run, const std::string& key, const SparkEstimate& est,
                     bool model_judged, double target, IgnitionCellProposal& d) {
  // Filled in by advance_gates. It stays 0 when the base value is missing, but that case also
  // returns a gate, so the step is used only when it was really computed.
  double step = 0.0;
  std::vector<std::string> gates = advance_gates(run, key, d, model_judged, target, step);
  if (!gates.empty()) {
    d.action = IgnitionAction::blocked;
    d.blocked_by = std::move(gates);
    d.reason = fill("{} margin {}\u00b0 but advance gates not met",
                    {model_judged ? "Spark model" : "knock-clean", deg1(target - d.current)});
    return;
  }
  d.proposed = advanced_value(d.current + step, run.config.decimals);
  d.action = IgnitionAction::advance;
  // Measured after rounding down, so the reason text matches the proposal: 20.04 plus 0.5 at one
  // decimal gives 20.5, a gain of 0.46.
  const double gain = d.proposed - d.current;
  d.reason = model_judged
                 ? fill("Spark model margin: rec {}\u00b0 vs {}\u00b0 (KLSA {}\u00b0): +{}\u00b0",
                        {deg1(est.rec), deg1(d.current), deg1(est.klsa), deg1(gain)})
                 : fill("{} rows of knock data, no knock; MBT {}\u00b0: +{}\u00b0",
                        {fmt_uint(d.stats.knock_rows), deg1(est.mbt), deg1(gain)});
}

void judge_hold(const SparkEstimate& est, bool model_judged, IgnitionCellProposal& d) {
  d.action = IgnitionAction::hold;
  if (!model_judged) {
    d.reason =
        fill("knock data clean; already within 0.5\u00b0 of model MBT {}\u00b0", {deg1(est.mbt)});
  } else if (d.current <= est.mbt) {
    d.reason = fill("within the model band (rec {}\u00b0, KLSA {}\u00b0)",
                    {deg1(est.rec), deg1(est.klsa)});
  } else {
    d.reason = fill(
        "past model MBT ({}\u00b0 > {}\u00b0) but no knock predicted here (knock retard 0): left "
        "alone",
        {deg1(d.current), deg1(est.mbt)});
  }
}

// Steps 2 onward for a cell with a map value and samples.
void judge_cell(RunContext& run, const std::string& key, std::size_t position,
                IgnitionCellProposal& d) {
  const EngineModel fed = model_at(run.in, d);
  const SparkEstimate est = run.in.estimate(fed);
  // Stored before any rule runs, so a cell settled by rollback or knock still carries the model's
  // figures.
  d.spark = IgnitionSpark{est.rec, est.mbt, est.klsa, est.knock_retard, est.mode};
  if (try_rollback(run, key, d)) return;
  if (try_knock_retard(run, key, d)) {
    run.knocked.push_back(position);
    return;
  }
  // With too few rows of knock data the model judges the cell and aims at its recommended timing.
  // With enough clean rows the measured data counts instead, the aim is MBT, and the model's
  // knock-risk rule is skipped.
  const bool model_judged = d.stats.knock_rows < run.config.min_knock_rows;
  d.source =
      model_judged ? std::string("spark_model") : d.stats.knock_source.value_or("external_knock");
  const double target = model_judged ? est.rec : est.mbt;
  // Comes before the knock-risk rule, so an idle cell is not retarded on the model's word alone.
  // Logged knock was handled earlier and does retard it.
  if (try_idle_hold(est, d)) return;
  if (model_judged && try_model_knock_risk(run, fed, est, d)) return;
  // Without this test a NaN target would fail the margin comparison below and end as a hold whose
  // reason claims the cell is already close to the target.
  if (std::isnan(target)) {
    d.action = IgnitionAction::hold;
    d.reason = "Spark model gives no target timing here: not advanced";
    return;
  }
  if (d.current < target - run.config.model_margin) {
    judge_candidate(run, key, est, model_judged, target, d);
  } else {
    judge_hold(est, model_judged, d);
  }
}

IgnitionCellProposal start_decision(const IgnitionRunInputs& in, std::size_t r, std::size_t c) {
  IgnitionCellProposal d;
  d.row = r;
  d.col = c;
  d.rpm = at(in.rpm_axis, r);
  d.tps = at(in.tps_axis, c);
  d.current = in.table[r][c];
  d.base = cell_at(in.base, r, c);
  // Starting at current means a rule that sets only an action and a reason proposes no change.
  d.proposed = d.current;
  d.stats = stats_at(in.stats, r, c);
  return d;
}

// Positions of the first decision of every row.
std::vector<std::size_t> row_starts(const Rows& table) {
  std::vector<std::size_t> starts;
  starts.reserve(table.size());
  // Rows may differ in length, so positions are running sums: rows of 3, 2 and 4 cells start at 0,
  // 3 and 5.
  std::size_t next = 0;
  for (const std::vector<double>& row : table) {
    starts.push_back(next);
    next += row.size();
  }
  return starts;
}

// The position of the decision at (row + dr, col + dc), or none outside the
// table.
std::optional<std::size_t> neighbour(const Rows& table, const std::vector<std::size_t>& starts,
                                     std::uint64_t row, std::uint64_t col, int dr, int dc) {
  if ((dr < 0 && row == 0) || (dc < 0 && col == 0)) return std::nullopt;
  // The offset converts to unsigned, so adding -1 wraps around to row - 1. Row and column 0 have
  // already returned.
  const std::uint64_t r = row + dr;
  const std::uint64_t c = col + dc;
  // The column is checked against the neighbour's own row, which may be shorter than the row it
  // was reached from.
  if (r >= table.size() || c >= table[r].size()) return std::nullopt;
  return starts[r] + c;
}

void retard_neighbours(RunContext& run, IgnitionAdvanceResult& result,
                       const std::vector<std::size_t>& starts) {
  const IgnAdvConfig& c = run.config;
  constexpr int kDirect[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
  for (std::size_t k : run.knocked) {
    const IgnitionCellProposal knocked = result.decisions[k];
    for (const auto& [dr, dc] : kDirect) {
      const auto at = neighbour(run.in.table, starts, knocked.row, knocked.col, dr, dc);
      if (!at) continue;
      IgnitionCellProposal& n = result.decisions[*at];
      if (!std::isfinite(n.current)) continue;
      // Measured from the map value, not from the proposal, so a cell between two knocked cells is
      // lowered once, not twice.
      const double v = retard_from(n.current, c.neighbor_retard, c);
      // Set before the comparison below, so a neighbour that already has a deeper retard is frozen
      // too.
      run.freeze[ignition_cell_key(n.row, n.col)] = c.freeze_passes;
      // Only a lower value replaces the decision. With current 20 and a neighbour retard of 1, a
      // planned 20.5 becomes 19, while a cell already going to 18 keeps its value, source and
      // reason.
      if (!(v < n.proposed)) continue;
      n.proposed = v;
      n.action = IgnitionAction::retard;
      n.source = knocked.source;
      n.reason = fill("neighbour of a knock cell: {}{}\u00b0, advance frozen",
                      {kMinus, deg1(c.neighbor_retard)});
      n.blocked_by.clear();
    }
  }
}

void block_around_knock(RunContext& run, IgnitionAdvanceResult& result,
                        const std::vector<std::size_t>& starts) {
  // Looks at all eight surrounding cells, diagonals included, but changes only those still set to
  // advance. Retards from the pass before are therefore left alone, and a cell blocked by one
  // knock is skipped when the next one reaches it.
  for (std::size_t k : run.knocked) {
    const std::uint64_t row = result.decisions[k].row;
    const std::uint64_t col = result.decisions[k].col;
    for (int dr = -1; dr <= 1; ++dr) {
      for (int dc = -1; dc <= 1; ++dc) {
        if (dr == 0 && dc == 0) continue;
        const auto at = neighbour(run.in.table, starts, row, col, dr, dc);
        if (!at || result.decisions[*at].action != IgnitionAction::advance) continue;
        IgnitionCellProposal& n = result.decisions[*at];
        n.action = IgnitionAction::blocked;
        n.blocked_by = {kNextToKnock};
        n.reason = "next to a knocked cell: advance blocked (retard only)";
        n.proposed = n.current;
        // Without this freeze the cell could advance on the next run as soon as its neighbour's
        // knock was out of the log.
        run.freeze[ignition_cell_key(n.row, n.col)] = run.config.freeze_passes;
      }
    }
  }
}

// The decisions' proposed values laid out in the table's shape.
Rows proposed_table(const Rows& table, const std::vector<IgnitionCellProposal>& decisions) {
  Rows proposed = table;
  for (const IgnitionCellProposal& d : decisions) proposed[d.row][d.col] = d.proposed;
  return proposed;
}

std::map<std::string, std::uint64_t> count_actions(
    const std::vector<IgnitionCellProposal>& decisions) {
  std::map<std::string, std::uint64_t> counts;
  for (const IgnitionCellProposal& d : decisions) {
    const std::string action = ignition_action_name(d.action);
    ++counts[action];
    const bool moves = d.action == IgnitionAction::retard || d.action == IgnitionAction::advance;
    // A move is counted twice, once under its action and once under action and source, so the
    // values of this map do not add up to the number of cells.
    if (moves && d.source) ++counts[fill("{}:{}", {action, *d.source})];
  }
  return counts;
}

std::map<std::string, std::uint32_t> aged_freezes(const IgnitionHistory& history) {
  std::map<std::string, std::uint32_t> freeze;
  for (const auto& [key, passes] : history.freeze) {
    // An entry at 1 is dropped, having served its last pass. A freeze of 2 set in this run blocks
    // the next run, is carried on as 1, blocks the one after, and is then gone.
    if (passes > 1) freeze.emplace(key, passes - 1);
  }
  return freeze;
}

}  // namespace

// Rounds up, so rounding never deepens a retard: 12.34 at one decimal gives 12.4. A value that is
// not finite once scaled skips rounding. A NaN sane_min means no floor and is tested apart, since
// std::max would return the NaN.
double retarded_value(double x, std::uint64_t decimals, double sane_min) {
  const double scaled = x * scale_of(decimals);
  const double v = std::isfinite(scaled) ? std::ceil(scaled - kRoundSlack) / scale_of(decimals) : x;
  if (std::isnan(sane_min)) return v;
  return std::max(sane_min, v);
}

// Rounds down, so an advance does not exceed the step allowed: 20.54 at one decimal gives 20.5. A
// value that is not finite once scaled comes back unrounded.
double advanced_value(double x, std::uint64_t decimals) {
  const double scaled = x * scale_of(decimals);
  if (!std::isfinite(scaled)) return x;
  return std::floor(scaled + kRoundSlack) / scale_of(decimals);
}

IgnitionAdvanceResult propose_ignition_cells(const IgnitionRunInputs& in) {
  // The freezes are aged once, before any cell is judged, so those set during the run keep their
  // full count.
  RunContext run{in, in.config, base_maximum(in.base, in.table), aged_freezes(in.history), {}};
  IgnitionAdvanceResult result;
  for (std::size_t r = 0; r < in.table.size(); ++r) {
    for (std::size_t c = 0; c < in.table[r].size(); ++c) {
      IgnitionCellProposal d = start_decision(in, r, c);
      if (!std::isfinite(d.current)) {
        d.reason = "no map value";
      } else if (d.stats.samples == 0) {
        d.reason = "no log samples in this cell";
      } else {
        // The list's size before the push is the index this decision is about to get; the
        // neighbour passes rely on it to find knocked cells again.
        judge_cell(run, ignition_cell_key(r, c), result.decisions.size(), d);
      }
      result.decisions.push_back(std::move(d));
    }
  }
  const std::vector<std::size_t> starts = row_starts(in.table);
  // The retard pass goes first, so direct neighbours are lowered while they may still be marked as
  // advances; the block pass then stops the advances that remain, such as diagonal ones.
  retard_neighbours(run, result, starts);
  block_around_knock(run, result, starts);
  result.proposed = proposed_table(in.table, result.decisions);

  result.counts = count_actions(result.decisions);
  for (const IgnitionCellProposal& d : result.decisions) {
    // Read after both passes, so an advance they cancelled leaves no record to roll back later.
    // The history starts empty, so older advances are not carried along.
    if (d.action == IgnitionAction::advance) {
      result.history.last_advance[ignition_cell_key(d.row, d.col)] = {d.proposed - d.current,
                                                                      d.rpm};
    }
  }
  result.history.prev_torque = in.torque;
  result.history.freeze = std::move(run.freeze);
  result.notes.emplace_back(kSparkNote);
  if (!in.knock_source) result.notes.emplace_back(kNoKnockNote);
  result.knock_source = in.knock_source.value_or("none (Spark model)");
  result.preset = in.preset;
  return result;
}

// Cancels advances in a finished result and keeps the decisions, table, counts and history in step
// with each other. Retards and freezes stay as they were.
void apply_retard_only(IgnitionAdvanceResult& result, const std::string& reason) {
  std::uint64_t changed = 0;
  for (IgnitionCellProposal& d : result.decisions) {
    if (d.action != IgnitionAction::advance) continue;
    d.proposed = d.current;
    if (d.row < result.proposed.size() && d.col < result.proposed[d.row].size()) {
      result.proposed[d.row][d.col] = d.current;
    }
    d.action = IgnitionAction::blocked;
    d.blocked_by = {reason};
    d.reason = "retard only: " + reason;
    ++changed;
  }
  // Nothing was advanced, so a record kept here would let the next run roll back a gain the table
  // never received.
  result.history.last_advance.clear();
  if (changed > 0) {
    // Counts are adjusted rather than rebuilt: 3 advances and 5 blocked cells become 8 blocked,
    // and the per-source advance entries go with the total.
    result.counts["blocked"] += changed;
    std::erase_if(result.counts, [](const auto& entry) {
      return entry.first == "advance" || entry.first.starts_with("advance:");
    });
  }
  result.notes.push_back("Retard only: " + reason + ".");
}

}  // namespace gearloom
