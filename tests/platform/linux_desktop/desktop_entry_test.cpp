/*
 * Tests the Linux desktop-entry helpers: split_exec turns an Exec line into arguments or refuses
 * it, read_desktop_entry keeps the keys of the [Desktop Entry] group, join_command_line quotes
 * arguments back into one line, and XdgApps gathers shortcuts from the XDG data folders. The
 * XdgAppsFolders fixture points XDG_DATA_HOME, XDG_DATA_DIRS and PATH at a scratch folder and
 * restores them afterwards, so the lookup sees only the files a test writes.
 */
#include "platform/linux/desktop/desktop_entry.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/linux/desktop/xdg_apps.h"
#include "support/scratch_dir.h"

namespace mvd::platform::linux_desktop {
namespace {

// Brackets each argument, so an empty one still shows as [], and a refusal reads "refused",
// letting each case be one string comparison.
std::string describe(const std::optional<std::vector<std::string>>& args) {
  if (!args) return "refused";
  std::string out;
  for (const auto& a : *args) out += "[" + a + "]";
  return out;
}

TEST(DesktopEntry, SplitsExecLines) {
  struct Case {
    std::string_view exec;
    std::string_view want;
  };
  // Field codes %f, %U, %i, %c and %k are dropped and %% becomes one %. A line left empty once
  // codes go, an unknown code such as %z, an unclosed quote or text glued to a closing quote is
  // refused; inside quotes a backslash escapes ", $, ` and \.
  constexpr Case kCases[] = {
      {"fixture-notes %U", "[fixture-notes]"},
      {"/usr/bin/app --new-window %f", "[/usr/bin/app][--new-window]"},
      {R"("/opt/My App/run" "a b" c)", "[/opt/My App/run][a b][c]"},
      {R"(sh -c "echo \"\$HOME\" \\ \`x\`")", R"([sh][-c][echo "$HOME" \ `x`])"},
      {"app 100%% %i %c %k", "[app][100%]"},
      {"app --file=%f", "[app][--file=]"},
      {"  app   two  ", "[app][two]"},
      {R"("unclosed)", "refused"},
      {R"("a"b)", "refused"},
      {"app %z", "refused"},
      {"%U", "refused"},
      {"", "refused"},
  };
  for (const auto& c : kCases) EXPECT_EQ(describe(split_exec(c.exec)), c.want) << c.exec;
}

TEST(DesktopEntry, ReadsTheDesktopEntryGroupOnly) {
  const auto keys = read_desktop_entry(
      "# comment\n[Other]\nName=Wrong\n[Desktop Entry]\nName = Fixture\\sNotes \nName[de]=Notizen\n"
      "Exec=a\\\\b\\tc\nName=Second\n[Desktop Action new]\nExec=other\n");
  EXPECT_EQ(keys.at("Name"), "Fixture Notes");
  EXPECT_EQ(keys.at("Name[de]"), "Notizen");
  EXPECT_EQ(keys.at("Exec"), "a\\b\tc");
  EXPECT_EQ(keys.size(), 3u);
}

TEST(DesktopEntry, JoinsArgumentsForTheWindowsSplitter) {
  struct Case {
    std::vector<std::string> args;
    std::string_view want;
  };
  const Case cases[] = {
      {{"a", "b"}, "a b"},
      {{"a b"}, R"("a b")"},
      {{""}, R"("")"},
      {{R"(say "hi")"}, R"("say \"hi\"")"},
      {{R"(C:\dir\ x\)"}, R"("C:\dir\ x\\")"},
      {{R"(no\space)"}, R"(no\space)"},
  };
  for (const auto& c : cases) EXPECT_EQ(join_command_line(c.args), c.want);
}

class XdgAppsFolders : public ::testing::Test {
 protected:
  // Each variable's prior value, or its absence, is saved before it is overwritten so that
  // TearDown can restore or unset it; tool_ gets owner exec rights so it counts as a program on
  // PATH.
  void SetUp() override {
    for (const char* name : {"XDG_DATA_HOME", "XDG_DATA_DIRS", "PATH"})
      saved_.emplace_back(name, std::getenv(name) ? std::optional<std::string>(std::getenv(name)) : std::nullopt);
    ::setenv("XDG_DATA_HOME", (dir_.path() / "home").c_str(), 1);
    ::setenv("XDG_DATA_DIRS", ((dir_.path() / "sys1").string() + ":" + (dir_.path() / "sys2").string()).c_str(), 1);
    ::setenv("PATH", (dir_.path() / "bin").c_str(), 1);
    tool_ = dir_.write("bin/tool", "#!/bin/sh\n");
    std::filesystem::permissions(tool_, std::filesystem::perms::owner_all);
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_)
      value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
  }
  testing::ScratchDir dir_;
  std::filesystem::path tool_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(XdgAppsFolders, ReadsEntriesInPrecedenceOrder) {
  const auto entry = [](std::string body) { return "[Desktop Entry]\nType=Application\n" + body; };
  dir_.write("home/applications/tool.desktop", entry("Name=Tool (mine)\nExec=tool --mine %F\nPath=/tmp\n"));
  dir_.write("sys1/applications/tool.desktop", entry("Name=Tool (system)\nExec=tool\n"));
  dir_.write("sys1/applications/gone.desktop", entry("Name=Gone\nExec=tool\n"));
  dir_.write("home/applications/gone.desktop", entry("Name=Gone\nExec=tool\nHidden=true\n"));
  dir_.write("sys1/applications/quiet.desktop", entry("Name=Quiet\nExec=tool\nNoDisplay=true\n"));
  dir_.write("sys1/applications/missing.desktop", entry("Name=Missing\nExec=not-installed\n"));
  dir_.write("sys1/applications/link.desktop", "[Desktop Entry]\nType=Link\nName=Link\nURL=x\n");
  dir_.write("sys1/applications/vendor/deep.desktop", entry("Name=Deep\nExec=\"" + tool_.string() + "\" \"a b\"\n"));
  dir_.write("sys2/applications/vendor-deep.desktop", entry("Name=Shadowed\nExec=tool\n"));
  dir_.write("sys2/applications/notes.txt", "not an entry");

  XdgApps apps;
  std::vector<std::string> found;
  for (const auto& s : apps.shortcuts())
    found.push_back(s.title + " | " + s.target + " | " + s.args + " | " + s.workdir);
  std::sort(found.begin(), found.end());
  // Only two shortcuts survive. The home tool entry replaces sys1's, and a Hidden home entry hides
  // gone.desktop. NoDisplay, a missing program, a Link entry and a non-.desktop file are skipped.
  // vendor/deep.desktop takes the id vendor-deep and shadows the sys2 file. Exec's program is
  // resolved through PATH, field codes are dropped and the remaining arguments are rejoined.
  const std::vector<std::string> want = {
      "Deep | " + tool_.string() + " | \"a b\" | ",
      "Tool (mine) | " + tool_.string() + " | --mine | /tmp",
  };
  EXPECT_EQ(found, want);
  // Only the full path to the executable passes: the relative bin/tool, the folder and a file
  // without execute permission are refused.
  EXPECT_TRUE(apps.is_program(tool_.string()));
  EXPECT_FALSE(apps.is_program("bin/tool"));
  EXPECT_FALSE(apps.is_program((dir_.path() / "bin").string()));
  dir_.write("bin/plain", "text");
  EXPECT_FALSE(apps.is_program((dir_.path() / "bin/plain").string()));
}

}  // namespace
}  // namespace mvd::platform::linux_desktop
