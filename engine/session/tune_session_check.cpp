// The rules of the tune-session document.
#include "engine/session/tune_session_check.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "engine/core/fmt.h"
#include "engine/core/text.h"

namespace gearloom {

namespace {

using Words = std::span<const std::string_view>;

// The word lists in this group hold the exact texts a document may carry. is_one_of compares them
// byte for byte, so "Smoothing" does not match "smoothing".
constexpr std::string_view kReasonsV1[] = {"fuel_from_logs", "smoothing", "ignition_outlier",
                                           "etv_monotonic", "etv_step"};
// Accepted in addition to the version 1 reasons when check.version is 2. A version 1 document that
// uses one of these gets an "enum" problem from is_reason's caller.
constexpr std::string_view kReasonsV2Extra[] = {"ignition_advance", "ignition_retard",
                                                "afr_target"};
// Names for ChangeOut::limit. The version 2 additions below join them under the same version test
// as the reasons, in is_limit_kind.
constexpr std::string_view kLimitKindsV1[] = {"max_pct_per_pass", "max_delta", "never_advance",
                                              "neighbor_range", "pinned"};
constexpr std::string_view kLimitKindsV2Extra[] = {"max_step_advance", "max_total_advance",
                                                   "spark_ceiling", "knock_freeze"};
// "torque_rollback" is the one source here that kAdvanceSources lacks: a change may name it, but a
// change that raises ignition may not.
constexpr std::string_view kChangeSources[] = {"spark_model", "logged_knock", "external_knock",
                                               "torque_rollback"};
constexpr std::string_view kAdvanceSources[] = {"spark_model", "external_knock", "logged_knock"};
constexpr std::string_view kFlagKinds[] = {"etv_jump",        "etv_backwards",  "limit_clamped",
                                           "low_samples",     "smoothing_step", "lean_above_load",
                                           "ignition_outlier"};
constexpr std::string_view kTableKinds[] = {"fuel_iap", "fuel_tps",   "ignition",
                                            "etv",      "target_afr", "other"};
constexpr std::string_view kLogSources[] = {"wrt_csv", "wrt_tsv", "wrl"};
// These must stay lower case, because names_location compares them with words that split_words has
// already lower-cased. They match whole words, so "latency" is not caught by "lat".
constexpr std::string_view kLocationWords[] = {"gps",      "lat",       "lon",      "lng",
                                               "latitude", "longitude", "position", "location"};

// Differences above these report; a NaN difference never does.
constexpr double kValueTolerance = 0.000001;
// Slack for rounding where a value may sit exactly on its limit. With a step of 0.5, a delta that
// arithmetic left a hair above 0.5 still passes, while 0.51 does not.
constexpr double kLimitTolerance = 0.000000001;
// The largest absolute value is_bounded accepts, applied to breakpoints and to a change's before,
// after, delta and base.
constexpr double kMaxMagnitude = 1000000.0;

// Views into the document, which outlives the check.
using SeenIds = std::unordered_set<std::string_view>;

// Each table id with its first table, so that a change or flag finds its
// table as a scan of the tables in order would, without the scan.
using TableIndex = std::unordered_map<std::string_view, const TableRef*>;

// The keys are views of the ids and the values point at the vector's elements, so the index is
// valid as long as the vector is neither changed nor destroyed.
TableIndex index_tables(const std::vector<TableRef>& tables) {
  TableIndex index;
  index.reserve(tables.size());
  // emplace leaves an existing key alone, so with two tables of the same id the first one stays;
  // check_tables relies on this to spot the later one. The loop variable must be a reference, or
  // the stored address would be that of a temporary copy.
  for (const TableRef& table : tables) index.emplace(table.id, &table);
  return index;
}

// The working state of one check.
struct Check {
  // A reference, not a copy: the index and both id sets view strings inside this document.
  const TuneSession& doc;
  TableIndex tables;
  // Grows in the order the rules run, which is the order the caller receives.
  std::vector<Problem> problems;
  // Set to 2 by check_schema when the document names the second schema. An unknown schema leaves
  // it at 1, so the rest is judged by the version 1 rules.
  int version = 1;
  // True just for a version 2 document whose ignition_never_advance is false. It stays false for
  // version 1 whatever that member says.
  bool advances_allowed = false;
  // Largest rise of one ignition change, and below it the largest rise above the change's base.
  // Both are filled by check_version_members and have meaning once advances_allowed is true.
  double step = 0.0;
  double total = 0.0;
  // Change ids and flag ids are kept apart, so a change and a flag may share an id; a repeat
  // within either list is reported.
  SeenIds change_ids;
  SeenIds flag_ids;
};

bool is_one_of(std::string_view text, Words words) {
  return std::find(words.begin(), words.end(), text) != words.end();
}

// Both ends are included. A NaN fails both comparisons and so counts as out of range.
bool in_range(double value, double low, double high) { return low <= value && value <= high; }

// Rejects NaN and both infinities as well as finite values beyond the bound.
bool is_bounded(double value) { return std::isfinite(value) && std::fabs(value) <= kMaxMagnitude; }

// Length is what count_scalars reports, not the byte size. is_session_id and is_part_number
// measure bytes instead, which comes to the same for the ASCII they accept.
bool has_length(std::string_view text, std::size_t low, std::size_t high) {
  const std::size_t length = count_scalars(text);
  return low <= length && length <= high;
}

// |a - b| above the tolerance; false when the difference is NaN.
bool differs(double a, double b, double tolerance) { return std::fabs(a - b) > tolerance; }

// The sign is tested before the cast, so the unsigned comparison sees no negative index. For 16
// breakpoints, 0 to 15 are inside and 16 is not.
bool index_inside(std::int64_t index, std::size_t count) {
  return index >= 0 && static_cast<std::uint64_t>(index) < count;
}

// Copies both views into owned strings, so a Problem can outlive the check and the texts it was
// built from.
void push_problem(Check& check, std::string_view path, std::string_view keyword) {
  check.problems.push_back(Problem{std::string(path), std::string(keyword)});
}

// The template's "{}" holes take the indexes, left to right.
void push_path_problem(Check& check, std::string_view path_template, std::size_t i,
                       std::string_view keyword) {
  // For example "$.tables[{}].id" with i = 2 becomes "$.tables[2].id". Indexes count from 0, as in
  // the document's lists.
  check.problems.push_back(Problem{fill(path_template, {fmt_uint(i)}), std::string(keyword)});
}

// The form for a list within a list: i fills the outer hole and k the inner one, as in
// "$.inputs.logs[1].channels[3].name".
void push_path_problem(Check& check, std::string_view path_template, std::size_t i, std::size_t k,
                       std::string_view keyword) {
  check.problems.push_back(
      Problem{fill(path_template, {fmt_uint(i), fmt_uint(k)}), std::string(keyword)});
}

// True when the id was already there.
bool insert_seen_id(SeenIds& seen, std::string_view id) { return !seen.insert(id).second; }

// Depends on check.version, so check_schema must have run first.
bool is_reason(const Check& check, std::string_view reason) {
  return is_one_of(reason, kReasonsV1) ||
         (check.version == 2 && is_one_of(reason, kReasonsV2Extra));
}

bool is_limit_kind(const Check& check, std::string_view kind) {
  return is_one_of(kind, kLimitKindsV1) ||
         (check.version == 2 && is_one_of(kind, kLimitKindsV2Extra));
}

// Returns null for an unknown id; callers must test for it before they read the axes. With
// duplicate ids the first table answers.
const TableRef* find_table(const Check& check, const std::string& id) {
  const auto found = check.tables.find(id);
  return found == check.tables.end() ? nullptr : found->second;
}

// Must run before the other rules, as it settles the version they read.
void check_schema(Check& check) {
  if (check.doc.schema == kTuneSessionSchemaV2) {
    check.version = 2;
  } else if (check.doc.schema != kTuneSessionSchemaV1) {
    push_problem(check, "$.schema", "const");
  }
}

// Does two jobs: it reports version 2 members found in a version 1 document, and it reads the
// advance limits that check_changes and check_flags use later. It therefore has to run before
// them.
void check_version_members(Check& check) {
  const LimitsOut& limits = check.doc.inputs.limits;
  if (check.version == 1) {
    if (limits.ignition_max_step_deg) {
      push_problem(check, "$.inputs.limits.ignitionMaxStepDeg", "additional");
    }
    if (limits.ignition_max_total_deg) {
      push_problem(check, "$.inputs.limits.ignitionMaxTotalDeg", "additional");
    }
    if (check.doc.summary.changes_omitted) {
      push_problem(check, "$.summary.changesOmitted", "additional");
    }
    for (std::size_t i = 0; i < check.doc.changes.size(); ++i) {
      const ChangeOut& change = check.doc.changes[i];
      if (change.base) push_path_problem(check, "$.changes[{}].base", i, "additional");
      if (change.source) push_path_problem(check, "$.changes[{}].source", i, "additional");
    }
    return;
  }
  // A version 2 document that forbids advances keeps advances_allowed false; its step and total
  // are left unexamined.
  if (limits.ignition_never_advance) return;
  check.advances_allowed = true;
  // A missing limit becomes 0.0, which the range tests below reject, so absent and zero are
  // reported alike.
  check.step = limits.ignition_max_step_deg.value_or(0.0);
  check.total = limits.ignition_max_total_deg.value_or(0.0);
  // Written as a negated condition so that NaN, which fails every comparison, is reported. A step
  // of 0.5 passes; 0.0 and 0.6 do not.
  if (!(0.0 < check.step && check.step <= 0.5)) {
    push_problem(check, "$.inputs.limits.ignitionMaxStepDeg", "range");
  }
  // The total may not be smaller than the step: with a step of 0.5, a total of 0.4 is reported and
  // 0.5 passes. The upper bound is 2.0.
  if (!(0.0 < check.total && check.total <= 2.0 && check.total >= check.step)) {
    push_problem(check, "$.inputs.limits.ignitionMaxTotalDeg", "range");
  }
}

// Bytes equal characters here, since anything outside A to Z, 0 to 9 and "-" fails. Lower-case
// letters fail too.
bool is_part_number(std::string_view text) {
  if (text.size() < 3 || text.size() > 24) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
  });
}

