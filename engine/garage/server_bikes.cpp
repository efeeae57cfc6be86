// The server's bikes, shared between copies of a Garage.
#include "engine/garage/server_bikes.h"

#include <utility>

namespace gearloom {
namespace {

// Keeps a bike list behind a shared pointer to const, so its holders can share one list unchanged.
// An empty list is stored as null, which list() turns back into an empty vector.
std::shared_ptr<const std::vector<Json>> shared_list(std::vector<Json>&& bikes) {
  if (bikes.empty()) return nullptr;
  return std::make_shared<const std::vector<Json>>(std::move(bikes));
}

}  // namespace

ServerBikes::ServerBikes(std::vector<Json> bikes) : list_(shared_list(std::move(bikes))) {}

ServerBikes::ServerBikes(std::initializer_list<Json> bikes)
    : list_(shared_list(std::vector<Json>(bikes))) {}

// Compares ownership, not contents: an equal list built separately does not match.
bool ServerBikes::holds(const Identity& list) const {
  return !list.owner_before(list_) && !Identity(list_).owner_before(list);
}

// Lists that share storage are equal without comparing each bike.
bool operator==(const ServerBikes& a, const ServerBikes& b) {
  return a.list_ == b.list_ || a.list() == b.list();
}

const std::vector<Json>& ServerBikes::list() const {
  static const std::vector<Json> kNone;
  return list_ ? *list_ : kNone;
}

}  // namespace gearloom
