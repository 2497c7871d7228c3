#pragma once
// The limits and switches of one run, built by every caller and lent to the run. The
// defaults are the limits of every kind of run (scheduled, local, explored, trial); callers
// set only the switches that differ.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace mvd::journey {

struct RunOptions {
  std::optional<std::string> stop_after_step;
  std::chrono::nanoseconds max_timeout{std::chrono::seconds(60)};
  std::chrono::nanoseconds max_wait{std::chrono::seconds(10)};
  std::uint64_t max_output = 65536;
  std::uint64_t max_evidence = 2097152;
  std::uint32_t max_actions = 512;
  std::uint64_t skipped_since_last = 0;
  bool full_evidence = false;
};

}  // namespace mvd::journey
