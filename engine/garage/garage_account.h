// Whose Garage the engine holds. The Garage and the changes made here
// belong to the account it was claimed for (its identity as the accounts
// server gives it): the account signed in, from the moment the sign-in
// knows it, or the account whose server answer was taken in. When another
// account claims it, claim_garage sets the held account's changes aside in
// `waiting` (its pending edits, its bikes made here, the records of its
// bikes on their way, its last push, its creates no answer has settled),
// lets its server Garage go, and brings back the new account's own changes
// when it has some: so an account never sends, counts, lists, settles or
// drops another's, and they wait
// until their account claims the Garage again. A Garage that is nobody's
// (none claimed yet, or a file from before owners were kept) goes whole to
// the first account; so do the bikes made while nobody was signed in
// (`unclaimed`), whoever's Garage was held then.
//
// Cost: each change is moved once per claim; ids are looked up in sets.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "engine/core/json.h"
#include "engine/garage/garage.h"
#include "engine/garage/local_push.h"

namespace gearloom {

// Makes the Garage the account's: the changes of another held account go
// to `waiting`, and its server Garage goes with it (its bikes, its active
// bike, the pulled mark; a pick of a bike no longer held is dropped); the
// account's own changes come back from there, and its name is kept. The
// same account again, or a Garage that is nobody's, keeps everything.
void claim_garage(GarageState& garage, const std::string& account, const std::string& name);

// Whether the Garage held is the account's.
bool holds_account(const GarageState& garage, const std::string& account);

// The account's unsettled creates: the Garage's when it holds the
// account's, else those waiting for it (an entry made with the name when it
// has none), which come back with its other changes when its answer does.
UnsettledCreates& unsettled_creates_of(GarageState& garage, const std::string& account,
                                       const std::string& name);

// `more`'s unsettled creates joined to `into`'s: every id of a body is kept
// once, `into`'s first. Nothing is dropped, so a bike created again looks
// for every id it may already be held under.
void join_unsettled_creates(UnsettledCreates& into, UnsettledCreates&& more);

// The ids every account's unsettled creates were sent under.
std::vector<std::string> unsettled_create_ids(const GarageState& garage);

// The changes waiting for one account: its bikes made here, its pending
// edits, and the removals of its bikes on their way.
std::size_t count_waiting(const WaitingChanges& changes);

// [{"changes": n, "name": text}] of each account with changes waiting, in
// the order of their identities.
Json waiting_view(const GarageState& garage);

// A push of `account` whose write answered after another account's Garage
// took its place: the write no longer carries its bikes, nothing of its
// answer is taken in, and its changes stay as they were (the next answer
// for the account settles them). A write that never went out (`went_out`
// false) leaves no record of its own behind: no server can hold its copy.
void release_moved_push(GarageState& garage, const std::string& account, const LocalPush& push,
                        bool went_out = true);

}  // namespace gearloom
