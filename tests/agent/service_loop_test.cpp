#include <gtest/gtest.h>

#include <cstdlib>

#include "agent/service.h"
#include "agent/state.h"
#include "base/async/task.h"
#include "service_fakes.h"
#include "service_files.h"
#include "support/agent_listener.h"

namespace mvd::agent {
namespace {

using namespace std::chrono_literals;
using testing::FakeLaunch;
using testing::FakeRuns;

// The runner loop against the test listener (plain HTTP on loopback), its engines fakes.
struct LoopFixture : ::testing::Test {
  base::Runtime rt{2};
  test::AgentListener listener;
  testing::TempDir dir;
  FakeRuns runs;
  base::TaskHandle loop;

  RunConfig config() {
    RunConfig c;
    c.server_url = listener.url();
    c.enrollment_token = "mve_loop";
    c.state_dir = dir.path() / "state";
    return c;
  }
  void start(RunConfig c) {
    ServiceEngines engines;
    engines.make_engines = [](base::Executor ex, const RunConfig& c) {
      return std::make_shared<Engines>(ex, FakeLaunch{}.launcher(), c.concurrency, configured_desktop_user(c.desktop_user),
                                       c.desktop_apps);
    };
    engines.run_browser = runs.runner();
    auto body = [](RunConfig c, ServiceEngines e) -> base::Awaitable<void> { (void)co_await run_service(std::move(c), std::move(e)); };
    loop = base::spawn_task(rt.executor(), body(std::move(c), std::move(engines)));
  }
  std::vector<test::RecordedRequest> wait_for(const std::string& endpoint, std::size_t count) {
    for (std::size_t want = 1;; ++want) {
      auto seen = listener.wait_for_requests(want, 10s);
      std::size_t n = 0;
      for (const auto& r : seen) n += r.endpoint == endpoint;
      if (n >= count || seen.size() < want) return seen;
    }
  }
  static std::size_t count(const std::vector<test::RecordedRequest>& seen, const std::string& endpoint) {
    std::size_t n = 0;
    for (const auto& r : seen) n += r.endpoint == endpoint;
    return n;
  }
  ~LoopFixture() override {
    loop.cancel();
    // Stopped before the scratch folder goes, so a state save still under way cannot
    // create it again.
    rt.shutdown();
    ::unsetenv("MAROVINDALE_AGENT_TOKEN");
    ::unsetenv("MAROVINDALE_INSTANCE_ID");
  }
};

TEST_F(LoopFixture, EnrollsSavesTheIdentityAndChecksInWithTheRunnerToken) {
  start(config());
  auto seen = wait_for("checkin", 1);
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen[0].endpoint, "enroll");
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer mve_loop");
  EXPECT_EQ(seen[1].header("Authorization"), "Bearer mvd_rt_test-token");
  auto state = load_state(dir.path() / "state");
  ASSERT_TRUE(state && *state);
  EXPECT_EQ((*state)->server_url, listener.url());
  EXPECT_EQ((*state)->token, "mvd_rt_test-token");
}

TEST_F(LoopFixture, IdentityFromTheEnvironmentNeedsBothAndThePrefix) {
  struct Case { const char* token; const char* instance; bool enrolls; };
  const Case cases[] = {{"mvr_env", "inst-env", false}, {"tok_env", "inst-env", true}, {"mvr_env", nullptr, true}};
  for (const auto& c : cases) {
    test::AgentListener own;
    testing::TempDir state_dir;
    ::setenv("MAROVINDALE_AGENT_TOKEN", c.token, 1);
    if (c.instance) ::setenv("MAROVINDALE_INSTANCE_ID", c.instance, 1); else ::unsetenv("MAROVINDALE_INSTANCE_ID");
    auto cfg = config();
    cfg.server_url = own.url();
    cfg.state_dir = state_dir.path();
    start(cfg);
    std::vector<test::RecordedRequest> seen;
    for (std::size_t want = 1; count(seen, "checkin") == 0; ++want) seen = own.wait_for_requests(want, 10s);
    loop.cancel();
    EXPECT_EQ(count(seen, "enroll") > 0, c.enrolls) << c.token;
    if (!c.enrolls) {
      EXPECT_EQ(seen[0].header("Authorization"), "Bearer mvr_env");
      auto state = load_state(state_dir.path());
      ASSERT_TRUE(state && *state);
      EXPECT_EQ((*state)->instance_id, "inst-env");
    }
  }
}

TEST_F(LoopFixture, StoredIdentityWinsForItsServerAndIsNotSentToAnother) {
  ::setenv("MAROVINDALE_AGENT_TOKEN", "mvr_env", 1);
  ::setenv("MAROVINDALE_INSTANCE_ID", "inst-env", 1);
  ASSERT_TRUE(save_state(dir.path() / "state", {listener.url(), "stored-id", "mvr_stored"}));
  start(config());
  auto seen = wait_for("checkin", 1);
  loop.cancel();
  EXPECT_EQ(count(seen, "enroll"), 0u);
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer mvr_stored");

  // The same file for another server: the old token stays home and the runner enrolls.
  test::AgentListener other;
  auto cfg = config();
  cfg.server_url = other.url();
  start(cfg);
  std::vector<test::RecordedRequest> at_other;
  for (std::size_t want = 1; count(at_other, "checkin") == 0; ++want) at_other = other.wait_for_requests(want, 10s);
  EXPECT_EQ(at_other[0].endpoint, "enroll");
  for (const auto& r : at_other) EXPECT_NE(r.header("Authorization"), "Bearer mvr_stored");
  auto state = load_state(dir.path() / "state");
  ASSERT_TRUE(state && *state);
  EXPECT_EQ((*state)->server_url, other.url());
}

TEST_F(LoopFixture, NoArtifactClearsTheAppliedConfiguration) {
  Applied applied;
  applied.artifact = "old";
  applied.config.revision = 2;
  ASSERT_TRUE(save_applied(dir.path() / "state", &applied));
  listener.answer("checkin", {.body = R"({"desired_artifact":null,"next_checkin_s":1})"});
  start(config());
  auto seen = wait_for("checkin", 2);
  ASSERT_GE(count(seen, "checkin"), 2u);
  EXPECT_EQ(count(seen, "config"), 0u);
  std::vector<std::string> artifacts;
  for (const auto& r : seen)
    if (r.endpoint == "checkin") artifacts.push_back(base::Json::parse(r.body)["applied_artifact"].dump());
  EXPECT_EQ(artifacts[0], "\"old\"");
  EXPECT_EQ(artifacts[1], "null");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "state" / "config.json"));
}