void check_header(Check& check) {
  const TuneSession& doc = check.doc;
  // Runs for both versions, so a negative count in a version 1 document yields "range" here on top
  // of the "additional" problem already reported.
  if (doc.summary.changes_omitted && *doc.summary.changes_omitted < 0) {
    push_problem(check, "$.summary.changesOmitted", "range");
  }
  if (!is_session_id(doc.session_id)) push_problem(check, "$.sessionId", "pattern");
  // Tests the length and the presence of a capital "T"; the date and time themselves are not
  // parsed.
  if (!has_length(doc.created_at, 1, 40) || doc.created_at.find('T') == std::string::npos) {
    push_problem(check, "$.createdAt", "format");
  }
  if (doc.app.name != "gearloom") push_problem(check, "$.app.name", "const");
  if (!has_length(doc.app.version, 1, 32)) push_problem(check, "$.app.version", "length");
  if (!has_length(doc.app.engine, 1, 48)) push_problem(check, "$.app.engine", "length");
  const Bike& bike = doc.bike;
  if (bike.platform != "SC82") push_problem(check, "$.bike.platform", "const");
  if (!has_length(bike.model, 1, 40)) push_problem(check, "$.bike.model", "length");
  if (bike.year < 2020 || bike.year > 2022) push_problem(check, "$.bike.year", "range");
  // Optional texts are tested when present; leaving one out breaks no rule.
  if (bike.ecu_part_number && !is_part_number(*bike.ecu_part_number)) {
    push_problem(check, "$.bike.ecuPartNumber", "pattern");
  }
  if (!is_session_id(bike.profile.id)) push_problem(check, "$.bike.profile.id", "pattern");
  if (!has_length(bike.profile.version, 1, 16)) {
    push_problem(check, "$.bike.profile.version", "length");
  }
  if (bike.wrt_version && !has_length(*bike.wrt_version, 1, 24)) {
    push_problem(check, "$.bike.wrtVersion", "length");
  }
  if (bike.log_box && !has_length(*bike.log_box, 1, 40)) {
    push_problem(check, "$.bike.logBox", "length");
  }
  const Sensor& sensor = doc.sensor;
  // The three members share one path, so one problem is reported however many of them differ.
  if (sensor.afr_channels != 1 || sensor.wideband != "ZT-3" ||
      sensor.applies_to != "all_cylinders") {
    push_problem(check, "$.sensor", "const");
  }
}

