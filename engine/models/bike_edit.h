// One change of one Garage bike field: the namespace ("bike", "ravolt",
// "loom" or "trellan"), the field's dotted key, the value (null or a blank
// text clears the field), and when the rider made it.
//
// "When" orders the rider's acts; it is no reading of a clock. A program
// stamps each act later than every stamp it has made, loaded or taken in
// from the garage file (engine/garage/act_stamp.h), so an act made after a
// program saw an edit outranks that edit whatever the PCs' clocks say.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/json.h"

namespace gearloom {

// The latest stamp there can be: 2^53 microseconds since 1970, early in
// the year 2255, exact in every JSON reader. No clock a rider sets gives
// one past it, so a file that holds one past it holds no stamp of an act
// (it is read as unreadable), and the room after it in a 64-bit count keeps
// every step of a program's stamps from running over.
inline constexpr std::int64_t kLatestStamp = std::int64_t{1} << 53;

struct Edit {
  std::string ns;
  std::string key;
  Json value;
  // When the rider made the change: microseconds since 1970 (at most
  // kLatestStamp), as the program that made it stamped the act, later than
  // every stamp that program had seen. 0: not known (a garage file of an
  // earlier build), so made before every stamped change. Two edits of one
  // field with the same value and another stamp are two acts of the rider.
  std::int64_t made = 0;

  bool operator==(const Edit&) const = default;
};

}  // namespace gearloom
