#pragma once
// What a worker operation gives: its value, or the Failure the request is answered with.

#include <utility>
#include <variant>

#include "desktop/records.h"

namespace mvd::desktop::worker {

struct Nothing {};

template <class T = Nothing>
class [[nodiscard]] Outcome {
 public:
  Outcome() requires std::is_same_v<T, Nothing> : state_(std::in_place_index<0>) {}
  Outcome(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Outcome(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}
  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(state_); }
  const T& value() const { return std::get<0>(state_); }
  T& operator*() { return value(); }
  T* operator->() { return &value(); }
  const T& operator*() const { return value(); }
  const T* operator->() const { return &value(); }
  const Failure& failure() const { return std::get<1>(state_); }

 private:
  std::variant<T, Failure> state_;
};

}  // namespace mvd::desktop::worker
