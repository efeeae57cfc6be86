// The base of the bikes made here (GarageState::local_base): each bike as
// the garage document this program last read or wrote holds it. It moves
// when a document is read (a load), and when one is written (a save, a
// merge's included); an answer that shows another program carried a bike
// made here to the server tells this program's changes of it from it.
#pragma once

#include "engine/garage/garage.h"

namespace gearloom {

// The Garage's bikes made here (held, then each waiting entry's) by id,
// the first of each: the base once the Garage's document is the file's.
// A copy of each bike; linear in them.
LocalBase local_base_of(const GarageState& garage);

// The same, the bikes moved out of the Garage.
LocalBase take_local_base(GarageState&& garage);

// Drops the base of each bike the Garage's server bikes hold: such a bike
// is the server's now, its changes made here already turned into edits (or
// carried by this program's own write), so a later answer never reads its
// absence from `local` as a removal made here. Shares the base when none
// goes; linear in the base and the server bikes.
void forget_bases_of_server_bikes(GarageState& garage);

// The base copy of the bike with the id; nullptr when there is none.
const Json* find_local_base(const GarageState& garage, const std::string& id);

}  // namespace gearloom