// Reports sizes and nothing else. The later loops run to the real end of each list, so a document
// with 25 tables gets this problem and still has the 25th table checked.
void check_list_sizes(Check& check) {
  const std::size_t tables = check.doc.tables.size();
  if (tables < 1 || tables > 24) push_problem(check, "$.tables", "count");
  if (check.doc.changes.size() > 400) push_problem(check, "$.changes", "count");
  if (check.doc.flags.size() > 200) push_problem(check, "$.flags", "count");
}

// is_rows selects the path templates; the rules are the same for both axes.
void check_axis(Check& check, std::size_t i, const AxisOut& axis, bool is_rows) {
  const std::string_view name = is_rows ? "$.tables[{}].rows.name" : "$.tables[{}].cols.name";
  const std::string_view breakpoints =
      is_rows ? "$.tables[{}].rows.breakpoints" : "$.tables[{}].cols.breakpoints";
  if (!has_length(axis.name, 1, 24)) push_path_problem(check, name, i, "length");
  const std::vector<double>& points = axis.breakpoints;
  if (points.size() < 1 || points.size() > 64) push_path_problem(check, breakpoints, i, "count");
  // An empty list passes this test and has no pairs for the loop below, so the count rule is what
  // reports it. At most one "range" problem is added per axis, with no index of the offending
  // point.
  if (!std::all_of(points.begin(), points.end(), is_bounded)) {
    push_path_problem(check, breakpoints, i, "range");
  }
  for (std::size_t k = 1; k < points.size(); ++k) {
    // Negated so that a NaN neighbour counts as a break in the order, as equal points do. For
    // 1000, 2000, 2000 the test fails at k = 2.
    if (!(points[k] > points[k - 1])) {
      push_path_problem(check, breakpoints, i, "strictly_increasing");
      // One break in the order is enough to report the axis; going on would repeat the same path
      // and keyword.
      break;
    }
  }
}

