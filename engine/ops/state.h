// EngineState: all of the engine's working data in one record. Built once at
// start-up with the defaults below, then owned by the shell behind one lock;
// every operation receives the whole record for the length of one request.
// Ordered maps are keyed by text and iterate in ascending byte order.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/analysis/etv.h"
#include "engine/analysis/fuel.h"
#include "engine/analysis/ignition.h"
#include "engine/analysis/smooth.h"
#include "engine/core/rows.h"
#include "engine/garage/garage.h"
#include "engine/logs/log.h"
#include "engine/models/gear.h"
#include "engine/models/ignadv.h"
#include "engine/models/knock.h"
#include "engine/session/session.h"
#include "engine/tables/approval.h"
#include "engine/tables/profile.h"
#include "engine/tables/slot.h"

namespace gearloom {

// The identity of the bike being tuned.
struct BikeFields {
  std::string make = "Honda";
  std::string model = "CBR1000RR-R SP";
  // None for a Garage bike picked without a readable year.
  std::optional<std::int64_t> year = 2022;
  std::optional<std::string> ecu_part_number;
  std::optional<std::string> wrt_version;
  std::optional<std::string> log_box;
  std::optional<std::string> remote_id;
};

struct EngineState {
  TableMap tables;
  std::map<std::string, ApprovalSet> approvals;
  // Every applied set in the order applied, whole: each change keeps the
  // status it was applied under, and only the accepted ones reached the table.
  std::vector<ApprovalSet> applied_sets;
  // By slot: the logs an applied set already acted on in that table (a fuel
  // correction written into it, an ignition run's knock and advances). Kept
  // for the run (a paste and a log clear keep it); cleared by a table reset.
  std::map<std::string, std::vector<FileEntry>> applied_logs;
  std::uint64_t next_id = 1;
  std::map<std::string, LearnedShape> learned_axes;
  std::map<std::string, Rows> ignition_base;
  std::map<std::string, IgnitionHistory> ignition_memory;
  std::map<std::string, IgnitionHistory> ignition_memory_pending;
  // Each ignition run's history kept with its approval set, by set id, and
  // by slot the id of the set whose run left the pending entry (none when
  // that run made no set). Applying a set promotes its own run's history.
  std::map<std::string, IgnitionHistory> ignition_set_memory;
  std::map<std::string, std::string> ignition_pending_set;
  std::vector<FileEntry> outputs;
  std::vector<ImportedLog> logs;
  std::map<std::uint64_t, KnockRows> knock_imports;
  EcuProfile profile;
  std::string variant = "unknown";
  BikeFields bike;
  FilterConfig filters;
  FuelConfig fuel_config;
  std::optional<SmoothConfig> smooth_config;
  GearConfig gear_config;
  std::optional<FuelRun> last_fuel_run;
  std::optional<std::string> fuel_target_slot;
  std::map<std::string, std::vector<EtvFinding>> etv_flags;
  std::map<std::string, std::vector<IgnitionFinding>> ignition_flags;
  std::optional<std::string> spark_preset;
  std::optional<std::string> spark_fuel;
  std::optional<double> spark_safety;
  GarageState garage;
  std::uint8_t session_format = 0;  // 0: tune-session format 1, 1: format 2
  // Permits the second session format; nothing in this program sets it.
  bool pre_release_build = false;
};

// A fresh state: the built-in profile and every default. Throws
// std::logic_error when the built-in profile does not parse (a programming
// error).
EngineState make_engine_state();

// Removes every approval set of the slot, and the ignition histories of the
// sets that are gone with them.
void drop_slot_approvals(EngineState& state, std::string_view slot);

// "{prefix}-{n}" from next_id, then next_id + 1. One counter for all prefixes.
std::string next_numbered_id(EngineState& state, std::string_view prefix);

// The SHA-256 of every log file an applied set of the slot already acted on;
// a log of the same file counts as the same ride. Views into the state.
std::set<std::string_view> applied_log_hashes(const EngineState& state, const std::string& slot);

}  // namespace gearloom
