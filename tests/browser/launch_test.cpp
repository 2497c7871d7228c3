// Launch and close against a stand-in browser that speaks DevTools over its pipe and
// reports what it was given.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <thread>

#include "base/async/blocking_pool.h"
#include "browser/chromium.h"
#include "platform/service_account.h"
#include "support/scratch_dir.h"

namespace mvd::browser {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Gives the test a temporary folder of its own (as TMPDIR, and as the service account's,
// so that browsers other tests start meanwhile never land there) and checks that the
// browser's folders are gone once their removal has finished.
class FakeBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(root_.path().empty());
    old_tmpdir_ = std::getenv("TMPDIR") ? std::optional<std::string>(std::getenv("TMPDIR")) : std::nullopt;
    ::setenv("TMPDIR", root_.path().c_str(), 1);
    ::setenv("MAROVINDALE_SERVICE_TMPDIR", root_.path().c_str(), 1);
    options_.chromium = MVD_FAKE_CHROMIUM;
  }
  void TearDown() override {
    ::unsetenv("TMPDIR");
    ::unsetenv("MAROVINDALE_SERVICE_TMPDIR");
    // TMPDIR is unset first and restored only if it was set before, so a TMPDIR that was missing
    // stays missing.
    if (old_tmpdir_) ::setenv("TMPDIR", old_tmpdir_->c_str(), 1);
    // Browsers dropped by the test are still being removed.
    base::BlockingPool::of(rt_.executor()).wait_idle();
  }
  // Replaces every extra browser argument with the one mode flag.
  void mode(const char* m) { options_.chromium_args = {std::string("--fake-mode=") + m}; }
  // The profile and temporary folders of the launch, once removal has run.
  bool left_behind() {
    // Queued removals are waited for first, since the folders of a closed or failed launch are
    // removed on the blocking pool.
    base::BlockingPool::of(rt_.executor()).wait_idle();
    for (const auto& entry : fs::directory_iterator(base_dir())) {
      auto name = entry.path().filename().string();
      // Only folders that appeared during this fixture's launches count, so other entries in the
      // root do not fail the test.
      if (name.starts_with("marovindale-") && launched_.count(entry.path().string())) return true;
    }
    return false;
  }
  std::string base_dir() const { return root_.path().string(); }
  base::Result<Chromium> launch(LaunchLimits limits = {}) {
    // The listings before and after the launch are compared to learn which folders it made, even
    // when it fails.
    auto before = listing();
    auto browser = rt_.block_on(Chromium::launch(options_, limits));
    for (auto& name : listing()) {
      if (!before.count(name)) launched_.insert(name);
    }
    return browser;
  }
  std::set<std::string> listing() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(base_dir())) {
      if (entry.path().filename().string().starts_with("marovindale-")) names.insert(entry.path().string());
    }
    return names;
  }

  base::Runtime rt_{2};
  mvd::testing::ShortTempDir root_;
  std::optional<std::string> old_tmpdir_;
  ChromiumOptions options_;
  // Full paths of the folders made by launches in this test, as found by launch.
  std::set<std::string> launched_;
};

