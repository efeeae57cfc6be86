// Numbers and templates inside messages. "{}" holds a float as its shortest
// round-trip text without exponent and without a trailing ".0" (8, 0.5, 14.7,
// NaN as "NaN"); the fixed forms round the exact binary value, a tie going
// to the even digit. Built on std::to_chars only: the C locale never matters.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace gearloom {

// "{}" for a 64-bit float: 8, 0.5, -0, 1e21 as 1000000000000000000000,
// NaN as "NaN", infinities as "inf" and "-inf".
std::string fmt_num(double value);

// "{:.N}": exactly `decimals` digits after the point (no point for 0).
std::string fmt_fixed(double value, int decimals);

// "{:+.N}": as fmt_fixed with a "+" before values that are not negative.
std::string fmt_signed_fixed(double value, int decimals);

std::string fmt_uint(std::uint64_t value);
std::string fmt_int(std::int64_t value);

// Fills every "{}" of the template, left to right, with the next argument.
// Missing arguments leave "{}"; surplus arguments are ignored.
std::string fill(std::string_view tmpl, std::initializer_list<std::string_view> args);

}  // namespace gearloom
