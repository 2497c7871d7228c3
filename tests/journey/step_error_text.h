#pragma once
// A step error as the journey tests compare it: "fail: …", "error: …" or "aborted: aborted".

#include <string>

#include "journey/model/step_error.h"

namespace mvd::journey::testing {

inline std::string step_error_text(const StepError& error) {
  const char* kind = error.kind == StepError::Kind::Fail ? "fail" : error.kind == StepError::Kind::Error ? "error" : "aborted";
  return std::string(kind) + ": " + error.message();
}

}  // namespace mvd::journey::testing
