// A direct edit of a server bike (the gearing box's Save to my Garage) goes
// to the server at once, beside this PC's pending edits. Once the server has
// stored it, its value is the newest of each field it set: the pending edits
// of those fields made before it are settled, so no later push sends an
// older value over it. Which edits came before it is told by when they were
// made (Edit::made), never by their value: a pending edit made or made again
// while the edit's write waited, here or in another program, is newer and
// stays, whatever its value, and so does every pending edit of another
// field. A direct edit that fails settles nothing. Pure; linear in the
// bike's pending edits.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/garage/bike_edits.h"
#include "engine/garage/garage.h"

namespace gearloom {

// The fields a direct edit sets, as pending edits name them (namespace and
// key): ("bike", "front"), ("loom", "octane"), ...
std::vector<std::pair<std::string, std::string>> direct_edit_fields(const BikeEdits& edits);

// Once the server stored the direct edit made at `made` (the stamp of the
// rider's act, Edit::made): each pending edit of the bike of a field it set
// and made before it leaves the list (a list left empty goes).
void settle_outranked_edits(GarageState& garage, const std::string& id, const BikeEdits& edits,
                            std::int64_t made);

}  // namespace gearloom
