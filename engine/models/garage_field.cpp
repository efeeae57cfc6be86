// Field getters over the shared bike record.
#include "engine/models/garage_field.h"

#include <cmath>

namespace gearloom {
namespace {

// Walks from a bike record to one value by namespace and dotted key, and hands it out raw, as text
// or as a number. The typed getters build on garage_field and answer none for a value of the wrong
// kind instead of converting it. The pointers lead into the record given, so they last only as
// long as it lives unchanged.
const Json* member_of(const Json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

// Names outside this list give nullptr even when ext has such a member. The "bike" root is the
// whole record, so its keys can reach "ext" as well.
const Json* namespace_root(const Json& bike, std::string_view ns) {
  if (ns == "bike") return bike.is_object() ? &bike : nullptr;
  if (ns != "ravolt" && ns != "loom" && ns != "trellan") return nullptr;
  const Json* ext = member_of(bike, "ext");
  if (ext == nullptr) return nullptr;
  const Json* root = member_of(*ext, ns);
  return root != nullptr && root->is_object() ? root : nullptr;
}

}  // namespace

const Json* garage_field(const Json& bike, std::string_view ns, std::string_view key) {
  const Json* current = namespace_root(bike, ns);
  std::size_t start = 0;
  while (current != nullptr) {
    const std::size_t dot = key.find('.', start);
    // For "fuelMix.result" the first round takes "fuelMix" up to the dot at 7, and the next starts
    // at 8 and takes the rest. Empty pieces are looked up as empty names, not skipped.
    current =
        member_of(*current, key.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // A null counts as missing, so callers can use their fallbacks without testing for it.
  return current != nullptr && !current->is_null() ? current : nullptr;
}

std::optional<std::string> garage_text(const Json& bike, std::string_view ns,
                                       std::string_view key) {
  const Json* value = garage_field(bike, ns, key);
  if (value == nullptr || !value->is_string() || value->get_ref<const std::string&>().empty()) {
    return std::nullopt;
  }
  return value->get<std::string>();
}

std::optional<double> garage_number(const Json& bike, std::string_view ns, std::string_view key) {
  const Json* value = garage_field(bike, ns, key);
  if (value == nullptr || !value->is_number()) return std::nullopt;
  return value->get<double>();
}

std::optional<double> garage_positive(const Json& bike, std::string_view ns, std::string_view key) {
  const std::optional<double> number = garage_number(bike, ns, key);
  // Zero is refused too, which lets callers use the number as a divisor, as the injector pressure
  // ratio does.
  if (!number || !std::isfinite(*number) || !(*number > 0)) return std::nullopt;
  return number;
}

std::optional<double> forced_induction_number(const Json& bike, std::string_view suffix) {
  return garage_positive(bike, "ravolt", "engine.forcedInduction." + std::string(suffix));
}

std::vector<std::pair<double, double>> read_boost_points(const Json& points) {
  std::vector<std::pair<double, double>> curve;
  if (!points.is_array()) return curve;
  for (const Json& point : points) {
    const Json* rpm = member_of(point, "rpm");
    const Json* psi = member_of(point, "psi");
    // A point lacking either number is skipped whole. The rest keep their order, unsorted and with
    // any repeated rpm.
    if (rpm != nullptr && psi != nullptr && rpm->is_number() && psi->is_number()) {
      curve.emplace_back(rpm->get<double>(), psi->get<double>());
    }
  }
  return curve;
}

}  // namespace gearloom
