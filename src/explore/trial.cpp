/*
 * Runs a trial journey with full evidence and redacts its secrets. It then trims the evidence to
 * every snapshot plus the last screenshot, renumbering the steps' references to match.
 */
#include "explore/trial.h"

#include <map>

namespace mvd::explore {

journey::RunOptions trial_run_options() {
  journey::RunOptions options;
  options.full_evidence = true;
  return options;
}

void keep_last_screenshot(journey::RunResult& result) {
  auto& items = result.evidence;
  std::optional<std::size_t> last;
  // Scans from the end for the last screenshot; with none, the evidence is left untouched.
  for (std::size_t i = items.size(); i-- > 0;) {
    if (items[i].kind == journey::EvidenceKind::screenshot) {
      last = i;
      break;
    }
  }
  if (!last) return;
  // Example: snapshot, screenshot, snapshot, screenshot keeps old 0, 2 and 3 as 0, 1 and 2; a step
  // pointing at old 1 loses that reference.
  std::map<std::uint64_t, std::uint64_t> renumbered;
  std::vector<journey::EvidenceItem> kept;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].kind == journey::EvidenceKind::snapshot || i == *last) {
      renumbered.emplace(i, kept.size());
      kept.push_back(std::move(items[i]));
    }
  }
  items = std::move(kept);
  for (auto& step : result.steps) {
    std::vector<std::uint64_t> indexes;
    for (auto old : step.evidence) {
      auto found = renumbered.find(old);
      if (found != renumbered.end()) indexes.push_back(found->second);
    }
    step.evidence = std::move(indexes);
  }
}

base::Awaitable<journey::RunResult> run_trial(journey::RunEngine& engine, const journey::RunnableJourney& journey,
                                              base::TimeSource& time) {
  const auto options = trial_run_options();
  auto result = co_await journey::run_journey(engine, journey, options, time);
  result.redact(journey.secrets);
  keep_last_screenshot(result);
  co_return result;
}

}  // namespace mvd::explore