TEST_F(FakeBrowser, LaunchesWithTheExactArgumentsAndAPrivateProfile) {
  ::setenv("MAROVINDALE_SECRET_PASSWORD", "not for the browser", 1);
  options_.no_sandbox = true;
  options_.chromium_args = {"--lang=de"};
  auto browser = launch();
  ::unsetenv("MAROVINDALE_SECRET_PASSWORD");
  ASSERT_TRUE(browser) << browser.error().message;
  EXPECT_EQ(browser->version(), "126.0.6478.126");
  auto report = rt_.block_on(browser->connection().call("Fake.report", base::Json::object()));
  ASSERT_TRUE(report) << report.error().message;

  auto profile = browser->profile_dir();
  EXPECT_EQ(fs::path(profile).parent_path(), base_dir());
  auto name = fs::path(profile).filename().string();
  EXPECT_EQ(name.rfind("marovindale-chromium-", 0), 0u);
  // The name is the prefix followed by a 36-character UUID text.
  EXPECT_EQ(name.size(), std::string("marovindale-chromium-").size() + 36);
  // 21 is the prefix's length and 14 is the place of the version digit within the UUID text.
  EXPECT_EQ(name[21 + 14], '7');  // a version 7 UUID

  auto args = (*report)["args"].get<std::vector<std::string>>();
  ASSERT_EQ(args.size(), 28u);
  EXPECT_EQ(args[0], "--remote-debugging-pipe");
  EXPECT_EQ(args[1], "--user-data-dir=" + profile);
  // The last four are the headless flag, the no_sandbox flag, the extra argument and the start
  // page, in that order.
  EXPECT_EQ(std::vector<std::string>(args.end() - 4, args.end()),
            (std::vector<std::string>{"--headless", "--no-sandbox", "--lang=de", "about:blank"}));
  // The pipe and the standard streams, nothing else of the runner's.
  EXPECT_EQ((*report)["fds"], base::Json::parse("[0,1,2,3,4]"));

  const auto& env = (*report)["env"];
  // HOME is pointed at the profile, not at the runner's home.
  EXPECT_EQ(env["HOME"], profile);
  EXPECT_FALSE(env.contains("MAROVINDALE_SECRET_PASSWORD")) << env.dump();
  const std::string temp = env["TMPDIR"];
  EXPECT_EQ(fs::path(temp).parent_path(), base_dir());
  // The temporary folder ends with the last 12 characters of the profile's UUID, which ties the
  // two folders of one launch together.
  EXPECT_EQ(fs::path(temp).filename().string(), "marovindale-tmp-" + name.substr(name.size() - 12));

  // Both folders are the browser's alone; as root the browser is not root.
  const uid_t browser_uid = (*report)["uid"];
  if (platform::running_as_system()) {
    EXPECT_NE(browser_uid, 0u);
  }
  for (const auto& dir : {profile, temp}) {
    struct stat info {};
    ASSERT_EQ(::stat(dir.c_str(), &info), 0) << dir;
    // All permission bits, setuid, setgid and sticky included, must be exactly owner read, write
    // and execute.
    EXPECT_EQ(info.st_mode & 07777, 0700u) << dir;
    EXPECT_EQ(info.st_uid, browser_uid) << dir;
  }

  pid_t pid = browser->pid();
  rt_.block_on(Chromium::close(std::move(*browser)));
  // kill with signal 0 only checks whether the pid exists; -1 means it is gone, so close waited
  // for the process to end and be reaped.
  EXPECT_EQ(::kill(pid, 0), -1) << "the browser was ended and reaped";
  EXPECT_FALSE(left_behind());
}

// The two profiles differ even though both launches run back to back in the same base folder.
TEST_F(FakeBrowser, TwoLaunchesNeverShareAProfile) {
  auto a = launch();
  auto b = launch();
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->profile_dir(), b->profile_dir());
}

TEST_F(FakeBrowser, ALongTemporaryFolderIsNotUsedForTheBrowser) {
  if (platform::running_as_system()) GTEST_SKIP() << "the service account uses the system folder anyway";
  // A folder name of kMaxBrowserBaseLength characters under the root makes the base too long, so
  // the profile must land in the service temporary folder instead.
  auto deep = root_.path() / std::string(kMaxBrowserBaseLength, 'd');
  fs::create_directories(deep);
  ::setenv("TMPDIR", deep.c_str(), 1);
  auto browser = rt_.block_on(Chromium::launch(options_));
  ASSERT_TRUE(browser) << browser.error().message;
  EXPECT_EQ(fs::path(browser->profile_dir()).parent_path(), platform::service_temp_dir());
}

