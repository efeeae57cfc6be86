// Result: the value an engine function answers, or the one English sentence
// that says why it could not. No exception crosses a module boundary; callers
// test ok() and read value() or error().
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace gearloom {

// An error sentence shown to the rider as it stands.
struct Error {
  std::string message;
};

inline Error make_error(std::string message) { return Error{std::move(message)}; }

template <class T>
class Result {
 public:
  Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : data_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return data_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(data_); }
  const T& value() const& { return std::get<0>(data_); }
  T&& value() && { return std::get<0>(std::move(data_)); }

  const std::string& error() const { return std::get<1>(data_).message; }
  Error take_error() && { return std::get<1>(std::move(data_)); }

 private:
  std::variant<T, Error> data_;
};

}  // namespace gearloom
