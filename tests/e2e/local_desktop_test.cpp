// `journey run` with a desktop journey: the program starts its own desktop worker, here
// on a simulated desktop, and the result folder holds the run's evidence.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <set>

#include "support/scratch_dir.h"
#include "base/json.h"
#include "e2e/run_program.h"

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
  const std::string scenario = std::string(MVD_SOURCE_DIR) + "/tests/support/desktop/notes.json";
  auto run = run_program({"journey", "run", "--out", out.string(), journey.string()},
                         {{"MAROVINDALE_DESKTOP_SCENARIO", scenario}, {"ProgramData", dir.path().string()}});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  const auto summary = std::regex_replace(run.out, std::regex(R"(\d+ ms)"), "N ms");
  EXPECT_TRUE(summary.starts_with("diary: passed in N ms (desktop, Notes, timeout 60s)\n")) << run.out;
  EXPECT_TRUE(std::regex_search(summary, std::regex("\n  01 Write +N ms  passed\n  02 Save +N ms  passed\n")))
      << run.out;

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

}  // namespace
}  // namespace mvd::testing
