// Making the ids of bikes added on this PC.
#include "engine/garage/local_id.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

#include "engine/garage/bike_json.h"

namespace gearloom {
namespace {

// Ids are built from a clock time and a salt, each written in base 36, and a candidate is checked
// against a set of the ids in use until a free one turns up. The digits stand in value order
// because base36_text picks them by remainder, and is_local_bike_id accepts the same set, so
// capitals are refused.
constexpr std::string_view kDigits = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr std::uint64_t kSaltFactor = 6364136223846793005ULL;

// The views point into the bikes' own strings, so the bikes must outlive the set; a bike without a
// text id adds nothing.
template <class Bikes>
void collect_ids(const Bikes& bikes, std::unordered_set<std::string_view>& ids) {
  for (const Json& bike : bikes) {
    if (const std::string* id = bike_id_text(bike)) ids.insert(*id);
  }
}

}  // namespace

std::string base36_text(std::uint64_t value) {
  std::string digits;
  // The digit is stored before the test, so zero gives "0"; 36 stores "0", then "1", and is
  // reversed to "10".
  while (true) {
    digits.push_back(kDigits[value % 36]);
    if (value < 36) break;
    value /= 36;
  }
  std::reverse(digits.begin(), digits.end());
  return digits;
}

std::string new_local_bike_id(std::int64_t now_ms, std::uint64_t salt) {
  // Clamped before the cast, as a negative time would wrap to a huge unsigned value.
  const auto time = static_cast<std::uint64_t>(std::max<std::int64_t>(now_ms, 0));
  return "gl-" + base36_text(time) + "-" + base36_text(salt % kSaltModulus);
}

std::uint64_t garage_create_salt(std::int64_t now_ms, std::uint32_t process_id) {
  return static_cast<std::uint64_t>(now_ms) * kSaltFactor ^ process_id;
}

std::string unique_local_bike_id(std::int64_t now_ms, std::uint64_t salt, const ServerBikes& bikes,
                                 const std::vector<Json>& local,
                                 const std::vector<std::string>& reserved) {
  std::unordered_set<std::string_view> taken(reserved.begin(), reserved.end());
  collect_ids(bikes, taken);
  collect_ids(local, taken);
  // Fewer ids than salt parts are taken, so some salt part is free within
  // that many steps; the bound only guards a Garage of millions of bikes.
  std::string id = new_local_bike_id(now_ms, salt);
  // Only the salt part moves: after "zzzz" (1679615) comes "0".
  for (std::uint64_t step = 1; taken.count(id) != 0 && step < kSaltModulus; ++step) {
    id = new_local_bike_id(now_ms, salt + step);
  }
  return id;
}

bool is_local_bike_id(std::string_view id) {
  auto digits = [](std::string_view part, std::size_t most) {
    return !part.empty() && part.size() <= most &&
           part.find_first_not_of(kDigits) == std::string_view::npos;
  };
  if (!id.starts_with("gl-")) return false;
  id.remove_prefix(3);
  const std::size_t dash = id.find('-');
  // The split is at the first dash, so in "gl-a-b-c" the salt part "b-c" fails on its dash.
  return dash != std::string_view::npos && digits(id.substr(0, dash), 13) &&
         digits(id.substr(dash + 1), 4);
}

}  // namespace gearloom
