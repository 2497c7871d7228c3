#pragma once
// The failure of one script operation, and the value-or-failure that surface operations
// answer with.

#include <string>
#include <utility>
#include <variant>

namespace mvd::journey {

struct StepError {
  // Fail ends the run failed, Error ends it error, Aborted means the run is over already.
  enum class Kind { Fail, Error, Aborted };
  Kind kind = Kind::Error;
  std::string text;

  static StepError fail(std::string message) { return {Kind::Fail, std::move(message)}; }
  static StepError error(std::string message) { return {Kind::Error, std::move(message)}; }
  static StepError aborted() { return {Kind::Aborted, {}}; }

  // The carried text, or "aborted".
  std::string message() const { return kind == Kind::Aborted ? "aborted" : text; }
  friend bool operator==(const StepError&, const StepError&) = default;
};

using Done = std::monostate;

template <class T>
class [[nodiscard]] StepOutcome {
 public:
  // Generic async plumbing default-constructs results before filling them in; an
  // outcome that was never filled reads as aborted.
  StepOutcome() : state_(std::in_place_index<1>, StepError::aborted()) {}
  StepOutcome(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  StepOutcome(StepError error) : state_(std::in_place_index<1>, std::move(error)) {}
  template <class U>
    requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::remove_cvref_t<U>, T> &&
             !std::is_same_v<std::remove_cvref_t<U>, StepError> && !std::is_same_v<std::remove_cvref_t<U>, StepOutcome>)
  StepOutcome(U&& value) : state_(std::in_place_index<0>, T(std::forward<U>(value))) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  T* operator->() { return &value(); }
  const StepError& error() const& { return std::get<1>(state_); }
  StepError&& error() && { return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, StepError> state_;
};

}  // namespace mvd::journey
