// `journey run` with a desktop journey: the command starts a desktop worker (here the
// test worker on a simulated desktop, or the program itself) and the result folder holds
// the run's evidence.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>

#include "support/scratch_dir.h"
#include "base/async/runtime.h"
#include "base/json.h"
#include "e2e/run_program.h"
#include "e2e/sim_worker.h"
#include "local/run.h"

namespace mvd::testing {
namespace {

std::string file_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

constexpr const char* kJourney = R"(apiVersion = "v1"
kind = "Journey"

[metadata]
name = "diary"
owner = "qa"

[spec]
interval = "5m"
timeout = "60s"
selector = {}
desktop = { app = "Notes" }
script = '''
app.step('Write');
app.fill({ automationId: 'body' }, 'Dear diary');
app.click({ role: 'checkbox', name: 'Word wrap' });
app.step('Save');
app.click({ role: 'button', name: 'Save' });
app.assert(app.readText({ automationId: 'body' }) === 'Dear diary', 'the text is on the screen');
app.click({ ocr: 'save now' });
'''
)";

TEST(LocalDesktopRun, ADesktopJourneyPassesWithItsEvidence) {
  ScratchDir dir;
  const auto journey = dir.write("diary.toml", kJourney);
  const auto out = dir.path() / "results";
  local::JourneyRunArgs args;
  args.file = journey;
  args.out = out;
  desktop::DesktopWorkerSetup worker;
  worker.program =
      sim_worker_program(dir.path(), std::filesystem::path(MVD_SOURCE_DIR) / "tests/support/desktop/notes.json");
  base::Runtime rt(2);
  std::ostringstream printed, errors;
  EXPECT_EQ(local::run_local_journey(args, rt.executor(), local::load_journey_spec, printed, errors, worker), 0)
      << printed.str() << errors.str();
  const auto summary = std::regex_replace(printed.str(), std::regex(R"(\d+ ms)"), "N ms");
  EXPECT_TRUE(summary.starts_with("diary: passed in N ms (desktop, Notes, timeout 60s)\n")) << printed.str();
  EXPECT_TRUE(std::regex_search(summary, std::regex("\n  01 Write +N ms  passed\n  02 Save +N ms  passed\n")))
      << printed.str();

  auto result = base::Json::parse(file_text(out / "result.json"));
  EXPECT_EQ(result["result"], "passed");
  ASSERT_EQ(result["steps"].size(), 2u);
  std::set<std::string> parts, files;
  for (const auto& item : result["evidence"]) parts.insert(item["part"].get<std::string>());
  for (const auto& entry : std::filesystem::directory_iterator(out)) files.insert(entry.path().filename().string());
  files.erase("result.json");
  EXPECT_EQ(files, parts);
  std::size_t pngs = 0;
  for (const auto& part : parts)
    if (part.ends_with(".png")) {
      ++pngs;
      EXPECT_TRUE(file_text(out / part).starts_with("\x89PNG")) << part;
    }
  EXPECT_GE(pngs, 2u);
  for (const auto& step : result["steps"]) EXPECT_GE(step["evidence"].size(), 2u) << step;
}

// The program starts itself as the worker: on a machine whose desktop cannot be driven,
// the worker it started ends before it greets, and the command fails with the engine's
// status.
TEST(LocalDesktopRun, TheProgramIsItsOwnWorker) {
  ScratchDir dir;
  const auto journey = dir.write("diary.toml", kJourney);
  auto run = run_program({"journey", "run", journey.string()}, {{"DISPLAY", ""}, {"ProgramData", dir.path().string()}});
  EXPECT_EQ(run.status, 2) << run.out << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "error: desktop: desktop worker: the worker has stopped\n");
}

}  // namespace
}  // namespace mvd::testing
