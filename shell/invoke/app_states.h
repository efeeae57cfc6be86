// The managed states every run starts with, one of each concern's.
#pragma once

#include "shell/platform/managed_states.h"

namespace gearloom {

// Registers `Engine` (the engine state with its defaults and the built-in
// ECU profile), `Auth` (signed out), `Social` (flag clear, nothing
// pending) and `GarageFile` (the local garage file's lock and order). Stops
// the process when the built-in profile does not parse.
void register_managed_states(ManagedStates& states);

}  // namespace gearloom
