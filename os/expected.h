#pragma once

#include <string>
#include <utility>
#include <variant>

namespace os {

// Why something could not be done: the reason in the words of the library or
// the system that refused (strerror, dlerror, sf_strerror, pa_strerror, ...),
// with what was being done; and, where the layer that reports it tells
// failures apart, which one it was (the media layer's result codes), else 0.
struct Failure {
  std::string reason;
  int code = 0;
};

// The one way the layers below the class library report a failure: a result
// that holds either the value asked for or the Failure. The class library
// turns it into its own terms at the boundary (result codes and
// exceptions).
template <class T>
class [[nodiscard]] Expected {
 public:
  // A value or a Failure converts to a result, so that a function returns
  // either as it stands.
  // NOLINTNEXTLINE(google-explicit-constructor)
  Expected(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // cppcheck-suppress noExplicitConstructor
  // NOLINTNEXTLINE(google-explicit-constructor)
  Expected(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}  // cppcheck-suppress noExplicitConstructor

  bool HasValue() const noexcept { return state_.index() == 0; }
  explicit operator bool() const noexcept { return HasValue(); }

  // The value; only when HasValue().
  T& operator*() { return std::get<0>(state_); }
  T* operator->() { return &std::get<0>(state_); }
  // The failure; only when !HasValue().
  const Failure& Error() const { return std::get<1>(state_); }

 private:
  std::variant<T, Failure> state_;
};

// The result of an operation that gives nothing but success or a Failure.
struct Done {};
using Status = Expected<Done>;
inline Status Ok() {
  return Done{};
}

}  // namespace os
