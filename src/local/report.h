#pragma once
// What `journey run` does once its run has ended: the summary, the result folder and
// the exit status.

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "journey/model/run_result.h"
#include "journey/model/runnable.h"

namespace mvd::local {

// Exit statuses of `journey run` besides those of a finished run.
inline constexpr int kLocalEngineFailed = 2;
inline constexpr int kLocalOutputFailed = 2;
inline constexpr int kLocalLoadFailed = 3;

// 0 passed, 1 failed, 2 error.
int local_exit_status(journey::RunOutcome outcome);

// "Chromium" for a browser journey, "desktop, {app}" for a desktop journey.
std::string local_engine_label(const journey::RunnableJourney& journey);

// Prints the summary on `out`; with a folder, writes the result there and prints
// "evidence: {folder}" on `out`, or "writing {folder}: {error}" on `err`. Returns the exit
// status: the run's, or 2 when the folder could not be written, whatever the run gave.
int report_local_run(const journey::RunResult& result, const journey::RunnableJourney& journey,
                     const std::optional<std::filesystem::path>& folder, std::ostream& out, std::ostream& err);

}  // namespace mvd::local