TEST_F(FakeBrowser, FailedLaunchesSayWhyAndLeaveNothingBehind) {
  struct Case {
    const char* mode;
    std::optional<std::string> chromium;
    std::string want;
  };
  std::string last_twenty;
  for (int i = 6; i <= 25; ++i) last_twenty += (i > 6 ? "\nline " : "line ") + std::to_string(i);
  // /dev/null exists but cannot be run, which gives the system's error text; silent-exit shows
  // that the message ends with the colon and space when nothing was printed.
  const Case cases[] = {
      {"answer", "/no/such/chromium",
       "chromium not found (set MAROVINDALE_CHROMIUM or the chromium path in the config)"},
      {"answer", "/dev/null", "starting /dev/null: Permission denied (os error 13)"},
      {"chatty-exit", MVD_FAKE_CHROMIUM, "chromium exited before listening: " + last_twenty},
      {"silent-exit", MVD_FAKE_CHROMIUM, "chromium exited before listening: "},
  };
  for (const auto& c : cases) {
    // The cases share one fixture, so mode and chromium are set again each round and left_behind
    // looks at every launch so far.
    mode(c.mode);
    options_.chromium = c.chromium;
    auto browser = launch();
    ASSERT_FALSE(browser) << c.mode;
    EXPECT_EQ(browser.error().message, c.want);
    EXPECT_FALSE(left_behind()) << c.mode;
  }
}

// The account the browser is handed to comes from the options or the machine's setting;
// one with full rights is refused before anything is made.
TEST_F(FakeBrowser, TheBrowsersAccountNeverHasFullRights) {
  // option is the service_account setting and configured the MAROVINDALE_SERVICE_ACCOUNT variable;
  // nullptr leaves the variable unset.
  struct Case {
    std::optional<std::string> option;
    const char* configured;
    std::string want;
  };
  const std::string starting = std::string("starting ") + MVD_FAKE_CHROMIUM + ": ";
  // The last case shows the option winning over the variable: nobody is configured, yet the
  // unknown account from the options is reported.
  const Case cases[] = {
      {"root", nullptr, starting + "the account root has full rights"},
      {std::nullopt, "root", starting + "the account root has full rights"},
      {std::nullopt, "no-such-account-here", starting + "unknown account no-such-account-here"},
      {"no-such-account-here", "nobody", starting + "unknown account no-such-account-here"},
  };
  // Handing the browser to a service account is turned on for every case.
  options_.as_local_service = true;
  for (const auto& c : cases) {
    options_.service_account = c.option;
    if (c.configured) ::setenv("MAROVINDALE_SERVICE_ACCOUNT", c.configured, 1);
    auto browser = launch();
    ::unsetenv("MAROVINDALE_SERVICE_ACCOUNT");
    ASSERT_FALSE(browser) << c.want;
    EXPECT_EQ(browser.error().message, c.want);
    EXPECT_FALSE(left_behind()) << c.want;
  }
}

TEST_F(FakeBrowser, ABrowserThatNeverAnswersIsGivenUpAndEnded) {
  mode("mute");
  LaunchLimits limits;
  // One second keeps the mute case short, and the expected message repeats the limit as 1s.
  limits.first_answer = 1s;
  auto browser = launch(limits);
  ASSERT_FALSE(browser);
  EXPECT_EQ(browser.error().message, "chromium did not start within 1s");
  EXPECT_FALSE(left_behind());
}

TEST_F(FakeBrowser, ClosingAfterTheBrowserEndedStillEndsEverything) {
  auto browser = launch();
  ASSERT_TRUE(browser) << browser.error().message;
  pid_t pid = browser->pid();
  ::kill(pid, SIGKILL);
  while (!browser->connection().is_closed()) std::this_thread::sleep_for(5ms);
  rt_.block_on(Chromium::close(std::move(*browser)));
  EXPECT_EQ(::kill(pid, 0), -1) << "the browser was killed and reaped";
  EXPECT_FALSE(left_behind());
}

}  // namespace
}  // namespace mvd::browser
