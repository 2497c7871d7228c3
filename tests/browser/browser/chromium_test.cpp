// Against the real browser: launch, version, commands, target sessions and events,
// close, and nothing left behind.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <errno.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "base/async/blocking_pool.h"
#include "base/async/deadline.h"
#include "base/file.h"
#include "base/process/child.h"
#include "browser/chromium.h"
#include "platform/service_account.h"
#include "support/chromium_path.h"

namespace mvd::browser {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::Awaitable;
using base::Json;

const std::string kChromium = mvd::test::test_chromium();

ChromiumOptions real_options() {
  ChromiumOptions options;
  options.chromium = kChromium;
  options.no_sandbox = ::geteuid() == 0;  // the browser refuses to run as root with its sandbox
  return options;
}

// Processes whose command line names the profile directory: the browser and its helpers.
std::vector<pid_t> processes_using(const std::string& profile) {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    auto name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process may end while it is read: its files then read as empty.
    const std::string text = base::read_file(entry.path() / "cmdline").value_or(std::string());
    const std::string stat_text = base::read_file(entry.path() / "stat").value_or(std::string());
    auto close = stat_text.rfind(')');
    bool zombie = close != std::string::npos && close + 2 < stat_text.size() && stat_text[close + 2] == 'Z';
    if (!zombie && text.find(profile) != std::string::npos) found.push_back(std::stoi(name));
  }
  return found;
}

// The browser's temporary folder lies beside its profile, named after the profile's UUID.
std::string temp_dir_of(const std::string& profile) {
  auto path = fs::path(profile);
  auto name = path.filename().string();
  return (path.parent_path() / ("marovindale-tmp-" + name.substr(name.size() - 12))).string();
}

// Blocks until the process has ended, however long that takes: the test's own time limit
// is the only bound. A process that is already gone needs no wait.
void wait_until_ended(pid_t pid) {
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) return;
  pollfd ended{pidfd, POLLIN, 0};
  while (::poll(&ended, 1, -1) < 0 && errno == EINTR) {
  }
  ::close(pidfd);
}

// Once the browser has been closed or dropped (its process reaped): waits for the folder
// removal it handed to the runtime's blocking pool and for every process still naming the
// profile to end, then says whether anything stayed behind. Events, not a time bound: a
// busy machine makes it slower, never wrong.
bool nothing_left(base::Runtime& rt, const std::string& profile) {
  base::BlockingPool::of(rt.executor()).wait_idle();
  for (auto pids = processes_using(profile); !pids.empty(); pids = processes_using(profile))
    for (pid_t pid : pids) wait_until_ended(pid);
  return !fs::exists(profile) && !fs::exists(temp_dir_of(profile));
}

uid_t owner_of(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Uid:", 0) == 0) return static_cast<uid_t>(std::stoul(line.substr(4)));
  }
  return static_cast<uid_t>(-1);
}

TEST(RealChromium, LaunchesAnswersAndClosesCleanly) {
  base::Runtime rt(2);
  auto browser = rt.block_on(Chromium::launch(real_options()));
  ASSERT_TRUE(browser) << browser.error().message;
  EXPECT_FALSE(browser->version().empty());
  EXPECT_NE(browser->version().find('.'), std::string::npos) << browser->version();

  auto targets = rt.block_on(browser->connection().call("Target.getTargets", Json::object()));
  ASSERT_TRUE(targets) << targets.error().message;
  EXPECT_TRUE((*targets)["targetInfos"].is_array());
  auto unknown = rt.block_on(browser->connection().call("No.such", Json::object()));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message.rfind("No.such: ", 0), 0u) << unknown.error().message;

  auto profile = browser->profile_dir();
  EXPECT_TRUE(fs::is_directory(profile));
  EXPECT_TRUE(fs::is_directory(temp_dir_of(profile)));
  EXPECT_FALSE(processes_using(profile).empty());
  // The profile starts with predictive connections off, and the browser keeps that.
  auto preferences = base::read_file(fs::path(profile) / "Default" / "Preferences");
  ASSERT_TRUE(preferences) << preferences.error().message;
  auto parsed = Json::parse(*preferences, nullptr, false);
  ASSERT_TRUE(parsed.is_object() && parsed.contains("net") && parsed["net"].is_object()) << *preferences;
  EXPECT_EQ(parsed["net"].value("network_prediction_options", 0), 2) << *preferences;
  rt.block_on(Chromium::close(std::move(*browser)));
  EXPECT_TRUE(nothing_left(rt, profile)) << "the profile or the temporary folder stayed behind";
}

