/*
 * Turns a finished run into what the person sees and into the exit status: the summary comes
 * first, then the optional result folder, and a failure to write that folder overrides the run's
 * status.
 */
#include "local/report.h"

#include "local/output.h"
#include "local/summary.h"

namespace mvd::local {

int local_exit_status(journey::RunOutcome outcome) {
  switch (outcome) {
    case journey::RunOutcome::passed: return 0;
    case journey::RunOutcome::failed: return 1;
    case journey::RunOutcome::error: return 2;
  }
  // Reached only for a value outside the three outcomes, which is then reported as an error.
  return 2;
}

std::string local_engine_label(const journey::RunnableJourney& journey) {
  if (const auto* desktop = std::get_if<journey::DesktopTarget>(&journey.target)) return "desktop, " + desktop->app;
  return "Chromium";
}

int report_local_run(const journey::RunResult& result, const journey::RunnableJourney& journey,
                     const std::optional<std::filesystem::path>& folder, std::ostream& out, std::ostream& err) {
  out << format_run_summary(result, local_engine_label(journey), journey.timeout);
  // Flushed before the folder is written so the summary is out even when writing fails or takes
  // long.
  out.flush();
  int status = local_exit_status(result.result);
  if (!folder) return status;
  auto written = write_run_output(*folder, result);
  if (!written) {
    // A result that could not be kept is not a success, whatever the run gave.
    err << "writing " << folder->string() << ": " << written.error().message << "\n";
    err.flush();
    return kLocalOutputFailed;
  }
  out << "evidence: " << folder->string() << "\n";
  out.flush();
  return status;
}

}  // namespace mvd::local
