#pragma once
// The failure of one script operation, and the value-or-failure that surface operations
// answer with.

#include <string>
#include <utility>

#include "base/result.h"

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

// What a surface operation answers: its value, or the StepError that ends the step.
template <class T>
using StepOutcome = base::Result<T, StepError>;

}  // namespace mvd::journey