TEST(RealChromium, RoutesTheEventsOfATargetSession) {
  base::Runtime rt(2);
  auto browser = rt.block_on(Chromium::launch(real_options()));
  ASSERT_TRUE(browser) << browser.error().message;
  auto outcome = rt.block_on([&]() -> Awaitable<std::string> {
    const auto& cdp = browser->connection();
    auto context = co_await cdp.call("Target.createBrowserContext", Json::object());
    if (!context) co_return "context: " + context.error().message;
    Json create = {{"url", "about:blank"}, {"browserContextId", (*context)["browserContextId"]}};
    auto target = co_await cdp.call("Target.createTarget", std::move(create));
    if (!target) co_return "target: " + target.error().message;
    Json attach = {{"targetId", (*target)["targetId"]}, {"flatten", true}};
    auto attached = co_await cdp.call("Target.attachToTarget", std::move(attach));
    if (!attached) co_return "attach: " + attached.error().message;
    auto session = (*attached)["sessionId"].get<std::string>();
    auto [events_tx, events] = base::make_channel<CdpEvent>(co_await base::asio::this_coro::executor);
    cdp.subscribe(session, std::move(events_tx));
    auto enabled = co_await cdp.call("Runtime.enable", Json::object(), session);
    if (!enabled) co_return "enable: " + enabled.error().message;
    std::string seen;
    while (auto event = co_await base::with_timeout(events.recv(), 10s)) {
      if (!*event) break;
      if ((*event)->method == "Runtime.executionContextCreated" && (*event)->session_id == session) {
        seen = "context created";
        break;
      }
    }
    Json expression = {{"expression", "6 * 7"}, {"returnByValue", true}};
    auto value = co_await cdp.call("Runtime.evaluate", std::move(expression), session);
    if (!value) co_return "evaluate: " + value.error().message;
    cdp.unsubscribe(session);
    Json close_target = {{"targetId", (*target)["targetId"]}};
    co_await cdp.call("Target.closeTarget", std::move(close_target));
    co_return seen + ", " + (*value)["result"]["value"].dump();
  }());
  EXPECT_EQ(outcome, "context created, 42");
  auto profile = browser->profile_dir();
  rt.block_on(Chromium::close(std::move(*browser)));
  EXPECT_TRUE(nothing_left(rt, profile));
}

TEST(RealChromium, DroppingTheBrowserEndsItWithoutClosing) {
  base::Runtime rt(2);
  std::string profile;
  {
    auto browser = rt.block_on(Chromium::launch(real_options()));
    ASSERT_TRUE(browser) << browser.error().message;
    profile = browser->profile_dir();
  }
  EXPECT_TRUE(nothing_left(rt, profile));
}

TEST(RealChromium, RunsUnderTheServiceAccountWhenAskedTo) {
  if (!platform::running_as_system()) GTEST_SKIP() << "needs root to switch accounts";
  base::Runtime rt(2);
  auto options = real_options();
  options.no_sandbox = false;
  options.as_local_service = true;
  auto browser = rt.block_on(Chromium::launch(options));
  ASSERT_TRUE(browser) << browser.error().message;
  auto account = platform::lookup_account("nobody");
  ASSERT_TRUE(account);
  EXPECT_EQ(owner_of(browser->pid()), account->uid);
  auto profile = browser->profile_dir();
  EXPECT_EQ(fs::path(profile).parent_path(), fs::path(platform::service_temp_dir()));
  struct stat info;
  ASSERT_EQ(::stat(profile.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, account->uid);
  auto version = rt.block_on(browser->connection().call("Browser.getVersion", Json::object()));
  EXPECT_TRUE(version);
  rt.block_on(Chromium::close(std::move(*browser)));
  EXPECT_TRUE(nothing_left(rt, profile));
}

// The TCP sockets the process listens on (its own descriptors looked up in the tables).
std::vector<std::string> listening_sockets(pid_t pid) {
  std::set<std::string> inodes;
  std::error_code error;
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    auto target = fs::read_symlink(fd.path(), error).string();
    if (target.rfind("socket:[", 0) == 0) inodes.insert(target.substr(8, target.size() - 9));
  }
  std::vector<std::string> listening;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
      if (state == "0A" && inodes.count(inode)) listening.push_back(local);
    }
  }
  return listening;
}

// As root, and asked for nothing: the browser is still not root, and nobody else on the
// machine can reach it: no DevTools port, no DevToolsActivePort file, a profile folder
// that another account cannot even list.
TEST(RealChromium, AsRootTheBrowserIsTheServiceAccountsAndNobodyElseCanReachIt) {
  if (!platform::running_as_system()) GTEST_SKIP() << "needs root";
  base::Runtime rt(2);
  ChromiumOptions options;
  options.chromium = kChromium;
  auto browser = rt.block_on(Chromium::launch(options));
  ASSERT_TRUE(browser) << browser.error().message;
  const auto profile = browser->profile_dir();
  EXPECT_NE(owner_of(browser->pid()), 0u);
  for (pid_t pid : processes_using(profile)) {
    EXPECT_NE(owner_of(pid), 0u) << pid;
    EXPECT_EQ(listening_sockets(pid), std::vector<std::string>{}) << pid;
  }
  EXPECT_FALSE(fs::exists(fs::path(profile) / "DevToolsActivePort"));
  // Another unprivileged account, neither root nor the browser's.
  base::ChildOptions other;
  other.program = "/bin/ls";
  other.args = {profile};
  other.uid = 65533;
  other.gid = 65533;
  auto listed = base::Child::spawn(other);
  ASSERT_TRUE(listed) << listed.error().message;
  const int status = listed->wait_blocking();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << "another account listed the profile";
  rt.block_on(Chromium::close(std::move(*browser)));
  EXPECT_TRUE(nothing_left(rt, profile));
}

}  // namespace
}  // namespace mvd::browser
