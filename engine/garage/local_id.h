// Local bike ids: a bike added on this PC gets its Garage id before any
// server has seen it: "gl-", the creation time in milliseconds in base 36,
// "-", and the salt modulo 36^4 in base 36 ("gl-loyw3v28-i3v9"). Two bikes
// made in the same millisecond differ when their salts do; when an id is
// taken all the same, the next salt is tried. Pure; never fails.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/json.h"
#include "engine/garage/server_bikes.h"

namespace gearloom {

// The number of distinct salt parts: 36^4.
inline constexpr std::uint64_t kSaltModulus = 1'679'616;

// Digits "0".."9", "a".."z", most significant first; at most 13.
std::string base36_text(std::uint64_t value);

// "gl-" + base36(max(now_ms, 0)) + "-" + base36(salt mod 36^4).
std::string new_local_bike_id(std::int64_t now_ms, std::uint64_t salt);

// The salt of a bike created from the system clock: now_ms x
// 6364136223846793005 in 64-bit unsigned arithmetic, exclusive-or the
// process id.
std::uint64_t garage_create_salt(std::int64_t now_ms, std::uint32_t process_id);

// new_local_bike_id of the first of salt, salt + 1, ... (wrapping) whose id
// no bike of `bikes` or `local` holds as its text "id" and `reserved` does
// not list. Without a collision it is new_local_bike_id(now_ms, salt).
// Costs one pass over the bikes and the reserved ids.
std::string unique_local_bike_id(std::int64_t now_ms, std::uint64_t salt, const ServerBikes& bikes,
                                 const std::vector<Json>& local,
                                 const std::vector<std::string>& reserved = {});

// Whether the text has the form new_local_bike_id gives: "gl-", 1 to 13
// base-36 digits, "-", 1 to 4 base-36 digits.
bool is_local_bike_id(std::string_view id);

}  // namespace gearloom
