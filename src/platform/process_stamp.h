#pragma once
// Telling a running process apart from a later one given the same number: a process is
// named by its number together with the moment it started.

#include <sys/types.h>

#include <cstdint>
#include <optional>

namespace mvd::platform {

// When the running process `pid` started, in the system's own units; none when no such
// process runs (or this process is not allowed to see it).
std::optional<std::uint64_t> process_start_stamp(pid_t pid);

}  // namespace mvd::platform