void check_tables(Check& check) {
  for (std::size_t i = 0; i < check.doc.tables.size(); ++i) {
    const TableRef& table = check.doc.tables[i];
    if (!is_session_id(table.id)) push_path_problem(check, "$.tables[{}].id", i, "pattern");
    // Compares addresses, not contents. The index holds the first table with this id, so the first
    // occurrence finds itself and each later one finds a different table and is reported.
    if (find_table(check, table.id) != &table) {
      push_path_problem(check, "$.tables[{}].id", i, "duplicate");
    }
    if (!is_one_of(table.kind, kTableKinds)) {
      push_path_problem(check, "$.tables[{}].kind", i, "enum");
    }
    if (!has_length(table.label, 1, 80)) {
      push_path_problem(check, "$.tables[{}].label", i, "length");
    }
    if (table.gear && (*table.gear < 1 || *table.gear > 6)) {
      push_path_problem(check, "$.tables[{}].gear", i, "range");
    }
    if (table.mode && !has_length(*table.mode, 1, 24)) {
      push_path_problem(check, "$.tables[{}].mode", i, "length");
    }
    check_axis(check, i, table.rows, true);
    check_axis(check, i, table.cols, false);
  }
}

// Rules that need nothing but the change, the version and the document's limits. Rules that depend
// on the table are in check_change_cell.
void check_change_values(Check& check, std::size_t i, const ChangeOut& change) {
  if (!is_session_id(change.id)) push_path_problem(check, "$.changes[{}].id", i, "pattern");
  if (insert_seen_id(check.change_ids, change.id)) {
    push_path_problem(check, "$.changes[{}].id", i, "duplicate");
  }
  if (!is_reason(check, change.reason)) {
    push_path_problem(check, "$.changes[{}].reason", i, "enum");
  }
  if (!is_bounded(change.before)) push_path_problem(check, "$.changes[{}].before", i, "range");
  if (!is_bounded(change.after)) push_path_problem(check, "$.changes[{}].after", i, "range");
  if (!is_bounded(change.delta)) push_path_problem(check, "$.changes[{}].delta", i, "range");
  // With before 50.0 and after 52.5, a delta of 2.5 passes and 2.4 is reported. If a value is NaN
  // this stays silent, and the range tests above report it instead.
  if (differs(change.delta, change.after - change.before, kValueTolerance)) {
    push_path_problem(check, "$.changes[{}].delta", i, "after_minus_before");
  }
  const bool from_logs = change.reason == "fuel_from_logs";
  if (change.delta_pct) {
    const double pct = *change.delta_pct;
    if (!in_range(pct, -100.0, 1000.0)) {
      push_path_problem(check, "$.changes[{}].deltaPct", i, "range");
    }
    // A zero before has no percentage, so the comparison is skipped to avoid dividing by zero.
    // From 50.0 to 52.5 the expected value is 5.0, and deltaPct may differ from it by 0.01
    // percentage points.
    if (change.before != 0.0 &&
        differs(pct, 100.0 * (change.after - change.before) / change.before, 0.01)) {
      push_path_problem(check, "$.changes[{}].deltaPct", i, "inconsistent");
    }
    // Uses the limit the document itself declares; check_filters_and_limits separately holds that
    // limit to 0 to 8. The absolute value is compared, so with a limit of 5, both +6 and -6 are
    // reported.
    const double limit = check.doc.inputs.limits.max_fuel_pct_per_pass + kLimitTolerance;
    if (from_logs && std::fabs(pct) > limit) {
      push_path_problem(check, "$.changes[{}].deltaPct", i, "over_fuel_limit");
    }
  } else if (from_logs) {
    // The percentage is optional for other reasons, but fuel_from_logs needs it because the
    // per-pass limit is tested against it.
    push_path_problem(check, "$.changes[{}].deltaPct", i, "missing");
  }
  if (change.samples && *change.samples > 10000000) {
    push_path_problem(check, "$.changes[{}].samples", i, "range");
  }
  if (change.afr_measured && !in_range(*change.afr_measured, 5.0, 25.0)) {
    push_path_problem(check, "$.changes[{}].afrMeasured", i, "range");
  }
  if (change.afr_target && !in_range(*change.afr_target, 5.0, 25.0)) {
    push_path_problem(check, "$.changes[{}].afrTarget", i, "range");
  }
  // The negated comparison makes a NaN error percentage a problem, which a plain "> 100.0" would
  // let through.
  if (change.afr_error_pct && !(std::fabs(*change.afr_error_pct) <= 100.0)) {
    push_path_problem(check, "$.changes[{}].afrErrorPct", i, "range");
  }
  if (change.limit && !is_limit_kind(check, change.limit->kind)) {
    push_path_problem(check, "$.changes[{}].limit.kind", i, "enum");
  }
  if (change.source && !is_change_source(*change.source)) {
    push_path_problem(check, "$.changes[{}].source", i, "enum");
  }
  if (change.base && !is_bounded(*change.base)) {
    push_path_problem(check, "$.changes[{}].base", i, "range");
  }
}

