// A value that may be absent, kept on the heap: one pointer wide where
// std::optional holds the whole value inline. For a large member of records
// that are many and mostly without it. Copies copy the value; the reading
// side (has_value, bool, *, ->) is that of std::optional.
#pragma once

#include <memory>
#include <optional>
#include <utility>

namespace gearloom {

template <class T>
class HeapOptional {
 public:
  HeapOptional() = default;
  HeapOptional(std::nullopt_t) {}
  HeapOptional(T value) : value_(std::make_unique<T>(std::move(value))) {}
  HeapOptional(const std::optional<T>& value) {
    if (value) value_ = std::make_unique<T>(*value);
  }
  HeapOptional(const HeapOptional& other) : HeapOptional(other.copy()) {}
  HeapOptional(HeapOptional&&) noexcept = default;

  HeapOptional& operator=(const HeapOptional& other) {
    if (this != &other) value_ = other.copy().value_;
    return *this;
  }
  HeapOptional& operator=(HeapOptional&&) noexcept = default;
  ~HeapOptional() = default;

  bool has_value() const { return value_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return value_.get(); }
  const T* operator->() const { return value_.get(); }
  void reset() { value_.reset(); }

 private:
  HeapOptional copy() const { return value_ ? HeapOptional(*value_) : HeapOptional(); }

  std::unique_ptr<T> value_;
};

}  // namespace gearloom
