// The server's bikes of a Garage: the bike objects of one server answer (or
// of one garage file), held whole and never changed in place. Copies share
// the list, so a copy of the Garage (a save's snapshot, taken under the
// Engine lock) costs no copy of its bikes, and a Garage that still holds the
// list another one held is told apart from one that merely holds equal bikes
// (`identity`). A new answer replaces the list whole.
//
// Cost: copying, `identity` and the accessors are O(1); comparing by value
// walks both lists.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <vector>

#include "engine/core/json.h"

namespace gearloom {

class ServerBikes {
 public:
  using value_type = Json;
  using const_iterator = std::vector<Json>::const_iterator;
  using iterator = const_iterator;
  using size_type = std::size_t;

  // Which list a Garage holds, without keeping the list alive: equal for
  // two Garages holding the same list, and for two holding none.
  using Identity = std::weak_ptr<const std::vector<Json>>;

  ServerBikes() = default;
  ServerBikes(std::vector<Json> bikes);  // NOLINT(google-explicit-constructor): a list is the list
  ServerBikes(std::initializer_list<Json> bikes);

  const_iterator begin() const { return list().begin(); }
  const_iterator end() const { return list().end(); }
  std::size_t size() const { return list().size(); }
  bool empty() const { return list().empty(); }
  const Json& operator[](std::size_t index) const { return list()[index]; }
  const Json& front() const { return list().front(); }

  Identity identity() const { return list_; }
  bool holds(const Identity& list) const;

  friend bool operator==(const ServerBikes& a, const ServerBikes& b);
  friend bool operator==(const ServerBikes& a, const std::vector<Json>& b) { return a.list() == b; }

 private:
  const std::vector<Json>& list() const;

  // None for an empty list, so that every empty list is the same one.
  std::shared_ptr<const std::vector<Json>> list_;
};

}  // namespace gearloom
