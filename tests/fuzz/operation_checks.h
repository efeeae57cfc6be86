// What the operations target holds every operation to, beyond answering one
// {"ok"} or {"error"} line without throwing:
// - an error answer changes nothing ("spark.select" excepted: its choices
//   are stored before it can fail, and stay);
// - "halvex.*" changes nothing, whatever it answers;
// - a refused paste and a refused apply change nothing;
// - a new approval set names cells of its table, with the table's values as
//   their old values and finite proposals, all pending;
// - an ignition-advance retard never raises a cell, and under the
//   retard-only policy no ignition-advance proposal rises and nothing is
//   advanced;
// - "approval.set" changes the status of the one cell it names;
// - an applied set writes exactly its accepted proposals into the table (read
//   back from the slot) and nothing else, and under the retard-only policy
//   no cell of an ignition table rises; the set is kept whole (every change
//   with its status) as the last applied set;
// - the session record lists every open set and every applied set.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "engine/core/args.h"
#include "engine/core/fmt.h"
#include "engine/core/json.h"
#include "engine/ops/api.h"
#include "engine/ops/ignition_policy.h"
#include "engine/ops/state.h"
#include "tests/fuzz/fuzz_support.h"

namespace gearloom::fuzz {

namespace checks_detail {

// The slack for checks on old values and on rises: from 20, a proposal of 20.0000000005 does not
// count as a rise, while 20.001 does. Values that must come through unchanged are compared by
// same_cell, without slack.
constexpr double kSameValue = 1e-9;

// Each row ends its own line, so two tables with the same numbers in another shape print
// differently.
inline void print_rows(std::string& out, const Rows& rows) {
  for (const Row& row : rows) {
    for (double v : row) {
      out += fmt_num(v);
      out += ' ';
    }
    out += '\n';
  }
}

// NaN is unequal to itself, so without the second half an untouched NaN cell would look changed.
inline bool same_cell(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// The checks call this with the state after the operation, so it is the policy then in force that
// they hold proposals to.
inline bool advance_allowed(const EngineState& state) {
  return state_advance_policy(state, state_spark_trellan_status(state)).allowed;
}

// A copy is returned because an apply takes the set out of the approvals, and the checks still
// need it as it was. A missing or unknown id gives none.
inline std::optional<ApprovalSet> named_set(const EngineState& state, const Json& args) {
  const std::optional<std::string> id = read_optional_text_arg(args, "id");
  if (!id) return std::nullopt;
  const auto found = state.approvals.find(*id);
  if (found == state.approvals.end()) return std::nullopt;
  return found->second;
}

// The caller gets its own rows, so values taken before an operation can be held against those read
// after it.
inline std::optional<Rows> slot_values(const EngineState& state, const std::string& slot) {
  const auto found = state.tables.find(slot);
  if (found == state.tables.end()) return std::nullopt;
  return current_table_values(found->second);
}

}  // namespace checks_detail

// Everything an operation that may change nothing could change, as text.
inline std::string print_state(const EngineState& state) {
  using namespace checks_detail;
  // The print is compared as one text, so each part starts with a label and a line break. The
  // parts after the snapshot spell out cells, statuses, bases and sizes, so that a change in them
  // shows by itself.
  std::string out = write_json(snapshot_engine_state(state));
  out += "\nnext " + fmt_uint(state.next_id) + " applied " + fmt_uint(state.applied_sets.size());
  for (const auto& [id, set] : state.approvals) {
    out += "\nset " + id + " " + set.slot + "\n";
    for (const CellChange& c : set.changes) {
      out += fmt_uint(c.row) + "," + fmt_uint(c.col) + " " + fmt_num(c.old) + ">" +
             fmt_num(c.proposed) + " " + approval_status_name(c.status) + "\n";
    }
  }
  for (const auto& [name, slot] : state.tables) {
    // The edited flag is printed too, so setting it without touching a value still counts as a
    // change.
    out += "\ntable " + name + (slot.edited ? " edited\n" : "\n");
    print_rows(out, current_table_values(slot));
  }
  for (const auto& [name, base] : state.ignition_base) {
    out += "\nbase " + name + "\n";
    print_rows(out, base);
  }
  for (const auto& [slot, logs] : state.applied_logs) {
    out += "\napplied logs " + slot + " " + fmt_uint(logs.size());
  }
  for (const auto& [index, rows] : state.knock_imports) {
    out += "\nknock " + fmt_uint(index) + " " + rows.name + " " + fmt_uint(rows.covered_rows) +
           " " + fmt_uint(rows.knock_rows);
  }
  out += "\nmemory " + fmt_uint(state.ignition_memory.size()) + " " +
         fmt_uint(state.ignition_memory_pending.size()) + " " +
         fmt_uint(state.ignition_set_memory.size());
  // A choice that is not set prints as a dash, which keeps it apart from one set to an empty text.
  out += "\nspark " + state.spark_preset.value_or("-") + " " + state.spark_fuel.value_or("-") +
         " " + (state.spark_safety ? fmt_num(*state.spark_safety) : "-");
  return out;
}

// What the checks after an operation compare against.
struct StateBefore {
  // The whole state is printed for every operation, since whether it will answer an error is not
  // known beforehand.
  std::string print;
  // An id missing from here afterwards marks a set as new to check_new_sets.
  std::set<std::string> set_ids;
  std::optional<ApprovalSet> named_set;  // the set "approval.set" or "approval.apply" names
  std::optional<Rows> named_table;       // its slot's values
};

// This has to run before the operation, with the same name and arguments that check_after gets
// later. The set and its table are copied just for the two operations whose checks compare them
// cell by cell; when the arguments name no open set both stay empty, and check_after skips those
// checks.
inline StateBefore observe_before(std::string_view name, const Json& args,
                                  const EngineState& state) {
  using namespace checks_detail;
  StateBefore before;
  before.print = print_state(state);
  for (const auto& [id, set] : state.approvals) before.set_ids.insert(id);
  if (name == "approval.set" || name == "approval.apply") {
    before.named_set = named_set(state, args);
    if (before.named_set) before.named_table = slot_values(state, before.named_set->slot);
  }
  return before;
}

namespace checks_detail {

// Every set whose id was not there before is held against its table as it stands after the
// operation. The table is dereferenced right after the first check, so this relies on require not
// returning when its condition is false.
inline void check_new_sets(const StateBefore& before, const EngineState& state) {
  std::optional<bool> allowed;
  for (const auto& [id, set] : state.approvals) {
    if (before.set_ids.contains(id)) continue;
    const std::optional<Rows> table = slot_values(state, set.slot);
    require(table.has_value(), "a new approval set names a slot that holds no table");
    const bool advance_set = set.source == ChangeSource::ignition_advance;
    // The policy is worked out at most once, and just when a set from ignition advance turns up.
    // It must be filled in before the loop below reads it.
    if (advance_set && !allowed) allowed = advance_allowed(state);
    for (const CellChange& c : set.changes) {
      // This comes before the cell is read. The row is tested first because the column's limit is
      // that row's own length.
      require(c.row < table->size() && c.col < (*table)[c.row].size(),
              "a new approval set names a cell outside its table");
      const double cell = (*table)[c.row][c.col];
      // A table cell that is not finite has no value to match, so any old value passes. For a
      // finite cell, an old value of NaN fails, as the comparison is then false.
      require(!std::isfinite(cell) || std::fabs(cell - c.old) <= kSameValue,
              "a new approval set's old value is not the table's value");
      require(std::isfinite(c.proposed), "a new approval set proposes a value that is not finite");
      require(c.status == ApprovalStatus::pending, "a new approval set has a decided cell");
      if (advance_set && !*allowed) {
        // Written as "not greater" so that an old value of NaN passes. From 20, a proposal of 20.5
        // fails and one of 19 passes.
        require(!(c.proposed > c.old + kSameValue),
                "an ignition-advance proposal rises under the retard-only policy");
      }
    }
  }
}

// A missing or non-numeric value becomes NaN, and since comparisons with NaN are false, the rise
// check in check_ignition_decisions then passes.
inline double number_or_nan(const Json* value) {
  return value != nullptr && value->is_number() ? value->get<double>() : std::nan("");
}

// The decisions are read from the reply itself, apart from the approval set that check_new_sets
// looks at. A reply without a list of decisions is passed over, and so is a decision whose action
// is not a text.
inline void check_ignition_decisions(const EngineReply& reply, const EngineState& state) {
  if (reply.kind != EngineReply::Kind::value || !reply.value.is_object()) return;
  const Json* result = find_arg(reply.value, "result");
  const Json* decisions = result != nullptr ? find_arg(*result, "decisions") : nullptr;
  if (decisions == nullptr || !decisions->is_array()) return;
  const bool allowed = advance_allowed(state);
  for (const Json& d : *decisions) {
    const Json* action = find_arg(d, "action");
    if (action == nullptr || !action->is_string()) continue;
    const std::string& word = action->get_ref<const std::string&>();
    // A retard may not raise its cell under either policy; the check after it concerns the word
    // "advance" and bites just when advancing is not allowed.
    if (word == "retard") {
      const double current = number_or_nan(find_arg(d, "current"));
      const double proposed = number_or_nan(find_arg(d, "proposed"));
      require(!(proposed > current + kSameValue), "an ignition retard raises a cell");
    }
    require(allowed || word != "advance", "an advance survives the retard-only policy");
  }
}

// The set from before is paired with the one of the same id now, change by change, so both must
// have the same length and order. The caller makes sure that before.named_set holds a set.
inline void check_status_change(const StateBefore& before, const Json& args,
                                const EngineState& state) {
  const std::optional<ApprovalSet> after = named_set(state, args);
  require(after.has_value(), "approval.set answered a set that is gone");
  const ApprovalSet& set = *before.named_set;
  require(after->changes.size() == set.changes.size(), "approval.set changed the set's length");
  // An error answer never gets this far, so the operation has already taken these arguments;
  // value() has no fallback if they don't read as indexes.
  const std::uint64_t row = read_index_arg(args, "row").value();
  const std::uint64_t col = read_index_arg(args, "col").value();
  for (std::size_t i = 0; i < set.changes.size(); ++i) {
    const CellChange& was = set.changes[i];
    const CellChange& now = after->changes[i];
    require(same_cell(was.old, now.old) && same_cell(was.proposed, now.proposed),
            "approval.set changed a proposal");
    // The named cell's own status is left free, while every other cell must keep the one it had.
    if (was.row != row || was.col != col) {
      require(was.status == now.status, "approval.set changed another cell's status");
    }
  }
}

// Changes are compared position by position, so the same changes in another order do not count as
// kept. Rejected and pending changes must be there as well as accepted ones.
inline bool kept_whole(const ApprovalSet& kept, const ApprovalSet& set) {
  if (kept.id != set.id || kept.changes.size() != set.changes.size()) return false;
  for (std::size_t i = 0; i < set.changes.size(); ++i) {
    const CellChange& a = kept.changes[i];
    const CellChange& b = set.changes[i];
    if (a.row != b.row || a.col != b.col || a.status != b.status ||
        !same_cell(a.proposed, b.proposed)) {
      return false;
    }
  }
  return true;
}

// The sets are compared by number: with two open and one applied, the record must list three.
inline void check_record(const Json& value, const EngineState& state) {
  const Json* sets = find_arg(value, "approvals");
  require(sets != nullptr && sets->is_array() &&
              sets->size() == state.approvals.size() + state.applied_sets.size(),
          "the session record leaves out an open or applied set");
}

inline void check_apply(const StateBefore& before, const Json& value, const EngineState& state) {
  const Json* ok = find_arg(value, "ok");
  require(ok != nullptr && ok->is_boolean(), "approval.apply answered without its ok flag");
  // A refused apply is an ordinary answer with ok false, not an error, so the error check in
  // check_after does not cover it.
  if (!ok->get<bool>()) {
    require(print_state(state) == before.print, "a refused apply changed the state");
    return;
  }
  // This copy dates from before the apply, so it outlives the set's removal from the approvals.
  const ApprovalSet& set = *before.named_set;
  require(!state.approvals.contains(set.id), "an applied set is still pending");
  require(!state.applied_sets.empty() && kept_whole(state.applied_sets.back(), set),
          "an applied set is not kept whole as the last applied set");
  require(before.named_table.has_value(), "a set was applied to a slot that holds no table");
  // The expected table is the old one with the accepted proposals laid over it. From a row of 20
  // and 21, an accepted 19 for the first cell and a pending 22 for the second give 19 and 21, with
  // a count of 1. The indexes are not tested here; check_new_sets tests them when a set first
  // appears.
  Rows expected = *before.named_table;
  std::uint64_t accepted = 0;
  for (const CellChange& c : set.changes) {
    if (c.status != ApprovalStatus::accepted) continue;
    ++accepted;
    expected[c.row][c.col] = c.proposed;
  }
  const Json* applied = find_arg(value, "applied");
  require(applied != nullptr && *applied == accepted,
          "approval.apply counts other cells than the accepted");
  const std::optional<Rows> now = slot_values(state, set.slot);
  require(now && now->size() == expected.size(), "an apply changed the table's shape");
  // The table's kind decides this, not the set's source, so any set applied to an ignition table
  // is held to the policy.
  const bool retard_only = set.kind == TableKind::ignition && !advance_allowed(state);
  for (std::size_t r = 0; r < expected.size(); ++r) {
    // The number of rows was compared above and each row's length is compared here, so the reads
    // below stay within both tables.
    require((*now)[r].size() == expected[r].size(), "an apply changed the table's shape");
    for (std::size_t c = 0; c < expected[r].size(); ++c) {
      require(same_cell((*now)[r][c], expected[r][c]),
              "the table read back after an apply is not the accepted proposals");
      if (retard_only) {
        // The comparison is with the table before the apply, so even an accepted proposal may not
        // raise a cell.
        require(!((*now)[r][c] > (*before.named_table)[r][c] + kSameValue),
                "an apply raised an ignition cell under the retard-only policy");
      }
    }
  }
}

}  // namespace checks_detail

// Answers that may change nothing are settled first by comparing prints, and return. The rest go
// through check_new_sets and then the check that belongs to their name. An error from
// "spark.select" takes this second path, so new sets are still looked at.
inline void check_after(std::string_view name, const Json& args, const StateBefore& before,
                        const EngineState& state, const EngineReply& reply) {
  using namespace checks_detail;
  const bool error = reply.kind == EngineReply::Kind::error;
  if ((error && name != "spark.select") || name.starts_with("halvex.")) {
    require(print_state(state) == before.print,
            error ? "an operation that answered an error changed the state"
                  : "a halvex operation changed the state");
    return;
  }
  // A paste counts as refused just when the reply holds an accepted key that is false. The null
  // test must stay ahead of the dereference.
  if (name == "table.paste" && find_arg(reply.value, "accepted") != nullptr &&
      *find_arg(reply.value, "accepted") == false) {
    require(print_state(state) == before.print, "a refused paste changed the state");
  }
  check_new_sets(before, state);
  if (name == "ignition.advance") check_ignition_decisions(reply, state);
  // Without a set found beforehand there is nothing to compare with, and both checks dereference
  // before.named_set.
  if (name == "approval.set" && before.named_set) check_status_change(before, args, state);
  if (name == "approval.apply" && before.named_set) check_apply(before, reply.value, state);
  if (name == "session.export") check_record(reply.value, state);
}

}  // namespace gearloom::fuzz