// Called for a rise in an ignition table once advances are allowed. The rules are independent, so
// one change can collect several problems.
void check_advance(Check& check, std::size_t i, const ChangeOut& change, const TableRef& table) {
  if (table.unit != Unit::deg)
    push_path_problem(check, "$.changes[{}].unit", i, "advance_needs_deg");
  // Limits a single change: with a step of 0.5, a delta of 0.75 is reported even when the total
  // leaves room for it.
  if (change.delta > check.step + kLimitTolerance) {
    push_path_problem(check, "$.changes[{}].delta", i, "over_step_advance");
  }
  // The base is what the total is measured from, so an advance without one cannot be judged and is
  // reported as missing. With base 20.0 and total 2.0, an after of 22.0 passes and 22.5 is
  // reported, although its own delta may be within the step.
  if (!change.base) {
    push_path_problem(check, "$.changes[{}].base", i, "missing");
  } else if (change.after > *change.base + check.total + kLimitTolerance) {
    push_path_problem(check, "$.changes[{}].after", i, "over_total_advance");
  }
  if (change.reason != "ignition_advance") {
    push_path_problem(check, "$.changes[{}].reason", i, "advance_needs_reason");
  }
  // Narrower than the "enum" test in check_change_values: "torque_rollback" passes there and fails
  // here, while an unknown word is reported by both.
  if (!change.source || !is_advance_source(*change.source)) {
    push_path_problem(check, "$.changes[{}].source", i, "advance_needs_source");
  }
}

