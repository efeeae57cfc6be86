// One change of one Garage bike field: the namespace ("bike", "ravolt",
// "loom" or "trellan"), the field's dotted key, and the value (null or a
// blank text clears the field).
#pragma once

#include <string>

#include "engine/core/json.h"

namespace gearloom {

struct Edit {
  std::string ns;
  std::string key;
  Json value;
};

}  // namespace gearloom
