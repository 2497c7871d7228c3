// Exploration end to end on a real Chromium: the poll loop, the request tasks and the
// answers, against the test listener and a small site.

#include <gtest/gtest.h>
#include <fmt/format.h>
#include <unistd.h>

#include <filesystem>

#include "base/async/task.h"
#include "base/base64.h"
#include "explore/explorer.h"
#include "explore/poll.h"
#include "runner/engines_chromium.h"
#include "support/agent_listener.h"
#include "support/chromium_path.h"
#include "support/static_site.h"

namespace mvd::explore {
namespace {

using namespace std::chrono_literals;
using base::Json;

const std::string kChromium = mvd::test::test_chromium();
constexpr std::uint32_t kCapacity = 2;

class ExploreBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kChromium)) GTEST_SKIP() << "no Chromium at " << kChromium;
    site_.page("/", "<!doctype html><title>Shop</title><h1>Welcome</h1>"
                    "<button id=go onclick=\"fetch('http://outside.test/track').catch(() => "
                    "document.body.insertAdjacentHTML('beforeend', '<p id=done>done</p>'))\">Go</button>");
    browser::ChromiumOptions chromium;
    chromium.chromium = kChromium;
    // Chromium's sandbox is turned off only when the test runs as root (effective uid 0).
    chromium.no_sandbox = ::geteuid() == 0;
    // The desktop user is switched off with a reason text, so only the browser side of the engines
    // can serve these tests.
    engines_ = runner::make_chromium_engines(rt_.executor(), chromium, kCapacity,
                                            runner::DesktopUser::off("desktop_user is not set in agent.toml"), {});
    auto api = listener::ApiClient::make(listener_.url(), {});
    // ApiClient::make can fail, and the assertion stops SetUp before *api is dereferenced.
    ASSERT_TRUE(api);
    explorer_ = std::make_shared<Explorer>(rt_.executor(), std::move(*api), "mvr_token", engines_, kCapacity,
                                           std::nullopt);
    // The poll loop starts last, once the explorer exists. Its handle is kept so TearDown can
    // cancel it.
    poll_ = base::spawn_task(rt_.executor(), poll_explore(explorer_));
  }
  void TearDown() override {
    // The poll loop is cancelled first, so it sends no further polls. Requests the listener still
    // holds are then released, and only after that is the browser freed, blocking until it is
    // gone. engines_ is null when SetUp skipped early, hence the check.
    poll_.cancel();
    listener_.release_held();
    if (engines_) rt_.block_on(engines_->release_browser());
  }

  // Hands the request to the runner with the next poll and waits for its answer.
  Json send(const std::string& op, const Json& body, int session = 1) {
    // A fresh id for each request lets the matching answer be told apart from answers to earlier
    // requests.
    const auto id = base::Uuid::v7().to_string();
    const Json request = {{"id", id}, {"session", session_id(session)}, {"op", op}, {"body", body}};
    // The request is queued as the next poll's answer, then held requests are released so the
    // loop's poll can move on and pick it up.
    listener_.answer_next("explore/poll", {.body = Json{{"requests", Json::array({request})}}.dump()});
    listener_.release_held();
    // Each round waits up to 200ms for recorded requests, ignores everything but explore/answers,
    // and returns only the answer whose id matches.
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (std::chrono::steady_clock::now() < deadline) {
      for (const auto& r : listener_.wait_for_requests(1, 200ms)) {
        if (r.endpoint != "explore/answers") continue;
        auto answer = Json::parse(r.body);
        if (answer["id"] == id) return answer["answer"];
      }
      std::this_thread::sleep_for(50ms);
    }
    // Returns a null Json after recording the failure, so the test's own checks on it fail too.
    ADD_FAILURE() << "no answer to " << op;
    return Json();
  }
  // The number fills the last 12 digits, zero-padded: 5 gives "...-000000000005".
  static std::string session_id(int n) { return fmt::format("0193c0de-0000-7000-8000-{:012}", n); }
  // Copies only the explore/poll requests, in the order the listener recorded them.
  std::vector<mvd::test::RecordedRequest> polls() {
    std::vector<mvd::test::RecordedRequest> found;
    for (auto& r : listener_.requests())
      if (r.endpoint == "explore/poll") found.push_back(std::move(r));
    return found;
  }

  // Declared first, so it is destroyed after every member whose work runs on its executor.
  base::Runtime rt_{3};
  mvd::test::StaticSite site_;
  mvd::test::AgentListener listener_;
  std::shared_ptr<runner::Engines> engines_;
  std::shared_ptr<Explorer> explorer_;
  base::TaskHandle poll_;
};