void check_change_cell(Check& check, std::size_t i, const ChangeOut& change) {
  const TableRef* table = find_table(check, change.table_id);
  if (!table) {
    push_path_problem(check, "$.changes[{}].tableId", i, "unknown_table");
    // Without a table there are no axis sizes and no kind, so the remaining rules cannot be
    // applied.
    return;
  }
  // The cell is not read from the table, so an index outside it is reported and the rules below
  // can still run.
  if (!index_inside(change.row, table->rows.breakpoints.size())) {
    push_path_problem(check, "$.changes[{}].row", i, "out_of_table");
  }
  if (!index_inside(change.col, table->cols.breakpoints.size())) {
    push_path_problem(check, "$.changes[{}].col", i, "out_of_table");
  }
  // An advance is defined by the table's kind and the sign of delta, not by the stated reason, so
  // a rise labelled "smoothing" is still held to the advance rules.
  const bool advance = table->kind == "ignition" && change.delta > 0.0;
  // The converse rule: the reason may not be used for a cut, for a zero delta or in a table of
  // another kind.
  if (change.reason == "ignition_advance" && !advance) {
    push_path_problem(check, "$.changes[{}].reason", i, "ignition_advance_must_advance");
  }
  if (!advance) return;
  if (!check.advances_allowed) {
    push_path_problem(check, "$.changes[{}].delta", i, "ignition_never_advances");
    // One problem is enough when advances are forbidden; step and total hold no usable limits
    // then.
    return;
  }
  check_advance(check, i, change, *table);
}

void check_changes(Check& check) {
  for (std::size_t i = 0; i < check.doc.changes.size(); ++i) {
    const ChangeOut& change = check.doc.changes[i];
    // Values come before the cell, so one change's problems stay together in the result, in this
    // order.
    check_change_values(check, i, change);
    check_change_cell(check, i, change);
  }
}

