// The octane rule of a bike record and the nearest fuel grade.
#include "engine/models/fuel_grade.h"

#include <array>
#include <cmath>
#include <string_view>

namespace gearloom {
namespace {

// Finds a bike's octane in a ranked list of places, and matches an octane to a pump or race grade.
// The two halves are independent, and a caller passes the result of the first to the second. Both
// work by scanning a small table whose order matters: the earlier place wins, and the earlier
// grade wins a tie.
struct OctanePlace {
  std::string_view pointer;
  std::string_view source;
};

constexpr std::array<OctanePlace, 3> kOctanePlaces = {{
    {"/ext/dovar/fuel/octane", "ext.dovar.fuel.octane"},
    {"/ext/loom/octane", "ext.loom.octane"},
    {"/octane", "octane"},
}};

// The value at a pointer of plain member names, or nullptr.
const Json* find_by_pointer(const Json& root, std::string_view pointer) {
  const Json* current = &root;
  while (!pointer.empty()) {
    pointer.remove_prefix(1);  // the "/"
    const std::size_t slash = pointer.find('/');
    const std::string_view name = pointer.substr(0, slash);
    if (!current->is_object()) return nullptr;
    const auto it = current->find(name);
    if (it == current->end()) return nullptr;
    current = &*it;
    // The rest keeps its leading slash, which the next round strips. "/ext/loom/octane" becomes
    // "/loom/octane", then "/octane", then empty, which ends the loop.
    pointer = slash == std::string_view::npos ? std::string_view() : pointer.substr(slash);
  }
  return current;
}

struct Grade {
  double octane;
  std::string_view key;
};

constexpr std::array<Grade, 4> kGrades = {
    {{89, "gas89"}, {91, "gas91"}, {93, "gas93"}, {100, "race100"}}};

}  // namespace

std::optional<BikeOctane> read_bike_octane(const Json& bike) {
  for (const OctanePlace& place : kOctanePlaces) {
    const Json* value = find_by_pointer(bike, place.pointer);
    if (value == nullptr || !value->is_number()) continue;
    const double octane = value->get<double>();
    // Both ends count. A 0 in the first place fails here, and the loop goes on to the next.
    if (octane >= 70 && octane <= 130) return BikeOctane{octane, std::string(place.source)};
  }
  return std::nullopt;
}

std::optional<FuelGrade> nearest_fuel_grade(std::optional<double> octane) {
  if (!octane) return std::nullopt;
  const Grade* nearest = &kGrades[0];
  for (const Grade& grade : kGrades) {
    // The strict comparison keeps the earlier grade on a tie: 92 is 1 away from both 91 and 93 and
    // stays "gas91".
    if (std::fabs(*octane - grade.octane) < std::fabs(*octane - nearest->octane)) nearest = &grade;
  }
  return FuelGrade{std::string(nearest->key), *octane};
}

}  // namespace gearloom
