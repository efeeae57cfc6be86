// The steps in order: approval sets in scope, the scope of slots, tables,
// changes (and the budget), flags, summary, inputs, header.
#include "engine/ops/tune_session_build.h"

#include <algorithm>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/text.h"
#include "engine/logs/log_channels.h"
#include "engine/ops/tune_changes.h"
#include "engine/ops/tune_count.h"
#include "engine/ops/tune_flags.h"
#include "engine/ops/tune_inputs.h"
#include "engine/ops/tune_tables.h"

namespace gearloom {

namespace {

// Turns the engine state into one tune-session document, or just counts the changes it would hold.
// Approval sets in scope are gathered first; their slots, the flagged slots and the last fuel
// run's slots then form a Scope. describe_tables fills each scope entry with its table and
// document id, and the change and flag steps read those entries, so it must run before them.
// Changes may be cut to a budget before they are numbered, and the summary is taken from what
// remains. The inputs member is computed at most once per TuneInputsOnce.
constexpr std::size_t kMaxTables = 24;
constexpr std::size_t kModelChars = 40;
constexpr std::size_t kProfileVersionChars = 16;
constexpr std::string_view kAppName = "gearloom";
constexpr std::string_view kAppVersion = "0.1.3";
constexpr std::string_view kEngineName = "loom-engine 0.1.3";

// A slot of the scope with the TableRef id given to it.
struct ScopeSlot {
  std::string key;
  // Null, with table_id empty, until describe_tables fills both; collect_flags dereferences the
  // pointer, so it must not run earlier.
  const TableSlot* slot = nullptr;
  std::string table_id;
};

// The slots an explanation covers, in the order first met.
class Scope {
 public:
  void add(const std::string& key) {
    // The set only answers whether a key was met before; the vector keeps the order, which becomes
    // the order of the document's tables.
    if (seen_.insert(key).second) slots_.push_back(ScopeSlot{key, nullptr, {}});
  }
  std::vector<ScopeSlot>& slots() { return slots_; }
  const std::vector<ScopeSlot>& slots() const { return slots_; }

  // The entry of a key, or nullptr outside the scope. A scan: it is asked
  // only once the scope is known to hold at most 24 slots.
  const ScopeSlot* find(std::string_view key) const {
    for (const ScopeSlot& entry : slots_) {
      if (entry.key == key) return &entry;
    }
    return nullptr;
  }

