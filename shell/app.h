// The application handle: what every command body reaches the desktop and
// the managed states through.
#pragma once

#include "shell/managed_states.h"
#include "shell/platform.h"
#include "shell/worker_pool.h"

namespace gearloom {

struct AppHandle {
  Platform& platform;
  ManagedStates& states;
  WorkerPool& pool;
};

// Registers `Engine` (the engine state with its defaults and the built-in
// ECU profile), `Auth` (signed out), `Social` (flag clear, nothing
// pending) and `GarageFile` (the local garage file's lock and order). Stops
// the process when the built-in profile does not parse.
void register_managed_states(ManagedStates& states);

}  // namespace gearloom
