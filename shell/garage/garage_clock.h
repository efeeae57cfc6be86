// The desktop's clock for the Garage: the milliseconds a record or a push
// is stamped with, and the stamp of each of the rider's acts on the Garage
// (Edit::made), so that a change is told from another by when it was made,
// never by its value.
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
// (GarageState::clock_us), the desktop's clock in microseconds, or 1 µs
// after the last act of this program when the clock has not moved past it
// (a pinned or stepped-back clock), so that every act of one program is
// later than the one before it. Answers the stamp.
std::int64_t stamp_garage_act(Platform& platform, GarageState& garage);

// The same, taking the `Engine` lock for it.
std::int64_t stamp_garage_act(AppHandle& app);

}  // namespace gearloom
