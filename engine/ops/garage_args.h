// The Garage operations' own argument rules: arguments are looked up by key
// in the argument object (any other value has no keys), and a value of
// another JSON kind than expected counts as absent. Never "bad '{}': {}".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/json.h"
#include "engine/core/result.h"
#include "engine/ops/state.h"

namespace gearloom {

// A text argument: only a JSON text counts.
std::optional<std::string> garage_text_arg(const Json& args, std::string_view key);

// "now_ms": a JSON integer within 64 signed bits (negative ones included).
std::optional<std::int64_t> garage_now_ms_arg(const Json& args);

// "salt": a JSON integer from 0 to 2^64 - 1; 0 for anything else.
std::uint64_t garage_salt_arg(const Json& args);

// The "id" text (an empty one included), else the picked bike's id, else
// "Pick a bike first".
Result<std::string> read_bike_id_arg(const EngineState& state, const Json& args);

}  // namespace gearloom