void check_flag(Check& check, std::size_t i, const FlagOut& flag) {
  if (!is_session_id(flag.id)) push_path_problem(check, "$.flags[{}].id", i, "pattern");
  if (insert_seen_id(check.flag_ids, flag.id)) {
    push_path_problem(check, "$.flags[{}].id", i, "duplicate");
  }
  if (!is_one_of(flag.kind, kFlagKinds)) push_path_problem(check, "$.flags[{}].kind", i, "enum");
  if (!flag.advisory) push_path_problem(check, "$.flags[{}].advisory", i, "const");
  // A suggested delta needs a suggestion to be measured against; the missing case is tested first,
  // which keeps the dereference behind it valid. With value 20.0 and suggested 19.5, the delta
  // must be -0.5.
  if (flag.suggested_delta &&
      (!flag.suggested ||
       differs(*flag.suggested_delta, *flag.suggested - flag.value, kValueTolerance))) {
    push_path_problem(check, "$.flags[{}].suggestedDelta", i, "suggested_minus_value");
  }
  const TableRef* table = find_table(check, flag.table_id);
  if (!table) {
    push_path_problem(check, "$.flags[{}].tableId", i, "unknown_table");
    return;
  }
  if (!index_inside(flag.row, table->rows.breakpoints.size())) {
    push_path_problem(check, "$.flags[{}].row", i, "out_of_table");
  }
  if (!index_inside(flag.col, table->cols.breakpoints.size())) {
    push_path_problem(check, "$.flags[{}].col", i, "out_of_table");
  }
  // A suggestion is held to the ignition rule just as a change is. A lower or equal suggestion
  // passes without further tests.
  if (table->kind == "ignition" && flag.suggested && *flag.suggested > flag.value) {
    const double rise = *flag.suggested - flag.value;
    // With a step of 0.5 and value 20.0, a suggestion of 20.4 passes and 20.6 is reported; with
    // advances forbidden both are. A flag carries no base, so the total is not applied.
    if (!(check.advances_allowed && rise <= check.step + kLimitTolerance)) {
      push_path_problem(check, "$.flags[{}].suggested", i, "ignition_never_advances");
    }
  }
}

void check_flags(Check& check) {
  for (std::size_t i = 0; i < check.doc.flags.size(); ++i) check_flag(check, i, check.doc.flags[i]);
}

void check_log(Check& check, std::size_t i, const LogMeta& log) {
  if (!is_session_id(log.id)) push_path_problem(check, "$.inputs.logs[{}].id", i, "pattern");
  if (!is_one_of(log.source, kLogSources)) {
    push_path_problem(check, "$.inputs.logs[{}].source", i, "enum");
  }
  if (!in_range(log.duration_s, 0.0, 86400.0)) {
    push_path_problem(check, "$.inputs.logs[{}].durationS", i, "range");
  }
  if (!in_range(log.sample_hz, 0.0, 1000.0)) {
    push_path_problem(check, "$.inputs.logs[{}].sampleHz", i, "range");
  }
  if (log.channels.size() < 1 || log.channels.size() > 64) {
    push_path_problem(check, "$.inputs.logs[{}].channels", i, "count");
  }
  // Both name rules run on each channel, so their problems carry the channel's own index as well
  // as the log's.
  for (std::size_t k = 0; k < log.channels.size(); ++k) {
    const std::string& name = log.channels[k].name;
    if (!has_length(name, 1, 32)) {
      push_path_problem(check, "$.inputs.logs[{}].channels[{}].name", i, k, "length");
    }
    // A channel named "GPS Speed" is reported because one of its words is "gps"; the document may
    // not carry channels named for a position.
    if (names_location(name)) {
      push_path_problem(check, "$.inputs.logs[{}].channels[{}].name", i, k, "location");
    }
  }
}

void check_logs(Check& check) {
  const std::vector<LogMeta>& logs = check.doc.inputs.logs;
  if (logs.size() > 12) push_problem(check, "$.inputs.logs", "count");
  for (std::size_t i = 0; i < logs.size(); ++i) check_log(check, i, logs[i]);
}

