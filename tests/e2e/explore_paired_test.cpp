// `marovindale-agent explore` as a whole: pairing with the test listener, the banner, the
// check-ins, Ctrl-C and unpairing.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "base/json.h"
#include "e2e/run_agent.h"
#include "e2e/run_program.h"
#include "support/agent_listener.h"
#include "support/chromium_path.h"
#include "support/scratch_dir.h"

namespace mvd::testing {
namespace {

using namespace std::chrono_literals;
using base::Json;

// The Chromium path is found once for all tests; SetUp skips each test when nothing exists at that
// path.
const std::string kChromium = mvd::test::test_chromium();

class ExplorePaired : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kChromium)) GTEST_SKIP() << "no Chromium at " << kChromium;
  }
  // Builds explore arguments with a one-time pairing code and --no-sandbox; the session count is
  // passed through as given, 0 included.
  std::vector<std::string> args(const std::string& url, std::uint32_t sessions) const {
    return {"explore", "--server-url", url, "--pair", "mvp_one-time-code", "--sessions", std::to_string(sessions),
            "--chromium", kChromium, "--no-sandbox"};
  }
  // Checks ready every 50 ms until it holds or the limit passes; it returns false on timeout, so
  // callers can assert on it and print the agent log.
  static bool wait_for(const std::function<bool()>& ready, std::chrono::seconds limit = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!ready()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(50ms);
    }
    return true;
  }
  // Keeps only the listener's recorded requests to one endpoint, in the order they were recorded.
  static std::vector<test::RecordedRequest> of(const test::AgentListener& listener, const std::string& endpoint) {
    std::vector<test::RecordedRequest> found;
    for (auto& r : listener.requests())
      if (r.endpoint == endpoint) found.push_back(std::move(r));
    return found;
  }

  ScratchDir folder_;
};

TEST_F(ExplorePaired, ARefusedPairingCodeEndsBeforeTheBanner) {
  test::AgentListener listener;
  // The listener refuses enrollment with 401, and the agent must turn this into advice about
  // creating a new code.
  listener.answer("enroll", {.status = 401, .body = "code already used"});
  auto run = run_program(args(listener.url(), 2), {});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("error: the pairing code is invalid, used or expired; create a new one on the Journeys page\n"),
            std::string::npos)
      << run.err;
  // The pairing code must not appear anywhere in the error output.
  EXPECT_EQ(run.err.find("mvp_one-time-code"), std::string::npos);
  auto enrolls = of(listener, "enroll");
  ASSERT_EQ(enrolls.size(), 1u);
  // The pairing code travels only as the bearer token of the enroll request.
  EXPECT_EQ(enrolls[0].header("Authorization"), "Bearer mvp_one-time-code");
  auto body = Json::parse(enrolls[0].body);
  // The enroll body offers a browser that is available and no desktop.
  EXPECT_FALSE(body.contains("desktop"));
  EXPECT_EQ(body["browser"]["available"], true);
}

TEST_F(ExplorePaired, PlainHttpOffLoopbackIsRefused) {
  // The address is not this computer and the scheme is http, so the run fails under the same https
  // rule as the settings check.
  auto run = run_program(args("http://192.0.2.1:8080", 1), {});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("must use https unless its host is this computer"), std::string::npos) << run.err;
}

TEST_F(ExplorePaired, SharesChecksInAndUnpairsOnCtrlC) {
  test::AgentListener listener;
  // Enrollment returns the runner's token, which the check-ins and the unpair call must use in
  // place of the pairing code.
  listener.answer("enroll", {.body = R"({"instance_id":"i-1","token":"mvr_paired"})"});
  // Zero sessions are asked for, yet the check-in, the poll's capacity and the banner all report 1
  // session.
  RunningAgent agent(args(listener.url(), 0), {}, folder_.path() / "agent.log");
  ASSERT_TRUE(agent.started());
  // Waiting for both the first check-in and the first poll shows that the agent is fully paired
  // before it is interrupted.
  ASSERT_TRUE(wait_for([&] { return !of(listener, "checkin").empty(); })) << agent.log();
  ASSERT_TRUE(wait_for([&] { return !of(listener, "explore/poll").empty(); })) << agent.log();
  auto checkin = Json::parse(of(listener, "checkin")[0].body);
  EXPECT_EQ(checkin["explore"], Json({{"sessions", 1}}));
  EXPECT_EQ(checkin["health"], "healthy");
  EXPECT_EQ(checkin["applied_artifact"], nullptr);
  EXPECT_EQ(checkin["results_dropped"], 0);
  EXPECT_FALSE(checkin.contains("desktop"));
  EXPECT_EQ(of(listener, "checkin")[0].header("Authorization"), "Bearer mvr_paired");
  // The first poll carries no sessions and offers a capacity equal to the session count, here 1.
  EXPECT_EQ(of(listener, "explore/poll")[0].body, R"({"sessions":[],"capacity":1})");

  // Ctrl-C must lead to an exit with status 0 and exactly one unpair call carrying the runner
  // token.
  agent.interrupt();
  EXPECT_EQ(agent.wait_exit(60s), 0) << agent.log();
  const auto log = agent.log();
  EXPECT_NE(log.find("Paired: this computer is your exploration runner (1 sessions at once, pages).\n"
                     "The assistant and `marovictl journey explore` use it now. Stop with Ctrl-C.\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Unpairing\u2026\n"), std::string::npos) << log;
  auto unpairs = of(listener, "unpair");
  ASSERT_EQ(unpairs.size(), 1u);
  EXPECT_EQ(unpairs[0].header("Authorization"), "Bearer mvr_paired");
}

// Disabled: once the test listener is destroyed its port still takes connections that are
// never answered, so the unpair call waits out the client's 120 s request limit instead
// of failing at once. Enable it when the listener refuses connections after it goes.
TEST_F(ExplorePaired, DISABLED_UnpairingFailsQuietlyWhenTheListenerIsGone) {
  // The listener lives on the heap so the test can destroy it while the agent still runs.
  auto listener = std::make_unique<test::AgentListener>();
  listener->answer("enroll", {.body = R"({"instance_id":"i-1","token":"mvr_paired"})"});
  // No poll is held open when the listener goes, as when it stops between requests.
  listener->answer("explore/poll", {.status = 503, .body = "maintenance"});
  RunningAgent agent(args(listener->url(), 2), {}, folder_.path() / "agent.log");
  ASSERT_TRUE(wait_for([&] { return !of(*listener, "checkin").empty(); })) << agent.log();
  // Held requests are released before the listener is destroyed, so none is left waiting on it.
  listener->release_held();
  listener.reset();
  agent.interrupt();
  EXPECT_EQ(agent.wait_exit(60s), 0) << agent.log();
  // A failed unpair is only logged: the agent still exits with 0 and says the server removes the
  // runner later.
  EXPECT_NE(agent.log().find("unpairing failed ("), std::string::npos) << agent.log();
  EXPECT_NE(agent.log().find("); the server removes the runner after an hour\n"), std::string::npos);
}

}  // namespace
}  // namespace mvd::testing
