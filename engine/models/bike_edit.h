// One change of one Garage bike field: the namespace ("bike", "ravolt",
// "loom" or "trellan"), the field's dotted key, the value (null or a blank
// text clears the field), and when the rider made it.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/json.h"

namespace gearloom {

struct Edit {
  std::string ns;
  std::string key;
  Json value;
  // When the rider made the change: the desktop's clock in microseconds
  // since 1970 (exact in a JSON number), as the program that made it
  // stamped the act, each act of a program later than its last. 0: not
  // known (a garage file of an earlier build), so made before every stamped
  // change. Two edits of one field with the same value and another stamp
  // are two acts of the rider.
  std::int64_t made = 0;

  bool operator==(const Edit&) const = default;
};

}  // namespace gearloom
