// The order of the rider's acts on the Garage (Edit::made). A stamp orders
// acts; it is no reading of a clock. A program's next act is stamped later
// than every stamp it has made, loaded or taken in from the garage file:
// the desktop's clock when that is later, else 1 µs after the latest stamp
// seen, as a hybrid logical clock counts (GarageState::clock_us holds the
// latest). So an act made after a program saw an edit outranks that edit,
// whichever PC's clock ran ahead, however far. Stamps end at kLatestStamp
// (bike_edit.h): a clock past it, or a program that has seen it, stamps
// with kLatestStamp itself, so no stamp a program writes is one its readers
// refuse.
//
// Pure. The document's scan reads only the members that hold edits.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/garage/garage.h"

namespace gearloom {

// The stamp of the next act, given the clock's reading in microseconds and
// the latest stamp seen so far (0: none): the later of the reading and 1 µs
// past the latest, at most kLatestStamp.
std::int64_t next_act_stamp(std::int64_t clock_us, std::int64_t latest);

// The latest stamp of the Garage's edits: the held account's pending edits
// and every waiting account's; 0 when none is stamped.
std::int64_t latest_stamp(const GarageState& garage);

// The Garage has seen `stamp` (a load, a take-in): its next act comes after
// it. A stamp past kLatestStamp counts as kLatestStamp.
void see_stamp(GarageState& garage, std::int64_t stamp);

// The latest stamp a local garage document's text holds in its edits (its
// "pending" and each "waiting" entry's "pending"), read as a load reads
// them: a list that does not read counts for nothing, as the load sets it
// aside. 0 for none, or for a text that is no such document. Linear in the
// text; only those members are parsed.
std::int64_t latest_document_stamp(std::string_view text);

}  // namespace gearloom