TEST_F(LoopFixture, MissingSecretsArePulledAgainEveryRound) {
  listener.answer("checkin", {.body = R"({"desired_artifact":"a1","next_checkin_s":1})"});
  listener.answer("config", {.body = R"({"abi":1,"revision":1,"journeys":[{"name":"j","interval":"1h","timeout":"10s",
    "browser":{"startUrl":"https://x.test/"},"secrets":{"pw":"db@v1"},"script":"1","script_hash":"h"}]})"});
  start(config());
  auto seen = wait_for("config", 2);
  EXPECT_GE(count(seen, "config"), 2u) << "the same artifact is pulled again while secrets are missing";
}

TEST_F(LoopFixture, AcceptedArtifactIsPulledOnceAndARefusedCheckinKeepsTheToken) {
  listener.answer("checkin", {.body = R"({"desired_artifact":"a1","next_checkin_s":1})"});
  listener.answer_next("checkin", {.status = 401, .body = "expired", .retry_after = "0"});
  start(config());
  auto seen = wait_for("checkin", 3);
  ASSERT_GE(count(seen, "checkin"), 3u);
  EXPECT_EQ(count(seen, "enroll"), 1u) << "a 401 does not start a new enrollment";
  EXPECT_EQ(count(seen, "config"), 1u);
  auto applied = load_applied(dir.path() / "state");
  ASSERT_TRUE(applied && *applied);
  EXPECT_EQ((*applied)->artifact, "a1");
}

}  // namespace
}  // namespace mvd::agent
