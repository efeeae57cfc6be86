// Number texts and "{}" templates for messages, all through std::to_chars so
// that no locale setting can change a byte.
#include "engine/core/fmt.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace gearloom {
namespace {

// Enough for the integer digits of the largest double, a sign and a point.
constexpr std::size_t kFixedHeadroom = std::numeric_limits<double>::max_exponent10 + 4;

// "NaN", "inf" or "-inf" for a value that is not finite.
std::string non_finite_text(double value) {
  if (std::isnan(value)) return "NaN";
  return value < 0 ? "-inf" : "inf";
}

template <class... Format>
std::string to_text(double value, std::size_t capacity, Format... format) {
  std::string out(capacity, '\0');
  const auto [end, ec] = std::to_chars(out.data(), out.data() + out.size(), value, format...);
  out.resize(ec == std::errc() ? static_cast<std::size_t>(end - out.data()) : 0);
  return out;
}

template <class Integer>
std::string integer_text(Integer value) {
  char text[24];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  return std::string(text, end);
}

}  // namespace

// The shortest round-trip digits (from the scientific form), laid out
// without exponent: 1e23 is "100000000000000000000000", 1e-7 "0.0000001".
std::string fmt_num(double value) {
  if (!std::isfinite(value)) return non_finite_text(value);
  const std::string sci = to_text(value, 32, std::chars_format::scientific);
  const std::size_t e_at = sci.find('e');
  int exponent = 0;
  const char* exp_first = sci.data() + e_at + 1;
  if (*exp_first == '+') ++exp_first;
  std::from_chars(exp_first, sci.data() + sci.size(), exponent);

  std::string out;
  std::string digits;
  for (std::size_t i = 0; i < e_at; ++i) {
    if (sci[i] == '-') {
      out.push_back('-');
    } else if (sci[i] != '.') {
      digits.push_back(sci[i]);
    }
  }
  const int count = static_cast<int>(digits.size());
  if (exponent < 0) {
    out.append("0.").append(static_cast<std::size_t>(-exponent - 1), '0').append(digits);
  } else if (count <= exponent + 1) {
    out.append(digits).append(static_cast<std::size_t>(exponent + 1 - count), '0');
  } else {
    out.append(digits, 0, static_cast<std::size_t>(exponent + 1));
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(exponent + 1));
  }
  return out;
}

// A negative count of decimals is taken as 0.
std::string fmt_fixed(double value, int decimals) {
  if (!std::isfinite(value)) return non_finite_text(value);
  const int precision = decimals < 0 ? 0 : decimals;
  return to_text(value, kFixedHeadroom + static_cast<std::size_t>(precision),
                 std::chars_format::fixed, precision);
}

std::string fmt_signed_fixed(double value, int decimals) {
  std::string text = fmt_fixed(value, decimals);
  if (!std::isnan(value) && !std::signbit(value)) text.insert(text.begin(), '+');
  return text;
}

std::string fmt_uint(std::uint64_t value) { return integer_text(value); }

std::string fmt_int(std::int64_t value) { return integer_text(value); }

std::string fill(std::string_view tmpl, std::initializer_list<std::string_view> args) {
  constexpr std::string_view kHole = "{}";
  std::size_t size = tmpl.size();
  for (const std::string_view arg : args) size += arg.size();
  std::string out;
  out.reserve(size);
  auto arg = args.begin();
  while (arg != args.end()) {
    const std::size_t hole = tmpl.find(kHole);
    if (hole == std::string_view::npos) break;
    out += tmpl.substr(0, hole);
    out += *arg++;
    tmpl.remove_prefix(hole + kHole.size());
  }
  out += tmpl;
  return out;
}

}  // namespace gearloom
