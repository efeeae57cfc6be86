// Applying this PC's pending edits to a Garage bike: fuel mixes first (into
// ext.loom.fuelMix, apart from the other edits), then the field edits
// through the field merge, then the stamps and the 16 KB extension limit.
// Answers the bike as it will look once the edits are sent. Pure; the
// record and the edits given are never changed.
//
// One more kind of edit is no field edit: the removal of a bike made on
// this PC that the server took while it was being removed here ("bike",
// "deleted", true). It marks the bike "deleted": true, the shared record's
// mark for a bike deleted in the Garage, and such a bike is not listed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/core/json.h"
#include "engine/core/result.h"
#include "engine/models/bike_edit.h"

namespace gearloom {

// The edited copy, or "Bike not found", "bad ext" (a fuel mix for a bike
// whose "ext" is not an object), a field merge's refusal or the 16 KB
// sentence. `stamp` is the writer's time in milliseconds.
Result<Json> apply_pending_edits(const Json& bike, const std::vector<Edit>& edits,
                                 std::int64_t stamp);

// Whether an edit carries a saved fuel mix (ns "loom", key "fuelMix").
bool is_fuel_mix_edit(const Edit& edit);

// The edit that removes a bike, made at `made`, and whether an edit is one
// (ns "bike", key "deleted", value true).
Edit removal_edit(std::int64_t made = 0);
bool is_removal_edit(const Edit& edit);

// Whether a list of pending edits removes its bike.
bool removes_bike(const std::vector<Edit>& edits);

// How many of a bike's pending edits count as changes not yet sent: each
// one, but its removal only while it may go out (the server holds the
// bike, or a write carried it and no answer has settled that); the removal
// of a bike made here that no write carried settles unsent.
std::size_t count_unsent_edits(const std::vector<Edit>& edits, bool removal_may_go_out);

// Stamps each edit as made at `made` (Edit::made).
void stamp_edits(std::vector<Edit>& edits, std::int64_t made);

// Drops a bike's pending removal that a change made after it follows (or
// at the same moment, in another program): the rider's last act keeps the
// bike, and a removal made after every change of the list stays. Linear
// in the list.
void give_way_to_later_changes(std::vector<Edit>& edits);

// Whether `edit` was made before `other` (Edit::made): a later stamp is the
// rider's later act; of two equal stamps neither came first.
bool made_before(const Edit& edit, const Edit& other);

// Keeps one edit per (ns, key) in one bike's list, the rider's latest act of
// it (the latest stamp; of equal stamps the later in the list), each where
// that edit stood: A, B, A (stamps in order) becomes B, A; an older edit
// later in the list goes. Linear in the edits (and the log of the distinct
// fields).
void dedupe_pending_edits(std::vector<Edit>& edits);

}  // namespace gearloom
