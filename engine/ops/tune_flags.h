// The flagged cells of the tune-session document: the ignition outliers and
// ETV findings of the last checks, then the notes of the last fuel run, each
// advisory, at most 200 in all (the later ones are dropped, so fuel-run notes
// go first). A stored finding that lies outside the table it would read (the
// table was replaced since) is skipped. Nothing here fails.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "engine/analysis/etv.h"
#include "engine/analysis/fuel.h"
#include "engine/analysis/ignition.h"
#include "engine/session/tune_session.h"
#include "engine/tables/slot.h"

namespace gearloom {

inline constexpr std::size_t kMaxFlags = 200;

// Names the flag "f{n}" and appends it, unless 200 are already there.
void push_flag(std::vector<FlagOut>& flags, FlagOut flag);

void append_ignition_flags(const std::vector<IgnitionFinding>& findings,
                           const std::string& table_id, std::vector<FlagOut>& flags);

// Each finding reads its cell of the table's current values.
void append_etv_flags(const std::vector<EtvFinding>& findings, const TableSlot& slot,
                      const std::string& table_id, std::vector<FlagOut>& flags);

// Three passes over the run's cells ("clamped", "leaning blocked", "only "
// notes); each reads its cell of the table as loaded, never the edited one.
void append_fuel_run_flags(const FuelResult& result, const TableSlot& slot,
                           const std::string& table_id, std::vector<FlagOut>& flags);

}  // namespace gearloom
