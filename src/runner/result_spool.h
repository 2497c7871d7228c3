#pragma once
// results.json in the state directory: the results the listener has not acknowledged yet
// and the count of results given up, so that neither is lost when the process ends. It is
// written through the private-file writer whenever the queue changes, and read back
// once at start.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "journey/model/run_result.h"

namespace mvd::runner {

inline constexpr const char* kResultSpoolFileName = "results.json";

struct SpooledResults {
  std::uint64_t dropped = 0;
  std::vector<journey::RunResult> results;  // oldest first, evidence data included
};

std::string render_spool(const SpooledResults& spool);
base::Result<SpooledResults> decode_spool(std::string_view text);

// Nothing when the file does not exist.
base::Result<std::optional<SpooledResults>> load_spool(const std::filesystem::path& state_dir);
base::Result<void> save_spool(const std::filesystem::path& state_dir, const SpooledResults& spool);

}  // namespace mvd::runner
