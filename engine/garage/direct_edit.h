// A direct edit of a server bike (the gearing box's Save to my Garage) goes
// to the server at once, beside this PC's pending edits. Once the server has
// stored it, its value is the newest of each field it set: the pending edits
// of those fields made before it are settled, so no later push sends an
// older value over it. A pending edit made or changed while the edit's
// write waited is newer and stays, and so does every pending edit of
// another field. A direct edit that fails settles nothing. Pure; linear in
// the bike's pending edits.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "engine/garage/bike_edits.h"
#include "engine/garage/garage.h"

namespace gearloom {

// The fields a direct edit sets, as pending edits name them (namespace and
// key): ("bike", "front"), ("loom", "octane"), ...
std::vector<std::pair<std::string, std::string>> direct_edit_fields(const BikeEdits& edits);

// The bike's pending edits of the fields the direct edit sets, copied when
// its body is built: the ones its stored answer settles.
std::vector<Edit> edits_outranked_by(const GarageState& garage, const std::string& id,
                                     const BikeEdits& edits);

// Once the server stored the direct edit: each of `older` that the bike's
// pending list still holds unchanged leaves it (a list left empty goes).
void settle_outranked_edits(GarageState& garage, const std::string& id,
                            const std::vector<Edit>& older);

}  // namespace gearloom
