/*
 * Tests two trial-run helpers: keep_last_screenshot, which trims a RunResult's evidence, and
 * trial_run_options. Each case builds evidence items and per-step index lists, trims them, then
 * compares the items as "kind@step" strings together with the renumbered step lists.
 */
#include <gtest/gtest.h>

#include "explore/trial.h"

namespace mvd::explore {
namespace {

using journey::EvidenceKind;

// Items as "kind@step", steps as their evidence lists.
struct Case {
  std::string name;
  std::vector<std::pair<EvidenceKind, std::uint64_t>> items;
  std::vector<std::vector<std::uint64_t>> steps;
  std::vector<std::string> want_items;
  std::vector<std::vector<std::uint64_t>> want_steps;
};

// All snapshots are kept, and of the screenshots only the last one. Step indexes are renumbered to
// the new positions. In "mixed", the items S0,N0,S1,N1 lose S0, so N0 becomes 0, S1 becomes 1 and
// N1 becomes 2, and the steps {0,1} and {2,3} become {0} and {1,2}.
TEST(TrialEvidence, KeepsSnapshotsAndTheLastScreenshot) {
  const auto S = EvidenceKind::screenshot;
  const auto N = EvidenceKind::snapshot;
  const Case cases[] = {
      {"nothing", {}, {{}}, {}, {{}}},
      {"snapshots only", {{N, 0}, {N, 1}}, {{0}, {1}}, {"snapshot@0", "snapshot@1"}, {{0}, {1}}},
      {"screenshots only", {{S, 0}, {S, 1}, {S, 2}}, {{0}, {1}, {2}}, {"screenshot@2"}, {{}, {}, {0}}},
      {"mixed", {{S, 0}, {N, 0}, {S, 1}, {N, 1}}, {{0, 1}, {2, 3}}, {"snapshot@0", "screenshot@1", "snapshot@1"},
       {{0}, {1, 2}}},
  };
  for (const auto& c : cases) {
    journey::RunResult result;
    for (const auto& [kind, step] : c.items) {
      journey::EvidenceItem item;
      item.kind = kind;
      item.step = step;
      result.evidence.push_back(item);
    }
    for (const auto& indexes : c.steps) {
      journey::StepResult step;
      step.evidence = indexes;
      result.steps.push_back(step);
    }
    keep_last_screenshot(result);
    std::vector<std::string> items;
    for (const auto& item : result.evidence)
      items.push_back(std::string(journey::to_string(item.kind)) + "@" + std::to_string(item.step));
    std::vector<std::vector<std::uint64_t>> steps;
    for (const auto& step : result.steps) steps.push_back(step.evidence);
    EXPECT_EQ(items, c.want_items) << c.name;
    EXPECT_EQ(steps, c.want_steps) << c.name;
  }
}

// Trial options ask for full evidence, a timeout cap, an evidence size cap and no skipped runs.
// The exact values are pinned.
TEST(TrialEvidence, OptionsCaptureEverything) {
  const auto options = trial_run_options();
  EXPECT_TRUE(options.full_evidence);
  EXPECT_EQ(options.max_timeout, std::chrono::seconds(60));
  EXPECT_EQ(options.max_evidence, 2'097'152u);
  EXPECT_EQ(options.skipped_since_last, 0u);
}

}  // namespace
}  // namespace mvd::explore
