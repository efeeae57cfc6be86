// The desktop's clock for the Garage: the milliseconds a record or a push
// is stamped with, and the stamp of each of the rider's acts on the Garage
// (Edit::made), so that a change is told from another by when it was made,
// never by its value. An act's stamp orders acts; it is no clock reading:
// it comes after every stamp the program has made, loaded or taken in from
// the garage file, or found there by a look before the act
// (engine/garage/act_stamp.h, garage_file_stamps.h).
#pragma once

#include <cstdint>

#include "engine/garage/garage.h"
#include "engine/ops/state.h"
#include "shell/platform/app.h"

namespace gearloom {

// Milliseconds since 1970 by the desktop's clock; 0 for a clock before 1970.
std::int64_t garage_now_ms(Platform& platform);

// Microseconds since 1970 by the desktop's clock; 0 for a clock before 1970.
std::int64_t garage_now_us(Platform& platform);

// Holding the `Engine` lock, before an operation, a server's answer or a
// merge works on the Garage: the stamp the changes made now take
// (GarageState::clock_us): the desktop's clock in microseconds, or 1 µs
// after the latest stamp the program has made or seen (its own acts, the
// file's edits it loaded or took in, the latest a look at the file found)
// when the clock has not moved past it (a clock behind another program's,
// pinned or stepped back). Answers the stamp.
std::int64_t stamp_garage_act(AppHandle& app, GarageState& garage);

// The same, taking the `Engine` lock for it.
std::int64_t stamp_garage_act(AppHandle& app);

}  // namespace gearloom
