// Launch and close against a fake browser script, which reports its arguments and
// environment and points the runner at a scripted DevTools server.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "browser/chromium.h"
#include "support/websocket_server.h"

namespace mvd::browser {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kFake = std::string(MVD_SOURCE_DIR) + "/tests/browser/fake_chromium.sh";

std::optional<std::string> version_reply(const std::string& text) {
  auto command = base::Json::parse(text);
  base::Json result = base::Json::object();
  if (command["method"] == "Browser.getVersion") result = {{"product", "HeadlessChrome/126.0.6478.126"}};
  return base::Json{{"id", command["id"]}, {"result", result}}.dump();
}

std::vector<std::string> read_lines(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Gives the test a temporary folder of its own (as TMPDIR) and checks that the browser
// left nothing in it; the profile goes on a thread of its own, so its removal is awaited.
class FakeBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::path(MVD_BINARY_DIR) / ("launch-test-" + std::to_string(::getpid()));
    fs::create_directories(root_ / "tmp");
    old_tmpdir_ = std::getenv("TMPDIR") ? std::optional<std::string>(std::getenv("TMPDIR")) : std::nullopt;
    ::setenv("TMPDIR", (root_ / "tmp").c_str(), 1);
    ::setenv("FAKE_CHROMIUM_ARGS", (root_ / "args").c_str(), 1);
    ::setenv("FAKE_CHROMIUM_TMPDIR", (root_ / "tmpdir").c_str(), 1);
    options_.chromium = kFake;
  }
  void TearDown() override {
    EXPECT_TRUE(temp_left_empty()) << "a profile directory stayed behind";
    for (auto name : {"TMPDIR", "FAKE_CHROMIUM_ARGS", "FAKE_CHROMIUM_TMPDIR", "FAKE_CHROMIUM_MODE", "FAKE_CHROMIUM_URL"}) {
      ::unsetenv(name);
    }
    if (old_tmpdir_) ::setenv("TMPDIR", old_tmpdir_->c_str(), 1);
    fs::remove_all(root_);
  }
  bool temp_left_empty() {
    for (int i = 0; i < 300; ++i) {
      if (fs::is_empty(root_ / "tmp")) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  void mode(const char* m) { ::setenv("FAKE_CHROMIUM_MODE", m, 1); }

  base::Runtime rt_{2};
  fs::path root_;
  std::optional<std::string> old_tmpdir_;
  ChromiumOptions options_;
};

TEST_F(FakeBrowser, LaunchesWithTheExactArgumentsAndAPrivateProfile) {
  test::WebSocketServer server(version_reply);
  mode("listen");
  ::setenv("FAKE_CHROMIUM_URL", server.url().c_str(), 1);
  options_.no_sandbox = true;
  options_.chromium_args = {"--lang=de"};
  auto browser = rt_.block_on(Chromium::launch(options_));
  ASSERT_TRUE(browser) << browser.error().message;
  EXPECT_EQ(browser->version(), "126.0.6478.126");
  EXPECT_EQ(server.next_received(), R"({"id":1,"method":"Browser.getVersion","params":{}})");

  auto profile = browser->profile_dir();
  EXPECT_EQ(fs::path(profile).parent_path(), root_ / "tmp");
  auto name = fs::path(profile).filename().string();
  EXPECT_EQ(name.rfind("marovindale-chromium-", 0), 0u);
  EXPECT_EQ(name.size(), std::string("marovindale-chromium-").size() + 36);
  EXPECT_EQ(name[21 + 14], '7');  // a version 7 UUID
  EXPECT_TRUE(fs::is_directory(profile));

  auto args = read_lines(root_ / "args");
  ASSERT_EQ(args.size(), 27u);
  EXPECT_EQ(args[0], "--remote-debugging-port=0");
  EXPECT_EQ(args[1], "--user-data-dir=" + profile);
  EXPECT_EQ(std::vector<std::string>(args.end() - 4, args.end()),
            (std::vector<std::string>{"--headless", "--no-sandbox", "--lang=de", "about:blank"}));
  auto tmpdir = read_lines(root_ / "tmpdir");
  ASSERT_EQ(tmpdir.size(), 1u);
  EXPECT_EQ(fs::path(tmpdir[0]).parent_path(), root_ / "tmp");
  EXPECT_EQ(fs::path(tmpdir[0]).filename().string(), "marovindale-tmp-" + name.substr(name.size() - 12));
  EXPECT_TRUE(fs::is_directory(tmpdir[0]));

  pid_t pid = browser->pid();
  rt_.block_on(Chromium::close(std::move(*browser)));
  EXPECT_EQ(::kill(pid, 0), -1) << "the browser was ended and reaped";
}

TEST_F(FakeBrowser, TwoLaunchesNeverShareAProfile) {
  test::WebSocketServer first(version_reply), second(version_reply);
  mode("listen");
  ::setenv("FAKE_CHROMIUM_URL", first.url().c_str(), 1);
  auto a = rt_.block_on(Chromium::launch(options_));
  ::setenv("FAKE_CHROMIUM_URL", second.url().c_str(), 1);
  auto b = rt_.block_on(Chromium::launch(options_));
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->profile_dir(), b->profile_dir());
}

TEST_F(FakeBrowser, FailedLaunchesSayWhyAndLeaveNothingBehind) {
  struct Case {
    const char* mode;
    std::optional<std::string> chromium;
    std::string want;
  };
  std::string last_twenty;
  for (int i = 6; i <= 25; ++i) last_twenty += (i > 6 ? "\nline " : "line ") + std::to_string(i);
  unsigned short closed_port;
  { test::WebSocketServer gone; closed_port = gone.port(); }
  auto refused = "ws://127.0.0.1:" + std::to_string(closed_port) + "/devtools/browser/x";
  const Case cases[] = {
      {"listen", "/no/such/chromium",
       "chromium not found (set MAROVINDALE_CHROMIUM or the chromium path in the config)"},
      {"listen", MVD_SOURCE_DIR, std::string("starting ") + MVD_SOURCE_DIR + ": Permission denied (os error 13)"},
      {"chatty-exit", kFake, "chromium exited before listening: " + last_twenty},
      {"silent-exit", kFake, "chromium exited before listening: "},
      {"listen", kFake, "browser connection: Connection refused"},
  };
  ::setenv("FAKE_CHROMIUM_URL", refused.c_str(), 1);
  for (const auto& c : cases) {
    mode(c.mode);
    options_.chromium = c.chromium;
    auto browser = rt_.block_on(Chromium::launch(options_));
    ASSERT_FALSE(browser) << c.mode;
    EXPECT_EQ(browser.error().message, c.want);
    EXPECT_TRUE(temp_left_empty()) << c.mode;
  }
}

TEST_F(FakeBrowser, ABrowserThatNeverListensIsGivenUpAndEnded) {
  mode("hang");
  LaunchLimits limits;
  limits.devtools_line = 1s;
  auto browser = rt_.block_on(Chromium::launch(options_, limits));
  ASSERT_FALSE(browser);
  EXPECT_EQ(browser.error().message, "chromium did not start within 1s");
}

TEST_F(FakeBrowser, ABrowserThatNeverAnswersIsGivenUp) {
  test::WebSocketServer mute;  // accepts the connection, answers nothing
  mode("listen");
  ::setenv("FAKE_CHROMIUM_URL", mute.url().c_str(), 1);
  LaunchLimits limits;
  limits.version = 200ms;
  auto browser = rt_.block_on(Chromium::launch(options_, limits));
  ASSERT_FALSE(browser);
  EXPECT_EQ(browser.error().message, "Browser.getVersion: timed out");
}

TEST_F(FakeBrowser, ClosingAfterTheConnectionEndedStillEndsEverything) {
  test::WebSocketServer server(version_reply);
  mode("listen");
  ::setenv("FAKE_CHROMIUM_URL", server.url().c_str(), 1);
  auto browser = rt_.block_on(Chromium::launch(options_));
  ASSERT_TRUE(browser) << browser.error().message;
  server.drop_socket();
  while (!browser->connection().is_closed()) std::this_thread::sleep_for(5ms);
  pid_t pid = browser->pid();
  rt_.block_on(Chromium::close(std::move(*browser)));
  EXPECT_EQ(::kill(pid, 0), -1) << "the browser was killed and reaped";
}

}  // namespace
}  // namespace mvd::browser
