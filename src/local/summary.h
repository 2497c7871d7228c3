#pragma once
// The readable summary of a local run that `journey run` prints on standard output.

#include <chrono>
#include <string>
#include <string_view>

#include "journey/model/run_result.h"

namespace mvd::local {

// The summary line, one line per step, the message line and the output block:
//   "{journey}: {result} in {ms} ms ({engine}, timeout {s}s)"
//   "  {nn} {name:<32} {ms:>7} ms  {result}[ (line {})][: {error}]"
// `timeout` is the journey's own time-out, printed in whole seconds.
std::string format_run_summary(const journey::RunResult& result, std::string_view engine_label,
                               std::chrono::nanoseconds timeout);

// A step's result as a person reads it: "not run" where the record says "not_run".
std::string_view step_result_word(journey::Outcome outcome);

// The text without the Unicode white space at its end.
std::string_view trim_white_space_end(std::string_view text);

}  // namespace mvd::local
