/*
 * Tests writing a finished run to a folder. result_json_text renders the result as indented JSON,
 * with fields in a fixed order and a final line feed. write_run_output creates the folder, writes
 * each evidence item under its part name and writes result.json last. Repeated part names are
 * first made distinct by distinct_part_names, and result.json lists the renamed parts. A failure
 * stops the write with a message naming the file and its cause; links, pipes and folders found in
 * the way are refused, not written through.
 */
#include "local/output.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "support/scratch_dir.h"

namespace mvd::local {
namespace {

using journey::EvidenceItem;
using journey::EvidenceKind;
using journey::Outcome;
using journey::RunOutcome;
using journey::RunResult;
using journey::StepResult;

// Reads the whole file as bytes, so an embedded zero byte is kept. A file that cannot be opened
// reads as empty.
std::string read(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A failed run with steps that passed, failed and did not run, plus three evidence items. The
// first step points at items 0 and 1 and the second at item 2. The first screenshot holds a zero
// byte, to check that writes are binary.
RunResult sample_result() {
  RunResult r;
  r.run_id.bytes = {0x01, 0x93, 0xc1, 0x2a, 0x00, 0x00, 0x70, 0x00, 0x80, 0, 0, 0, 0, 0, 0, 0x01};
  r.journey = "newsletter-signup";
  r.script_hash = "ab";
  r.started_at = base::UtcTime(std::chrono::seconds(1796000000));
  r.duration_ms = 1234;
  r.result = RunOutcome::failed;
  r.message = "the \"Sign up\" button never appeared";
  r.steps = {StepResult{"Open", 0, 20, Outcome::passed, std::nullopt, std::nullopt, {0, 1}},
             StepResult{"Sign up", 20, 1000, Outcome::failed, "never appeared", 7, {2}},
             StepResult{"Later", 0, 0, Outcome::not_run, std::nullopt, std::nullopt, {}}};
  r.evidence = {EvidenceItem{"01-open.png", 0, EvidenceKind::screenshot, "image/png", std::string("\x89PNG\0a", 6)},
                EvidenceItem{"01-open.json", 0, EvidenceKind::snapshot, "application/json", "{}"},
                EvidenceItem{"02-sign-up.png", 1, EvidenceKind::screenshot, "image/png", "png-2"}};
  return r;
}

// The exact expected text: two-space indent, keys in declared order, and null for absent
// optionals. Revision, output and skipped_since_last, which the sample never sets, show their
// defaults. Evidence entries carry no bytes, and the text ends with a line feed.
constexpr std::string_view kResultJson = R"({
  "run_id": "0193c12a-0000-7000-8000-000000000001",
  "journey": "newsletter-signup",
  "revision": 0,
  "script_hash": "ab",
  "started_at": "2026-11-30T00:53:20Z",
  "duration_ms": 1234,
  "result": "failed",
  "message": "the \"Sign up\" button never appeared",
  "steps": [
    {
      "name": "Open",
      "offset_ms": 0,
      "duration_ms": 20,
      "result": "passed",
      "error": null,
      "line": null,
      "evidence": [
        0,
        1
      ]
    },
    {
      "name": "Sign up",
      "offset_ms": 20,
      "duration_ms": 1000,
      "result": "failed",
      "error": "never appeared",
      "line": 7,
      "evidence": [
        2
      ]
    },
    {
      "name": "Later",
      "offset_ms": 0,
      "duration_ms": 0,
      "result": "not_run",
      "error": null,
      "line": null,
      "evidence": []
    }
  ],
  "output": null,
  "skipped_since_last": 0,
  "evidence": [
    {
      "part": "01-open.png",
      "step": 0,
      "kind": "screenshot",
      "media_type": "image/png"
    },
    {
      "part": "01-open.json",
      "step": 0,
      "kind": "snapshot",
      "media_type": "application/json"
    },
    {
      "part": "02-sign-up.png",
      "step": 1,
      "kind": "screenshot",
      "media_type": "image/png"
    }
  ]
}
)";

TEST(LocalOutput, ResultJsonKeepsDeclaredOrderNullsAndFinalLineFeed) {
  EXPECT_EQ(result_json_text(sample_result()), kResultJson);
}

// Missing parent folders are created. The folder ends up holding exactly the three evidence files
// and result.json.
TEST(LocalOutput, WritesEvidenceAndResultIntoNewNestedFolder) {
  testing::ScratchDir dir;
  auto folder = dir.path() / "a" / "b" / "out";
  ASSERT_TRUE(write_run_output(folder, sample_result()));
  EXPECT_EQ(read(folder / "01-open.png"), std::string("\x89PNG\0a", 6));
  EXPECT_EQ(read(folder / "01-open.json"), "{}");
  EXPECT_EQ(read(folder / "02-sign-up.png"), "png-2");
  EXPECT_EQ(read(folder / "result.json"), kResultJson);
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++files;
  EXPECT_EQ(files, 4u);
}

// Files with other names are left alone. Same-named files are replaced whole, so the longer old
// screenshot leaves no tail behind the new bytes.
TEST(LocalOutput, SecondRunReplacesSameNamesAndLeavesOtherFiles) {
  testing::ScratchDir dir;
  auto folder = dir.path() / "out";
  dir.write("out/notes.txt", "mine");
  dir.write("out/01-open.png", "old bytes that are longer");
  dir.write("out/result.json", "old");
  auto result = sample_result();
  ASSERT_TRUE(write_run_output(folder, result));
  EXPECT_EQ(read(folder / "notes.txt"), "mine");
  EXPECT_EQ(read(folder / "01-open.png"), std::string("\x89PNG\0a", 6));
  EXPECT_EQ(read(folder / "result.json"), kResultJson);
}

// The first use of a name keeps it; repeats get -2, -3 before the extension, or at the end when
// there is none. A later item that already holds a generated name gets its own suffix on top, so
// 01-a-2.png becomes 01-a-2-2.png. Names that differ only in extension do not clash.
TEST(LocalOutput, RepeatedPartNamesDoNotOverwriteEachOther) {
  struct Case {
    std::vector<std::string> parts;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {{"01-a.png", "01-a.png"}, {"01-a.png", "01-a-2.png"}},
      {{"01-a.png", "01-a.png", "01-a.png"}, {"01-a.png", "01-a-2.png", "01-a-3.png"}},
      // A later item that already has the name a renamed one would take.
      {{"01-a.png", "01-a.png", "01-a-2.png"}, {"01-a.png", "01-a-2.png", "01-a-2-2.png"}},
      {{"x-1", "x-1"}, {"x-1", "x-1-2"}},
      {{"01-a.png", "01-a.json"}, {"01-a.png", "01-a.json"}},
  };
  for (const auto& c : cases) {
    std::vector<EvidenceItem> items;
    for (const auto& part : c.parts) items.push_back(EvidenceItem{part, 0, EvidenceKind::screenshot, "image/png", ""});
    EXPECT_EQ(distinct_part_names(items), c.want) << c.parts.size();
  }

  testing::ScratchDir dir;
  auto result = sample_result();
  // The third item now clashes with the first, so it is written as 01-open-2.png, and that is the
  // name result.json lists.
  result.evidence[2].part = "01-open.png";
  ASSERT_TRUE(write_run_output(dir.path(), result));
  EXPECT_EQ(read(dir.path() / "01-open.png"), std::string("\x89PNG\0a", 6));
  EXPECT_EQ(read(dir.path() / "01-open-2.png"), "png-2");
  auto json = read(dir.path() / "result.json");
  EXPECT_NE(json.find("\"part\": \"01-open-2.png\""), std::string::npos) << json;
}

TEST(LocalOutput, FailuresNameTheCause) {
  testing::ScratchDir dir;
  auto blocker = dir.write("file", "x");
  // Creating a folder under a regular file fails with the system's text for that case.
  auto under_file = write_run_output(blocker / "out", sample_result());
  ASSERT_FALSE(under_file);
  EXPECT_EQ(under_file.error().message, "Not a directory (os error 20)");

  // A folder where an evidence file should go: that item fails, result.json is not written.
  auto folder = dir.path() / "out";
  // Items are written in order before result.json. The first item therefore exists, while the
  // directory in the second item's place stops the run before result.json.
  std::filesystem::create_directories(folder / "02-sign-up.png");
  auto blocked = write_run_output(folder, sample_result());
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().message, "02-sign-up.png: Is a directory (os error 21)");
  EXPECT_TRUE(std::filesystem::exists(folder / "01-open.png"));
  EXPECT_FALSE(std::filesystem::exists(folder / "result.json"));
}