 private:
  std::set<std::string, std::less<>> seen_;
  std::vector<ScopeSlot> slots_;
};

// Without a table_slot every key passes; with one, only the identical key does.
bool narrows_to(const std::optional<std::string>& table_slot, std::string_view key) {
  return !table_slot || *table_slot == key;
}

bool set_in_scope(const ApprovalSet& set, const EngineState& state,
                  const std::optional<std::string>& table_slot) {
  if (!narrows_to(table_slot, set.slot)) return false;
  // AFR target sets stay out in both formats. Ignition advance sets come in only when
  // session_format is not 0, the same test that selects the V2 schema in fill_header.
  if (set.source == ChangeSource::afr_target) return false;
  return set.source != ChangeSource::ignition_advance || state.session_format != 0;
}

// A set an explanation covers, and whether it was applied.
struct SetInScope {
  const ApprovalSet* set = nullptr;
  bool applied = false;
};

// Applied sets oldest first, then the open ones by id.
std::vector<SetInScope> sets_in_scope(const EngineState& state,
                                      const std::optional<std::string>& table_slot) {
  std::vector<SetInScope> sets;
  // This order carries through to list_changes, so when no budget cuts, applied changes get the
  // lower numbers.
  for (const ApprovalSet& set : state.applied_sets) {
    if (set_in_scope(set, state, table_slot)) sets.push_back({&set, true});
  }
  for (const auto& [id, set] : state.approvals) {
    if (set_in_scope(set, state, table_slot)) sets.push_back({&set, false});
  }
  return sets;
}

template <class Findings>
void add_flagged_slots(const std::map<std::string, Findings>& flagged,
                       const std::optional<std::string>& table_slot, Scope& scope) {
  for (const auto& entry : flagged) {
    // Only the key is looked at, so a slot enters the scope even if its findings hold nothing.
    if (narrows_to(table_slot, entry.first)) scope.add(entry.first);
  }
}

Scope collect_scope(const EngineState& state, const std::vector<SetInScope>& sets,
                    const std::optional<std::string>& table_slot) {
  Scope scope;
  // No narrowing is needed here because sets_in_scope has already applied it. Every set's slot is
  // added, and describe_changes relies on that when it looks the slot up.
  for (const SetInScope& entry : sets) scope.add(entry.set->slot);
  add_flagged_slots(state.ignition_flags, table_slot, scope);
  add_flagged_slots(state.etv_flags, table_slot, scope);
  if (state.last_fuel_run && narrows_to(table_slot, state.last_fuel_run->slot)) {
    scope.add(state.last_fuel_run->slot);
    // The target table comes in only together with its fuel table.
    if (state.fuel_target_slot) scope.add(*state.fuel_target_slot);
  }
  return scope;
}

// Finds every slot's table, then refuses too many; then names the tables.
Result<std::vector<TableRef>> describe_tables(const EngineState& state, Scope& scope) {
  // All lookups come before the size check, so with 25 slots of which one has no table, the error
  // returned is the lookup's and not the limit's.
  for (ScopeSlot& entry : scope.slots()) {
    Result<const TableSlot*> found = find_table_slot(state.tables, entry.key);
    if (!found) return std::move(found).take_error();
    entry.slot = found.value();
  }
  if (scope.slots().size() > kMaxTables) {
    return make_error("More than 24 tables; explain one table at a time");
  }
  std::vector<TableRef> tables;
  for (ScopeSlot& entry : scope.slots()) {
    tables.push_back(
        describe_table(*entry.slot, find_table_def(state.profile.tables, entry.slot->table_id)));
    // The id is copied back into the scope so that changes and flags point at exactly the id the
    // TableRef carries.
    entry.table_id = tables.back().id;
  }
  return tables;
}

std::vector<ChangeEntry> list_changes(const std::vector<SetInScope>& sets) {
  std::vector<ChangeEntry> entries;
  for (const SetInScope& entry : sets) list_set_changes(*entry.set, entry.applied, entries);
  return entries;
}

std::vector<ChangeOut> describe_changes(const EngineState& state,
                                        const std::vector<ChangeEntry>& entries,
                                        const Scope& scope) {
  std::vector<ChangeOut> changes;
  changes.reserve(entries.size());
  const ApprovalSet* last_set = nullptr;
  const std::string* table_id = nullptr;
  for (const ChangeEntry& entry : entries) {
    // Neighbouring entries of one set share a single scan of the scope; the scan runs again only
    // when the set changes.
    if (entry.set != last_set) {
      last_set = entry.set;
      // Dereferenced without a null check, which holds only because collect_scope added the slot
      // of every set these entries come from. The pointer stays valid because the scope no longer
      // grows.
      table_id = &scope.find(entry.set->slot)->table_id;
    }
    // Numbers start at 1 and follow the entries left after the budget cut, so they have no gaps:
    // 200 kept changes are numbered 1 to 200.
    changes.push_back(describe_change(entry, changes.size() + 1, *table_id, state.smooth_config));
  }
  return changes;
}

template <class Findings, class Append>
void add_flags_of(const std::map<std::string, Findings>& flagged, const Scope& scope,
                  const Append& append) {
  for (const auto& [key, findings] : flagged) {
    // Under a narrowed scope most keys may be absent; their findings are skipped, not treated as
    // an error.
    if (const ScopeSlot* entry = scope.find(key)) append(findings, *entry);
  }
}

std::vector<FlagOut> collect_flags(const EngineState& state, const Scope& scope,
                                   const std::optional<std::string>& table_slot) {
  std::vector<FlagOut> flags;
  add_flags_of(state.ignition_flags, scope, [&](const auto& findings, const ScopeSlot& entry) {
    // Being in scope is not enough: the target table may have come in beside its fuel table, and
    // its flags are dropped when the explanation is narrowed to the fuel slot.
    if (narrows_to(table_slot, entry.key)) append_ignition_flags(findings, entry.table_id, flags);
  });
  add_flags_of(state.etv_flags, scope, [&](const auto& findings, const ScopeSlot& entry) {
    if (narrows_to(table_slot, entry.key)) {
      append_etv_flags(findings, *entry.slot, entry.table_id, flags);
    }
  });
  if (state.last_fuel_run) {
    if (const ScopeSlot* entry = scope.find(state.last_fuel_run->slot)) {
      append_fuel_run_flags(state.last_fuel_run->result, *entry->slot, entry->table_id, flags);
    }
  }
  return flags;
}

std::int64_t count_tables_touched(const std::vector<ChangeOut>& changes,
                                  const std::vector<FlagOut>& flags) {
  // The views point into the two vectors, which must stay unchanged while counting. A table with
  // both changes and flags counts once, and one with neither is not counted, so the result can be
  // below the number of tables listed.
  std::set<std::string_view> touched;
  for (const ChangeOut& change : changes) touched.insert(change.table_id);
  for (const FlagOut& flag : flags) touched.insert(flag.table_id);
  return static_cast<std::int64_t>(touched.size());
}

Bike describe_bike(const EngineState& state) {
  Bike bike;
  bike.platform = "SC82";
  bike.model = truncate_chars(state.bike.model, kModelChars);
  // A bike without a year has none the check takes: the refusal names the
  // year, and the session is never sent.
  bike.year = state.bike.year.value_or(0);
  bike.ecu_part_number = state.bike.ecu_part_number;
  const std::string variant = ascii_lower(state.variant);
  // Compared after lowering, so "Unknown" also gives plain "sc82", while "EU" gives "sc82-eu".
  bike.profile.id = variant == "unknown" ? "sc82" : "sc82-" + variant;
  bike.profile.version = truncate_chars(state.profile.profile_version, kProfileVersionChars);
  bike.wrt_version = state.bike.wrt_version;
  bike.log_box = state.bike.log_box;
  return bike;
}

void fill_header(const EngineState& state, const TuneSessionArgs& args, TuneSession& session) {
  session.schema =
      std::string(state.session_format != 0 ? kTuneSessionSchemaV2 : kTuneSessionSchemaV1);
  session.session_id = args.session_id;
  session.created_at = args.created_at;
  session.app = AppInfo{std::string(kAppName), std::string(kAppVersion), std::string(kEngineName)};
  session.bike = describe_bike(state);
  session.sensor = default_sensor();
}

}  // namespace

Result<TuneSession> build_tune_session(const EngineState& state, const TuneSessionArgs& args,
                                       TuneInputsOnce& inputs) {
  const std::vector<SetInScope> sets = sets_in_scope(state, args.table_slot);
  Scope scope = collect_scope(state, sets, args.table_slot);
  if (scope.slots().empty()) return make_error("Nothing to explain yet: run an analysis first");
  // Besides building the list, this completes the scope entries that describe_changes and
  // collect_flags read below.
  Result<std::vector<TableRef>> tables = describe_tables(state, scope);
  if (!tables) return std::move(tables).take_error();

  TuneSession session;
  session.tables = std::move(tables).value();
  std::vector<ChangeEntry> entries = list_changes(sets);
  // Taken before the cut, because the omitted count needs the original size. With 300 built and a
  // budget of 200, changes_omitted is 100; a budget of exactly 300 cuts nothing.
  const std::size_t built = entries.size();
  if (args.budget && built > *args.budget) {
    keep_largest_changes(entries, *args.budget);
    // The omitted count is set only in the newer format; with session_format 0 the cut leaves no
    // trace in the summary.
    if (state.session_format != 0) {
      session.summary.changes_omitted = to_document_count(built - *args.budget);
    }
  }
  session.changes = describe_changes(state, entries, scope);
  session.flags = collect_flags(state, scope, args.table_slot);

  // Counts the changes kept, not those built: 200 in the example of 300 against a budget of 200.
  session.summary.cells_changed = to_document_count(session.changes.size());
  session.summary.cells_flagged = to_document_count(session.flags.size());
  session.summary.tables_touched = count_tables_touched(session.changes, session.flags);
  // Reached only after the error returns, so a failed build leaves inputs as it was. A filled
  // value is reused without comparing it to the state, so one TuneInputsOnce must not be shared
  // between different states.
  if (!inputs) inputs = build_tune_inputs(state);
  session.inputs = *inputs;
  fill_header(state, args, session);
  return session;
}

Result<std::size_t> count_tune_changes(const EngineState& state, const TuneSessionArgs& args) {
  const std::vector<SetInScope> sets = sets_in_scope(state, args.table_slot);
  Scope scope = collect_scope(state, sets, args.table_slot);
  if (scope.slots().empty()) return make_error("Nothing to explain yet: run an analysis first");
  // The tables themselves are not used; describing them makes the count fail with the same errors
  // as the build.
  Result<std::vector<TableRef>> tables = describe_tables(state, scope);
  if (!tables) return std::move(tables).take_error();
  const std::size_t built = list_changes(sets).size();
  // Mirrors the cut in build_tune_session: 300 built gives 200 under a budget of 200, and 300
  // without a budget.
  return args.budget ? std::min(built, *args.budget) : built;
}

Result<TuneSession> build_tune_session(const EngineState& state, const TuneSessionArgs& args) {
  // Lives for this call only, so each call of this overload that gets that far computes the inputs
  // afresh.
  TuneInputsOnce inputs;
  return build_tune_session(state, args, inputs);
}

}  // namespace gearloom
