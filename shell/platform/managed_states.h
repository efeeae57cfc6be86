// The managed states every command shares, registered once at start-up and
// looked up by type. Registering a type twice, or asking for a type that was
// never registered, is a programming error and stops the process.
#pragma once

#include <map>
#include <memory>
#include <typeindex>

namespace gearloom {

[[noreturn]] void stop_on_programming_error(const char* what);

class ManagedStates {
 public:
  template <class T>
  void manage(std::shared_ptr<T> state) {
    auto [it, added] = states_.emplace(std::type_index(typeid(T)), std::move(state));
    (void)it;
    if (!added) stop_on_programming_error("a managed state of this type is already registered");
  }

  template <class T>
  T& get() const {
    auto it = states_.find(std::type_index(typeid(T)));
    if (it == states_.end()) stop_on_programming_error("a managed state was never registered");
    return *static_cast<T*>(it->second.get());
  }

  template <class T>
  std::shared_ptr<T> share() const {
    auto it = states_.find(std::type_index(typeid(T)));
    if (it == states_.end()) stop_on_programming_error("a managed state was never registered");
    return std::static_pointer_cast<T>(it->second);
  }

 private:
  std::map<std::type_index, std::shared_ptr<void>> states_;
};

}  // namespace gearloom
