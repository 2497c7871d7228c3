// The browser folders of ended runners are removed at the next start; those of running
// runners, and folders that are not the runner's, stay.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "base/async/blocking_pool.h"
#include "base/process/child.h"
#include "browser/chromium.h"
#include "browser/leftovers.h"
#include "platform/process_stamp.h"
#include "platform/service_account.h"
#include "support/scratch_dir.h"

namespace mvd::browser {
namespace {

namespace fs = std::filesystem;

// A process standing in for a runner: it runs until killed.
base::Child stand_in_runner() {
  base::ChildOptions options;
  options.program = "sleep";
  options.args = {"1000"};
  auto child = base::Child::spawn(options);
  EXPECT_TRUE(child) << child.error().message;
  return std::move(*child);
}

// Ends the stand-in as SIGKILL ends a runner: nothing of its own clean-up runs.
void kill_runner(base::Child& runner) {
  runner.kill();
  runner.wait_blocking();
}

fs::path make_dir(const fs::path& base, const std::string& name) {
  auto path = base / name;
  fs::create_directories(path / "Default");
  std::ofstream(path / "Default" / "Preferences") << "{}";
  return path;
}

void write_stamp(const fs::path& dir, const std::string& text) { std::ofstream(dir / kOwnerStampName) << text; }

TEST(BrowserLeftovers, OnlyTheFoldersOfEndedRunnersGo) {
  mvd::testing::ShortTempDir root;
  const fs::path base = root.path();
  auto live = stand_in_runner();
  auto killed = stand_in_runner();
  const auto killed_pid = killed.pid();
  const auto killed_start = platform::process_start_stamp(killed_pid);
  ASSERT_TRUE(killed_start);

  struct Case {
    const char* name;
    bool removed;
  };
  const Case cases[] = {
      {"marovindale-chromium-00000000-0000-7000-8000-000000000001", true},   // killed runner's profile
      {"marovindale-tmp-000000000001", true},                                // and its temporary folder
      {"marovindale-chromium-00000000-0000-7000-8000-000000000002", false},  // a running runner's
      {"marovindale-tmp-000000000002", false},
      {"marovindale-chromium-00000000-0000-7000-8000-000000000003", false},  // this process's own
      {"marovindale-chromium-00000000-0000-7000-8000-000000000004", true},   // number reused by another process
      {"marovindale-chromium-00000000-0000-7000-8000-000000000005", false},  // no stamp yet: being made
      {"marovindale-chromium-00000000-0000-7000-8000-000000000006", false},  // a stamp that is not one
      {"marovindale-chromium-00000000-0000-7000-8000-000000000007", false},  // the stamp is a link
      {"someone-elses-folder", false},                                       // not a browser folder
  };
  std::map<std::string, fs::path> dirs;
  for (const auto& c : cases) dirs[c.name] = make_dir(base, c.name);
  ASSERT_TRUE(stamp_browser_dir(dirs[cases[0].name].string(), killed_pid));
  ASSERT_TRUE(stamp_browser_dir(dirs[cases[1].name].string(), killed_pid));
  ASSERT_TRUE(stamp_browser_dir(dirs[cases[2].name].string(), live.pid()));
  ASSERT_TRUE(stamp_browser_dir(dirs[cases[3].name].string(), live.pid()));
  ASSERT_TRUE(stamp_browser_dir(dirs[cases[4].name].string()));
  write_stamp(dirs[cases[5].name], std::to_string(live.pid()) + " " +
                                       std::to_string(*platform::process_start_stamp(live.pid()) + 1) + "\n");
  write_stamp(dirs[cases[7].name], "the runner\n");
  std::ofstream(base / "stamp-elsewhere") << std::to_string(killed_pid) + " " + std::to_string(*killed_start) + "\n";
  fs::create_symlink(base / "stamp-elsewhere", dirs[cases[8].name] / kOwnerStampName);
  write_stamp(dirs[cases[9].name], std::to_string(killed_pid) + " " + std::to_string(*killed_start) + "\n");

  // A stamp is refused once its process is gone.
  kill_runner(killed);
  EXPECT_FALSE(stamp_browser_dir(make_dir(base, "marovindale-tmp-000000000009").string(), killed_pid));

  // Folders of another account are not this runner's to judge.
  EXPECT_TRUE(sweep_abandoned_browser_dirs(base.string(), ::geteuid() + 1).empty());
  for (const auto& c : cases) EXPECT_TRUE(fs::exists(dirs[c.name])) << c.name;

  const auto removed = sweep_abandoned_browser_dirs(base.string(), ::geteuid());
  for (const auto& c : cases) {
    EXPECT_EQ(!fs::exists(dirs[c.name]), c.removed) << c.name;
  }
  EXPECT_EQ(removed.size(), 3u);
  EXPECT_TRUE(fs::exists(base / "stamp-elsewhere")) << "a link is never followed";
}

// A launch sweeps the folder it puts its own folders in, and stamps those as in use.
TEST(BrowserLeftovers, TheFirstLaunchSweepsItsFolder) {
  mvd::testing::ShortTempDir root;
  const fs::path base = root.path();
  const auto old_tmpdir = std::getenv("TMPDIR") ? std::optional<std::string>(std::getenv("TMPDIR")) : std::nullopt;
  ::setenv("TMPDIR", root.path().c_str(), 1);
  ::setenv("MAROVINDALE_SERVICE_TMPDIR", root.path().c_str(), 1);

  auto live = stand_in_runner();
  auto killed = stand_in_runner();
  const auto killed_profile = make_dir(base, "marovindale-chromium-00000000-0000-7000-8000-00000000000a");
  const auto killed_temp = make_dir(base, "marovindale-tmp-00000000000a");
  const auto live_profile = make_dir(base, "marovindale-chromium-00000000-0000-7000-8000-00000000000b");
  for (const auto& dir : {killed_profile, killed_temp}) ASSERT_TRUE(stamp_browser_dir(dir.string(), killed.pid()));
  ASSERT_TRUE(stamp_browser_dir(live_profile.string(), live.pid()));
  kill_runner(killed);
  // A runner with full rights gives its browser folders to the browser's account.
  if (platform::running_as_system()) {
    auto account = platform::lookup_account(platform::service_account_name());
    ASSERT_TRUE(account) << account.error().message;
    for (const auto& dir : {killed_profile, killed_temp, live_profile}) ASSERT_TRUE(platform::give_to_account(dir, *account));
  }

  {
    base::Runtime rt{2};
    ChromiumOptions options;
    options.chromium = MVD_FAKE_CHROMIUM;
    auto browser = rt.block_on(Chromium::launch(options));
    ASSERT_TRUE(browser) << browser.error().message;
    base::BlockingPool::of(rt.executor()).wait_idle();
    EXPECT_FALSE(fs::exists(killed_profile));
    EXPECT_FALSE(fs::exists(killed_temp));
    EXPECT_TRUE(fs::exists(live_profile));
    // The browser's own folders carry this runner's stamp, so no other runner removes them.
    EXPECT_TRUE(fs::exists(fs::path(browser->profile_dir()) / kOwnerStampName));
    EXPECT_TRUE(fs::exists(fs::path(browser->profile_dir())));
    rt.block_on(Chromium::close(std::move(*browser)));
    base::BlockingPool::of(rt.executor()).wait_idle();
  }
  ::unsetenv("TMPDIR");
  ::unsetenv("MAROVINDALE_SERVICE_TMPDIR");
  if (old_tmpdir) ::setenv("TMPDIR", old_tmpdir->c_str(), 1);
}

}  // namespace
}  // namespace mvd::browser