TEST_F(ExploreBrowser, OpenDoCloseAndTheSessionsOnTheWay) {
  auto opened = send("open", Json{{"start_url", site_.url("/")}, {"screenshot", true}});
  ASSERT_TRUE(opened.is_object()) << opened.dump();
  std::vector<std::string> keys;
  for (const auto& [key, value] : opened.items()) keys.push_back(key);
  // Keys come back sorted, so this checks the answer has exactly these eight keys, the null ones
  // included.
  EXPECT_EQ(keys, (std::vector<std::string>{"line", "message", "output", "result", "screenshot", "snapshot", "title",
                                            "url"}));
  EXPECT_EQ(opened["result"], "passed") << opened.dump();
  EXPECT_EQ(opened["line"], nullptr);
  EXPECT_EQ(opened["message"], nullptr);
  EXPECT_EQ(opened["output"], nullptr);
  EXPECT_EQ(opened["title"], "Shop");
  EXPECT_EQ(opened["url"], site_.url("/"));
  EXPECT_NE(opened["snapshot"].get<std::string>().find("Welcome"), std::string::npos);
  auto png = base::base64_decode(opened["screenshot"].get<std::string>());
  ASSERT_TRUE(png);
  ASSERT_GT(png->size(), 8u);
  // A PNG file begins with one byte followed by "PNG", so bytes 1 to 3 are checked; the size check
  // keeps the read in range.
  EXPECT_EQ(std::string(png->begin() + 1, png->begin() + 4), "PNG");

  // The next poll lists the session and one place fewer.
  const auto before = polls().size();
  listener_.release_held();
  // Waits up to 400 × 50ms = 20s for one poll beyond those counted before.
  for (int i = 0; i < 400 && polls().size() <= before; ++i) std::this_thread::sleep_for(50ms);
  auto all = polls();
  ASSERT_FALSE(all.empty());
  // With one open session, the body reads e.g. {"sessions":["...000000000001"],"capacity":1},
  // since 2 - 1 = 1.
  EXPECT_EQ(all.back().body, fmt::format(R"({{"sessions":["{}"],"capacity":{}}})", session_id(1), kCapacity - 1));

  // The button fetches outside.test, and only the fetch's catch branch adds #done, so waitFor
  // passes only once the host guard blocks that request.
  auto done = send("do", Json{{"script", "app.click('#go');\napp.waitFor('#done');"}});
  EXPECT_EQ(done["result"], "passed") << done.dump();
  // Output may be null, so it falls back to empty text and the checks below fail with a readable
  // message.
  const std::string output = done["output"].is_string() ? done["output"].get<std::string>() : "";
  EXPECT_NE(output.find("host guard blocked requests to: outside.test"), std::string::npos) << output;
  EXPECT_TRUE(output.ends_with(
      "if the page needs one of these hosts (scripts, styles, APIs; not trackers), add it to allowHosts and start a "
      "new session\n"))
      << output;

  EXPECT_EQ(send("close", Json()), Json::object());
  // After close the runner no longer holds session 1, so a new do on it gets an error.
  EXPECT_EQ(send("do", Json{{"script", "print(1)"}}).dump(),
            R"x({"error":"this runner does not hold the session (it restarted, or the session expired)"})x");
  EXPECT_EQ(send("scroll", Json()).dump(), R"({"error":"unknown request \"scroll\"; update Marovindale Agent"})");
}

TEST_F(ExploreBrowser, ATrialKeepsEverySnapshotAndTheLastScreenshot) {
  const Json journey = {{"name", "checkout"},
                        {"interval", "5m"},
                        {"timeout", "30s"},
                        {"browser", {{"startUrl", site_.url("/")}}},
                        {"secrets", {{"pw", "shop_password"}}},
                        {"script", "app.step('look');\napp.find('h1');\napp.step('login');\napp.secret('pw');"},
                        {"script_hash", "h"}};
  // Session 5, so this trial shares nothing with other requests.
  auto result = send("try", Json{{"journey", journey}}, 5);
  ASSERT_TRUE(result.is_object()) << result.dump();
  EXPECT_EQ(result["revision"], 0);
  // Trial runs get no secrets, so app.secret('pw') ends the run with an error after both steps
  // have started.
  EXPECT_EQ(result["result"], "error");
  EXPECT_NE(result["message"].get<std::string>().find(
                "\"pw\" has no value here: trial runs and exploration get no secrets; run the journey locally with "
                "--secrets, or deployed"),
            std::string::npos)
      << result["message"];
  int snapshots = 0, screenshots = 0;
  // 99 is only a start value, so a missing screenshot cannot match last_step by chance.
  std::uint64_t last_step = 0, screenshot_step = 99;
  for (const auto& item : result["evidence"]) {
    last_step = std::max(last_step, item["step"].get<std::uint64_t>());
    if (item["kind"] == "snapshot") ++snapshots;
    if (item["kind"] == "screenshot") {
      ++screenshots;
      screenshot_step = item["step"].get<std::uint64_t>();
    }
  }
  // The script has two app.step calls and two snapshots are expected, but only one screenshot,
  // which must carry the highest step number seen.
  EXPECT_EQ(snapshots, 2) << result["evidence"].dump().substr(0, 400);
  EXPECT_EQ(screenshots, 1);
  EXPECT_EQ(screenshot_step, last_step);
  // Each step's evidence entries are indexes into the top-level evidence array, so each must be
  // below its size.
  for (const auto& step : result["steps"])
    for (const auto& index : step["evidence"]) EXPECT_LT(index.get<std::size_t>(), result["evidence"].size());
}

}  // namespace
}  // namespace mvd::explore
