// `journey run` with files that do not load: every message on its own line, status 3.

#include "e2e/local_fixture.h"

namespace mvd::testing {
namespace {

// Each case must end with status 3 and print nothing on standard output; the load errors go to
// standard error as one "path: message" line each.
TEST_F(LocalRun, FilesThatDoNotLoadEndWithStatusThree) {
  const std::string head = "apiVersion = \"v1\"\nkind = \"Journey\"\n[metadata]\nname = \"shop\"\nowner = \"qa\"\n[spec]\n";
  struct Case {
    std::string file;
    std::string text;
    std::vector<std::string> messages;
  };
  // In bad.toml the fields appear as name, timeout, startUrl, but the expected messages run name,
  // startUrl, timeout. The exact comparison below fixes the program's own order, and all three
  // errors must be reported, not just the first.
  const Case cases[] = {
      {"bad.toml",
       "apiVersion = \"v1\"\nkind = \"Journey\"\n[metadata]\nname = \"Bad Name\"\nowner = \"qa\"\n[spec]\n"
       "interval = \"5m\"\ntimeout = \"61s\"\nselector = {}\nbrowser = { startUrl = \"ftp://x\" }\nscript = \"\"\n",
       {"invalid Journey name \"Bad Name\" (metadata.name)", "startUrl must be an http(s) URL (spec.browser.startUrl)",
        "timeout is at most 60s (spec.timeout)"}},
      {"syntax.toml", head + "interval = \n", {}},
      {"notes.txt", head, {"invalid spec path \"journeys/notes.txt\""}},
      {"layer.toml",
       "apiVersion = \"v1\"\nkind = \"Layer\"\n[metadata]\nname = \"db\"\nowner = \"qa\"\n[spec]\nagentKind = \"telegraf\"\nprecedence = 1\nselector = {}\n", {}},
      {"script.toml",
       head + "interval = \"5m\"\ntimeout = \"20s\"\nselector = {}\nbrowser = { startUrl = \"http://x/\" }\n"
              "script = '''\nfetch(\"/x\");\nsetTimeout(f, 1);\n'''\n",
       {"spec.script line 1: fetch is not available in journey scripts",
        "spec.script line 2: setTimeout is not available in journey scripts"}},
  };
  for (const auto& c : cases) {
    auto file = dir.write(c.file, c.text);
    auto run = journey_run({file.string()});
    EXPECT_EQ(run.status, 3) << c.file;
    EXPECT_EQ(run.out, "") << c.file;
    // Cases with no messages only have their path prefix checked here. syntax.toml and layer.toml
    // get their full messages checked after the loop.
    if (c.messages.empty()) {
      EXPECT_TRUE(run.err.starts_with(file.string() + ": ")) << run.err;
      continue;
    }
    std::string want;
    for (const auto& m : c.messages) want += file.string() + ": " + m + "\n";
    EXPECT_EQ(run.err, want) << c.file;
  }
  // Both files were written in the loop and are run again here for their exact messages; the
  // broken interval line follows head's six lines.
  auto syntax = journey_run({(dir.path() / "syntax.toml").string()});
  EXPECT_TRUE(syntax.err.starts_with((dir.path() / "syntax.toml").string() + ": line 7: ")) << syntax.err;
  auto layer = journey_run({(dir.path() / "layer.toml").string()});
  EXPECT_EQ(layer.err, (dir.path() / "layer.toml").string() + ": a Layer must live under layers/\n");

  // A file that was never written also counts as not loading and gives status 3, with the
  // operating system's message after the path.
  auto missing = journey_run({(dir.path() / "missing.toml").string()});
  EXPECT_EQ(missing.status, 3);
  EXPECT_EQ(missing.err, (dir.path() / "missing.toml").string() + ": No such file or directory (os error 2)\n");
}

// This build's own desktop worker ends at once: a desktop journey loads, then its engine
// fails.
TEST_F(LocalRun, DesktopJourneysNeedTheDesktopWorker) {
  // The desktop table stands where browser journeys have their browser table, so the file loads.
  auto file = dir.write("notes.toml",
                        "apiVersion = \"v1\"\nkind = \"Journey\"\n[metadata]\nname = \"notes\"\nowner = \"qa\"\n[spec]\n"
                        "interval = \"5m\"\ntimeout = \"20s\"\nselector = {}\ndesktop = { app = \"Notepad++\" }\n"
                        "script = '''\napp.step(\"Type\");\n'''\n");
  auto run = journey_run({file.string()});
  // The status is 2, not 3, because the file loaded and the failure came from the engine; nothing
  // reaches standard output.
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "error: desktop: desktop worker: the worker has stopped\n");
}

}  // namespace
}  // namespace mvd::testing
