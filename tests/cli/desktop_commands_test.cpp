/*
 * Runs the desktop apps and inspect commands against a fake worker picked by scenario name and
 * checks their exit status and the exact text on each stream. Each case builds a fresh Command,
 * which owns a two-thread runtime and the two string streams the commands write into, so no output
 * carries over between cases. Tables, JSON, worker failures and screenshot errors are covered.
 */
#include "cli/desktop_commands.h"

#include <gtest/gtest.h>

#include <sstream>

#include "base/async/runtime.h"
#include "support/fake_desktop_worker.h"
#include "support/scratch_dir.h"

namespace mvd::cli {
namespace {

struct Command {
  base::Runtime rt{2};
  std::ostringstream out, err;

  // Each call makes a new local worker setup from the named scenario, with its second field left
  // empty.
  static LocalWorkerSetup worker(const std::string& scenario) {
    return LocalWorkerSetup{mvd::testing::fake_worker(scenario), {}};
  }
  int apps(const std::string& scenario, bool json) {
    return desktop_apps_command(cli::DesktopAppsArgs{json}, rt.executor(), out, err, worker(scenario));
  }
  int inspect(const std::string& scenario, std::string app, std::optional<std::filesystem::path> shot = {}) {
    return desktop_inspect_command(cli::DesktopInspectArgs{std::move(app), std::move(shot)}, rt.executor(), out, err,
                                   worker(scenario));
  }
};

TEST(DesktopApps, TableColumns) {
  // NAME is as wide as its longest entry or header plus two spaces (calendar-app gives 14), while
  // KIND stays ten wide even for a longer kind, which only pushes its title right by two spaces.
  EXPECT_EQ(apps_table({}), "NAME  KIND      TITLE\n");
  EXPECT_EQ(apps_table({{"pad", "Pad", {}, "exe", "p"}, {"calendar-app", "Calendar", {}, "packaged", "C!A"}}),
            "NAME          KIND      TITLE\n"
            "pad           exe       Pad\n"
            "calendar-app  packaged  Calendar\n");
  EXPECT_EQ(apps_table({{"x", "X", {}, "something-long", "t"}}), "NAME  KIND      TITLE\nx     something-long  X\n");
}

TEST(DesktopApps, PrintsWhatTheWorkerLists) {
  Command table;
  EXPECT_EQ(table.apps("normal", false), 0);
  EXPECT_EQ(table.out.str(),
            "NAME                KIND      TITLE\n"
            "notepad             exe       Notepad\n"
            "visual-studio-code  exe       Visual Studio Code\n");
  EXPECT_EQ(table.err.str(), "");

  Command json;
  EXPECT_EQ(json.apps("normal", true), 0);
  EXPECT_TRUE(json.out.str().starts_with("[\n  {\n    \"name\": \"notepad\",\n    \"title\": \"Notepad\",\n"));
  EXPECT_TRUE(json.out.str().ends_with("\n]\n"));

  // An empty list prints as [] on one line, while a filled one is pretty-printed with two-space
  // indents.
  Command empty;
  EXPECT_EQ(empty.apps("no-apps", true), 0);
  EXPECT_EQ(empty.out.str(), "[]\n");
}

TEST(DesktopApps, FailuresEndWithStatusTwo) {
  struct Case {
    std::string scenario;
    std::string err;
  };
  // Each worker failure ends with status 2 and an empty standard output, and the error text names
  // the failure, quoting an answer of the wrong type.
  const Case cases[] = {
      {"exit", "error: desktop worker: the worker has stopped\n"},
      {"protocol2", "error: desktop worker: the worker speaks protocol 2, this binary 1\n"},
      {"echo", "error: desktop worker: unexpected answer: invalid type: string \"{\\\"id\\\":2,\\\"op\\\":\\\"apps\\\"}\", "
               "expected a sequence\n"},
  };
  for (const auto& c : cases) {
    Command command;
    EXPECT_EQ(command.apps(c.scenario, false), 2) << c.scenario;
    EXPECT_EQ(command.out.str(), "");
    EXPECT_EQ(command.err.str(), c.err);
  }
}

TEST(DesktopInspect, PrintsTheTreeAndTheWindowLine) {
  Command command;
  EXPECT_EQ(command.inspect("normal", "notepad"), 0);
  // The window line goes to the error stream, so standard output holds only the tree.
  EXPECT_EQ(command.err.str(), "Untitled - Notepad (notepad.exe, pid 4242)\n");
  EXPECT_NE(command.out.str().find("- edit \"Text Editor\""), std::string::npos) << command.out.str();
  EXPECT_NE(command.out.str().find("automationId=\"15\""), std::string::npos) << command.out.str();
}

TEST(DesktopInspect, ScreenshotAndItsFailures) {
  testing::ScratchDir dir;
  Command shot;
  const auto path = dir.path() / "shot.png";
  EXPECT_EQ(shot.inspect("normal", "notepad", path), 0);
  // The screenshot path and image size follow the window line on the error stream, and a file over
  // 8 bytes is more than a bare PNG signature.
  EXPECT_EQ(shot.err.str(), "Untitled - Notepad (notepad.exe, pid 4242)\nscreenshot: " + path.string() + " (1\u00d71)\n");
  EXPECT_TRUE(std::filesystem::file_size(path) > 8);

  Command missing_folder;
  // A missing parent folder fails with status 1, not 2, after the tree and window line are already
  // written.
  EXPECT_EQ(missing_folder.inspect("normal", "notepad", dir.path() / "no" / "shot.png"), 1);
  EXPECT_FALSE(missing_folder.out.str().empty()) << "the tree stays printed";
  EXPECT_EQ(missing_folder.err.str(),
            "Untitled - Notepad (notepad.exe, pid 4242)\nerror: No such file or directory (os error 2)\n");

  Command unknown;
  EXPECT_EQ(unknown.inspect("normal", "unknown"), 1);
  EXPECT_EQ(unknown.out.str(), "");
  EXPECT_EQ(unknown.err.str(), "error: no app \"unknown\" on this runner (marovindale-agent desktop apps lists them)\n");
}

}  // namespace
}  // namespace mvd::cli