// The in_range tests also report NaN. Optional limits are tested when they have a value.
void check_filters_and_limits(Check& check) {
  const FiltersOut& filters = check.doc.inputs.filters;
  if (!in_range(filters.coolant_min_c, 0.0, 130.0)) {
    push_problem(check, "$.inputs.filters.coolantMinC", "range");
  }
  if (!in_range(filters.afr_min, 5.0, 25.0))
    push_problem(check, "$.inputs.filters.afrMin", "range");
  if (!in_range(filters.afr_max, 5.0, 25.0))
    push_problem(check, "$.inputs.filters.afrMax", "range");
  if (!in_range(filters.transport_delay_ms, 0.0, 2000.0)) {
    push_problem(check, "$.inputs.filters.transportDelayMs", "range");
  }
  const LimitsOut& limits = check.doc.inputs.limits;
  if (!in_range(limits.max_fuel_pct_per_pass, 0.0, 8.0)) {
    push_problem(check, "$.inputs.limits.maxFuelPctPerPass", "range");
  }
  if (limits.min_samples_per_cell < 1 || limits.min_samples_per_cell > 1000000) {
    push_problem(check, "$.inputs.limits.minSamplesPerCell", "range");
  }
  if (limits.no_lean_above_kpa && !in_range(*limits.no_lean_above_kpa, 0.0, 400.0)) {
    push_problem(check, "$.inputs.limits.noLeanAboveKpa", "range");
  }
  if (limits.max_smooth_delta && !in_range(*limits.max_smooth_delta, 0.0, 1000.0)) {
    push_problem(check, "$.inputs.limits.maxSmoothDelta", "range");
  }
  // Version 1 has no way to allow advances, so the member must be true there. Version 2 may set it
  // to false, which check_version_members handles.
  if (check.version == 1 && !limits.ignition_never_advance) {
    push_problem(check, "$.inputs.limits.ignitionNeverAdvance", "const");
  }
}

// The two counts must equal the list sizes exactly. The sizes are cast to signed so that a
// negative count compares as a mismatch instead of wrapping to a large number.
void check_summary(Check& check) {
  const Summary& summary = check.doc.summary;
  if (summary.cells_changed != static_cast<std::int64_t>(check.doc.changes.size())) {
    push_problem(check, "$.summary.cellsChanged", "count_mismatch");
  }
  if (summary.cells_flagged != static_cast<std::int64_t>(check.doc.flags.size())) {
    push_problem(check, "$.summary.cellsFlagged", "count_mismatch");
  }
  if (summary.tables_touched < 0 || summary.tables_touched > 24) {
    push_problem(check, "$.summary.tablesTouched", "range");
  }
}

// Bytes of non-ASCII characters fail every range, so they separate words just as spaces and
// punctuation do.
bool is_word_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

bool is_change_source(std::string_view source) { return is_one_of(source, kChangeSources); }

bool is_advance_source(std::string_view source) { return is_one_of(source, kAdvanceSources); }

bool is_session_id_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.' || c == ':' || c == '-';
}

bool is_session_id(std::string_view text) {
  // The empty text is refused here because all_of is true for an empty range.
  if (text.empty() || text.size() > 48) return false;
  return std::all_of(text.begin(), text.end(), is_session_id_char);
}

std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t start = 0;
  // Runs one step past the end so that a word reaching the end of the text is closed by the same
  // code as the others. The size test comes first, which keeps text[i] from being read at that
  // last step.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && is_word_byte(text[i])) continue;
    // When separators follow one another i equals start, and nothing is added. For "GPS Lat", i =
    // 3 adds "gps" and moves start to 4; i = 7 adds "lat".
    if (i > start) words.push_back(ascii_lower(text.substr(start, i - start)));
    start = i + 1;
  }
  return words;
}

bool names_location(std::string_view text) {
  const std::vector<std::string> words = split_words(text);
  return std::any_of(words.begin(), words.end(),
                     [](const std::string& word) { return is_one_of(word, kLocationWords); });
}

std::vector<Problem> validate_tune_session(const TuneSession& session) {
  // The initialisers follow the declaration order of Check's fields, so a field added or moved
  // there must be matched here. The table index is built first and serves the tables, changes and
  // flags.
  Check check{session, index_tables(session.tables), {}, 1, false, 0.0, 0.0, {}, {}};
  // The first two calls must stay first and in this order: the version decides which members are
  // allowed, and the advance limits read next are used for changes and flags. The order of the
  // rest determines the order of the returned problems.
  check_schema(check);
  check_version_members(check);
  check_header(check);
  check_list_sizes(check);
  check_tables(check);
  check_changes(check);
  check_flags(check);
  check_logs(check);
  check_filters_and_limits(check);
  check_summary(check);
  // A member of a local object is not moved implicitly on return, so without std::move the list
  // would be copied.
  return std::move(check.problems);
}

}  // namespace gearloom