// A symbolic link at result.json is refused whether or not its target exists, and a named pipe is
// refused as not a regular file. The victim keeps its contents, and the dangling link's target is
// never created.
TEST(LocalOutput, LinksAndSpecialFilesPlantedInTheFolderAreNotWrittenThrough) {
  struct Case {
    const char* planted;
    std::string want;
  };
  const Case cases[] = {
      {"link to a file", "result.json: is a symbolic link, which is not followed"},
      {"link to nowhere", "result.json: is a symbolic link, which is not followed"},
      {"pipe", "result.json: is not a regular file"},
  };
  for (const auto& c : cases) {
    testing::ScratchDir dir;
    auto victim = dir.write("victim", "keep me");
    auto folder = dir.path() / "out";
    std::filesystem::create_directories(folder);
    const std::string planted = c.planted;
    if (planted == "link to a file") std::filesystem::create_symlink(victim, folder / "result.json");
    if (planted == "link to nowhere") std::filesystem::create_symlink(dir.path() / "made", folder / "result.json");
    // Makes a named pipe, with owner read and write, where result.json would go.
    if (planted == "pipe") ASSERT_EQ(::mkfifo((folder / "result.json").c_str(), 0600), 0);
    auto written = write_run_output(folder, sample_result());
    ASSERT_FALSE(written) << planted;
    EXPECT_EQ(written.error().message, c.want) << planted;
    EXPECT_EQ(read(victim), "keep me") << planted;
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "made")) << planted;
  }
}

}  // namespace
}  // namespace mvd::local
