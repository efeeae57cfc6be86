// What every reply of a request target must be: one JSON object, readable by
// any JSON reader, whatever bytes the request carried.
#pragma once

#include <string_view>

#include "engine/core/json.h"
#include "tests/fuzz/fuzz_support.h"

namespace gearloom::fuzz {

inline Json require_json_object(std::string_view reply) {
  Result<Json> parsed = parse_json_unique_keys(reply);
  require(parsed && parsed.value().is_object(), "a reply is not one JSON object");
  return std::move(parsed).value();
}

}  // namespace gearloom::fuzz
