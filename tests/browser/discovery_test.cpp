/*
 * Checks the order in which the browser executable is looked for, by handing find_chromium a fake
 * probe whose environment variables, files and directories are fixed per case. A configured path
 * decides alone: it is returned even when it is a directory, and when it is missing nothing else
 * is tried. Without one, MAROVINDALE_CHROMIUM and then CHROME_PATH are tried, each skipped when
 * empty or missing. Then come the install locations, which only need to exist. Last come the PATH
 * directories in order, and within each directory the names in order, where only files match.
 */
#include "browser/discovery.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace mvd::browser {
namespace {

// exists counts both files and directories, while is_file counts files only, so the cases can tell
// the two checks apart.
struct FakeProbe final : DiscoveryProbe {
  std::map<std::string, std::string> vars;
  std::set<std::string> files, dirs;
  // An unset variable is nullopt, unlike one set to the empty string, which the empty-variable
  // case relies on.
  std::optional<std::string> env(const std::string& name) const override {
    auto found = vars.find(name);
    if (found == vars.end()) return std::nullopt;
    return found->second;
  }
  bool exists(const std::string& path) const override { return files.count(path) || dirs.count(path); }
  bool is_file(const std::string& path) const override { return files.count(path) > 0; }
};

// configured is the path from the options; want is nullopt when nothing should be found.
struct Case {
  const char* name;
  std::optional<std::string> configured;
  std::map<std::string, std::string> vars;
  std::set<std::string> files;
  std::set<std::string> dirs;
  std::optional<std::string> want;
};

TEST(FindChromium, FollowsItsOrderAndRules) {
  // With PATH "/a:/b/", "/b/chromium-browser" is still found, so a trailing slash does not break
  // the joined path, and "/a/chromium" being a directory shows that PATH entries must be files.
  const Case cases[] = {
      {"configured path wins", "/opt/b/chrome", {{"MAROVINDALE_CHROMIUM", "/x/c"}}, {"/opt/b/chrome", "/x/c"}, {}, "/opt/b/chrome"},
      {"a missing configured path is never replaced",
       "/missing", {{"MAROVINDALE_CHROMIUM", "/x/c"}}, {"/x/c", "/usr/lib/chromium/chromium"}, {}, std::nullopt},
      {"a configured directory is returned as it is", "/opt/dir", {}, {}, {"/opt/dir"}, "/opt/dir"},
      {"the variable before the install locations",
       std::nullopt, {{"MAROVINDALE_CHROMIUM", "/x/c"}}, {"/x/c", "/usr/lib/chromium/chromium"}, {}, "/x/c"},
      {"a variable naming a missing file is skipped",
       std::nullopt, {{"MAROVINDALE_CHROMIUM", "/gone"}, {"CHROME_PATH", "/y/chrome"}}, {"/y/chrome"}, {}, "/y/chrome"},
      {"an empty variable is skipped",
       std::nullopt, {{"MAROVINDALE_CHROMIUM", ""}, {"CHROME_PATH", "/y/chrome"}}, {"/y/chrome", ""}, {}, "/y/chrome"},
      {"install locations in order",
       std::nullopt, {}, {"/usr/lib/chromium/chromium", "/usr/bin/chromium"}, {}, "/usr/lib/chromium/chromium"},
      {"the second install location", std::nullopt, {}, {"/usr/bin/chromium"}, {}, "/usr/bin/chromium"},
      {"install locations only need to exist", std::nullopt, {}, {}, {"/usr/bin/chromium"}, "/usr/bin/chromium"},
      {"install locations before PATH",
       std::nullopt, {{"PATH", "/p"}}, {"/p/chromium", "/usr/bin/chromium"}, {}, "/usr/bin/chromium"},
      {"PATH directories in order, names in order within one",
       std::nullopt, {{"PATH", "/a:/b"}}, {"/a/google-chrome", "/b/chromium"}, {}, "/a/google-chrome"},
      {"a directory holding several names gives the first name",
       std::nullopt, {{"PATH", "/a"}}, {"/a/google-chrome", "/a/chromium-browser", "/a/chromium"}, {}, "/a/chromium"},
      {"a directory named like the browser on PATH does not match",
       std::nullopt, {{"PATH", "/a:/b/"}}, {"/b/chromium-browser"}, {"/a/chromium"}, "/b/chromium-browser"},
      {"empty PATH entries are skipped", std::nullopt, {{"PATH", "::/c"}}, {"/c/chromium"}, {}, "/c/chromium"},
      {"nothing anywhere", std::nullopt, {{"PATH", "/a:/b"}}, {}, {}, std::nullopt},
      {"no PATH at all", std::nullopt, {}, {}, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    FakeProbe probe;
    probe.vars = c.vars;
    probe.files = c.files;
    probe.dirs = c.dirs;
    // Each case builds a fresh probe, so no file or variable carries over between cases; the name
    // labels any mismatch.
    EXPECT_EQ(find_chromium(c.configured, probe), c.want) << c.name;
  }
}

}  // namespace
}  // namespace mvd::browser
