#pragma once
// `journey run` as a journey author uses it: real journey files, a real Chromium and a
// site served on 127.0.0.1. The fixture writes journey files and runs the program.

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <set>

#include "base/json.h"
#include "e2e/run_program.h"
#include "support/chromium_path.h"
#include "support/folder_site.h"
#include "support/scratch_dir.h"

namespace mvd::testing {

inline std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Durations change from run to run (waited times included); the rest of a summary does not.
inline std::string without_durations(std::string text) {
  text = std::regex_replace(text, std::regex(R"(in \d+ ms \()"), "in N ms (");
  text = std::regex_replace(text, std::regex(R"(within \d+(\.\d+)?s)"), "within Ts");
  return std::regex_replace(text, std::regex(R"( +\d+ ms  )"), " N ms  ");
}

class LocalRun : public ::testing::Test {
 protected:
  test::FolderSite site{std::filesystem::path(MVD_SOURCE_DIR) / "examples" / "site"};
  ScratchDir dir;

  // A browser journey document around the script.
  std::filesystem::path journey(const std::string& file, const std::string& script, const std::string& extra = "",
                                const std::string& timeout = "20s") const {
    return dir.write(file, "apiVersion = \"v1\"\nkind = \"Journey\"\n\n[metadata]\nname = \"shop\"\nowner = \"qa\"\n\n"
                           "[spec]\ninterval = \"5m\"\ntimeout = \"" + timeout +
                               "\"\nselector = { matchLabels = { site = \"shop\" } }\n"
                               "browser = { startUrl = \"" + site.url("/") + "\" }\n" + extra +
                               "script = '''\n" + script + "'''\n");
  }

  // The example journey, pointed at the test's own site.
  std::filesystem::path example_journey() const {
    auto text = read_file(std::filesystem::path(MVD_SOURCE_DIR) / "examples" / "journeys" / "newsletter-signup.toml");
    auto at = text.find("http://127.0.0.1:8000/");
    text.replace(at, std::string("http://127.0.0.1:8000/").size(), site.url("/"));
    return dir.write("newsletter-signup.toml", text);
  }

  // The program's own temporary folder, where the browser keeps its profile. Chromium's
  // socket paths must stay short, so it lies directly in the system's folder; the test
  // removes it.
  mvd::testing::ShortTempDir temp_;
  void SetUp() override { ASSERT_FALSE(temp_.path().empty()); }
  const std::filesystem::path& temp() const { return temp_.path(); }

  ProgramRun journey_run(std::vector<std::string> args, std::map<std::string, std::string> env = {}) const {
    args.insert(args.begin(), {"journey", "run"});
    // Chromium's sandbox does not start as root.
    if (::geteuid() == 0) args.insert(args.begin() + 2, "--no-sandbox");
    env.emplace("TMPDIR", temp().string());
    env.emplace("MAROVINDALE_CHROMIUM", mvd::test::test_chromium());
    auto run = run_program(args, env);
    EXPECT_TRUE(std::filesystem::is_empty(temp())) << "the browser's folders outlive the program";
    return run;
  }
};

}  // namespace mvd::testing
