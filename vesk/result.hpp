#pragma once

// The file layer's one way of reporting failure: a value, or the
// std::error_code of why there is none. Nothing in that layer throws.

#include <system_error>
#include <utility>
#include <variant>

namespace vesk {

/// Either a `T` or the error that kept it from being made.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::move(value)) {}     // NOLINT: implicit by design
  Result(std::error_code error) : state_(error) {}  // NOLINT: implicit by design

  /// Whether it holds a value.
  bool ok() const { return std::holds_alternative<T>(state_); }
  explicit operator bool() const { return ok(); }
  /// The error; an empty code when it holds a value.
  std::error_code error() const { return ok() ? std::error_code() : std::get<1>(state_); }
  /// The value; only when `ok()`.
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }

 private:
  std::variant<T, std::error_code> state_;
};

}  // namespace vesk
