/*
 * Runs a desktop journey locally through run_local_journey on a fake desktop worker chosen by
 * scenario, and checks the exit status and what is written to out and err. LocalDesktopRun writes
 * kJourney into a scratch file, points the worker setup at the fake program, and runs on a
 * two-thread runtime. A normal run fails at the script's last step, giving status 1 and a one-line
 * summary. A worker on a mismatched protocol ends with status 2 and one error line.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "base/async/runtime.h"
#include "local/run.h"
#include "support/fake_desktop_worker.h"
#include "support/scratch_dir.h"

namespace mvd::local {
namespace {

// The final press of an unknown key makes the journey fail after its earlier steps succeed.
constexpr const char* kJourney =
    "apiVersion = \"v1\"\nkind = \"Journey\"\n[metadata]\nname = \"notes\"\nowner = \"qa\"\n[spec]\n"
    "interval = \"5m\"\ntimeout = \"20s\"\nselector = {}\ndesktop = { app = \"Notepad\" }\n"
    "script = '''\n"
    "app.step('Type');\n"
    "app.fill({ role: 'edit' }, 'hello');\n"
    "app.assert(app.readText({ role: 'edit' }) === 'hello', 'the text was typed');\n"
    "app.step('Save');\n"
    "app.press('bogus');\n"
    "'''\n";

struct LocalDesktopRun {
  testing::ScratchDir dir;
  base::Runtime rt{2};
  std::ostringstream out, err;

  int run(const std::string& scenario) {
    JourneyRunArgs args;
    args.file = dir.write("notes.toml", kJourney);
    desktop::DesktopWorkerSetup setup;
    setup.program = mvd::testing::fake_worker(scenario);
    return run_local_journey(args, rt.executor(), load_journey_spec, out, err, setup);
  }
};

TEST(LocalDesktopRun, RunsOnTheWorkerAndReportsItsOutcome) {
  LocalDesktopRun r;
  EXPECT_EQ(r.run("normal"), 1);
  EXPECT_EQ(r.err.str(), "");
  const auto summary = r.out.str();
  EXPECT_TRUE(summary.starts_with("notes: failed in ")) << summary;
  EXPECT_NE(summary.find(" ms (desktop, Notepad, timeout 20s)\n"), std::string::npos) << summary;
  // The failing step's own message appears in the summary.
  EXPECT_NE(summary.find("press: unknown key bogus"), std::string::npos) << summary;
}

TEST(LocalDesktopRun, AWorkerThatCannotBeSetUpEndsWithStatusTwo) {
  LocalDesktopRun r;
  EXPECT_EQ(r.run("protocol2"), 2);
  EXPECT_EQ(r.out.str(), "");
  EXPECT_EQ(r.err.str(), "error: desktop: desktop worker: the worker speaks protocol 2, this binary 1\n");
}

}  // namespace
}  // namespace mvd::local
