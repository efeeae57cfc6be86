// The tables of the tune-session document: one TableRef per table slot the
// explanation covers, with the names, units and gear a rider recognises and
// a short id that changes and flags point at. Pure functions over a slot and
// the profile; nothing here fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/session/tune_session.h"
#include "engine/tables/profile.h"
#include "engine/tables/slot.h"

namespace gearloom {

// An axis text as the document names it: "Load (IAP), kPa" gives "IAP",
// "Throttle (TPS) %" gives "Throttle %", "Engine Speed (rpm)" gives "Engine
// Speed"; at most 24 characters, trimmed.
std::string axis_display_name(std::string_view text);

// rpm when the text begins with "rpm", kpa when it holds "iap", pct when the
// unit text is exactly "%", else raw (ASCII case ignored in the text).
Unit axis_unit(std::string_view text, const std::optional<std::string>& unit);

// The gear of an instance "gear{n}" with n from 1 to 6 ("gear+3" reads 3).
std::optional<std::int64_t> table_gear(const TableSlot& slot);

// The document's id of a table: "ign" for ignition, "tafr_iap" and
// "tafr_tps" for the target AFR tables, other table ids unchanged; with an
// instance, "_" and the instance ("gear" written "g", only ASCII letters,
// digits and "_.:-", at most 48 of them) follow.
std::string table_ref_id(std::string_view table_id, const std::optional<std::string>& instance);

// The unit of a table kind's cells: raw fuel, afr, deg or pct.
Unit kind_unit(TableKind kind);

// fuel_iap, fuel_tps, ignition, etv, target_afr or other.
std::string_view table_ref_kind(std::string_view table_id);

// The whole TableRef of a slot; `def` is the profile's definition of its
// table, or nullptr.
TableRef describe_table(const TableSlot& slot, const TableDef* def);

}  // namespace gearloom
