// The merged Garage list: the server's bikes, each with this PC's pending
// edits applied (a bike they remove is left out), then the bikes made on
// this PC whose id no server bike or earlier entry has. Everything that
// shows or looks up a bike works on it; it is built afresh from the Garage
// state on every call and never stored.
//
// Cost: one pass over the bikes, a map look-up of the pending edits per
// server bike and one hashed id per local bike; a bike is copied only where
// a caller asks for copies or its edits are applied. find_garage_bike
// answers without building the list.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "engine/core/json.h"
#include "engine/garage/garage.h"

namespace gearloom {

// The merged list, as copies.
std::vector<Json> merged_garage_bikes(const GarageState& garage);

// The number of entries of the merged list, counted without building it.
std::size_t count_garage_bikes(const GarageState& garage);

// The changes not yet in the account's Garage: the bikes made on this PC,
// every pending field edit, and the changes kept for removed bikes of this
// PC whose write's answer is not settled (the list view's "unsynced").
std::size_t count_unsynced(const GarageState& garage);

// A copy of the first entry of the merged list whose "id" is a text with
// exactly these bytes (no trimming), or none.
std::optional<Json> find_garage_bike(const GarageState& garage, std::string_view id);

// The Garage list view: {"active", "bikes", "last_sync", "picked", "pulled",
// "unsynced"} and "waiting" (below), one entry per bike of the merged list {"has_gearing", "id",
// "local_only", "make", "missing", "model", "name", "octane", "pending",
// "year"}, and "kept": true on a bike whose removal the last push's answer
// showed the server kept. "unsynced" counts this PC's bikes, the pending
// edits, and the removals of bikes of this PC that wait on a write's
// unsettled answer. Only while other accounts' changes wait here, "waiting"
// names those accounts (waiting_view, garage_account.h); "unsynced" never
// counts them. While the Garage holds words about its garage file
// (GarageState::file_note), "file_note" says them.
Json list_garage_bikes(const GarageState& garage);

}  // namespace gearloom
