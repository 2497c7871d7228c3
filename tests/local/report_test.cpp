/*
 * Tests the last step of a local run. The summary header is printed; when a folder is given, the
 * run output is written there and the folder is named. The process status is chosen from the run's
 * outcome and the write. report_journey and result_of build the minimal journey and result the
 * report reads.
 */
#include "local/report.h"

#include <gtest/gtest.h>

#include <sstream>

#include "support/scratch_dir.h"

namespace mvd::local {
namespace {

using namespace std::chrono_literals;
using journey::RunOutcome;

journey::RunnableJourney report_journey() {
  journey::RunnableJourney j;
  j.name = "checkout";
  j.timeout = 45s;
  j.target = journey::BrowserTarget{"https://shop.test/", {}, std::nullopt};
  return j;
}

journey::RunResult result_of(RunOutcome outcome) {
  journey::RunResult r;
  r.journey = "checkout";
  r.duration_ms = 10;
  r.result = outcome;
  r.evidence = {journey::EvidenceItem{"01-open.png", 0, journey::EvidenceKind::screenshot, "image/png", "png"}};
  return r;
}

// Browser targets get a fixed engine label; desktop targets get "desktop, " followed by the app
// name.
TEST(LocalReport, EngineLabels) {
  auto desktop = report_journey();
  desktop.target = journey::DesktopTarget{"Notepad++"};
  EXPECT_EQ(local_engine_label(report_journey()), "Chromium");
  EXPECT_EQ(local_engine_label(desktop), "desktop, Notepad++");
}

// Status is 0 for passed, 1 for failed and 2 for error. A folder that cannot be written turns any
// outcome into 2. The write error goes to the error stream as "writing <folder>: <cause>".
TEST(LocalReport, StatusFollowsTheRunUnlessTheFolderFails) {
  testing::ScratchDir dir;
  auto blocker = dir.write("blocker", "x");
  struct Case {
    RunOutcome outcome;
    bool folder;
    bool folder_fails;
    int want;
  };
  const Case cases[] = {
      {RunOutcome::passed, false, false, 0}, {RunOutcome::failed, false, false, 1},
      {RunOutcome::error, false, false, 2},  {RunOutcome::passed, true, false, 0},
      {RunOutcome::failed, true, false, 1},  {RunOutcome::passed, true, true, 2},
      {RunOutcome::failed, true, true, 2},
  };
  for (const auto& c : cases) {
    std::ostringstream out, err;
    std::optional<std::filesystem::path> folder;
    // A path under the regular file blocker can never be created, which makes the write fail.
    if (c.folder) folder = c.folder_fails ? blocker / "out" : dir.path() / "out";
    EXPECT_EQ(report_local_run(result_of(c.outcome), report_journey(), folder, out, err), c.want);
    std::string header = "checkout: " + std::string(journey::to_string(c.outcome)) + " in 10 ms (Chromium, timeout 45s)\n";
    if (!c.folder) {
      EXPECT_EQ(out.str(), header);
      EXPECT_EQ(err.str(), "");
    } else if (!c.folder_fails) {
      // After a successful write, an "evidence:" line with the folder path follows the summary.
      EXPECT_EQ(out.str(), header + "evidence: " + folder->string() + "\n");
      EXPECT_EQ(err.str(), "");
      EXPECT_TRUE(std::filesystem::exists(*folder / "result.json"));
    } else {
      EXPECT_EQ(out.str(), header);  // the summary still shows the run's own result
      EXPECT_EQ(err.str(), "writing " + folder->string() + ": Not a directory (os error 20)\n");
    }
  }
}

}  // namespace
}  // namespace mvd::local
