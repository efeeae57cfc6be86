// The keys of creates and the bikes they name.
#include "engine/garage/create_key.h"

#include <utility>

#include "engine/garage/bike_body.h"
#include "engine/garage/bike_json.h"

namespace gearloom {
namespace {

// The bike with its id and stamps blanked as a create's record is.
Json blanked(const Json& bike) {
  Json copy = bike;
  copy["id"] = "";
  copy["updatedAt"] = 0;
  if (auto ext = copy.find("ext"); ext != copy.end() && ext->is_object()) {
    if (auto loom = ext->find("loom"); loom != ext->end() && loom->is_object()) {
      (*loom)["updatedAt"] = 0;
    }
  }
  return copy;
}

// Whether `held` holds every member of `wanted` alike, down their objects.
bool holds_all(const Json& held, const Json& wanted) {
  if (!wanted.is_object() || !held.is_object()) return held == wanted;
  for (auto it = wanted.begin(); it != wanted.end(); ++it) {
    const auto member = held.find(it.key());
    if (member == held.end() || !holds_all(*member, it.value())) return false;
  }
  return true;
}

}  // namespace

Result<std::string> create_key(const NewBike& bike) {
  Result<Json> blank = check_bike_body(bike, "", 0);
  if (!blank) return std::move(blank).take_error();
  return write_json(blank.value());
}

bool is_created_bike(const Json& bike, const std::string& key) {
  if (!bike.is_object()) return false;
  Result<Json> body = parse_json(key);
  if (!body) return false;
  const Json* records = find_member(body.value(), "bikes");
  if (records == nullptr || !records->is_array() || records->size() != 1) return false;
  return holds_all(blanked(bike), records->front());
}

}  // namespace gearloom
