#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <future>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/async/task.h"
#include "runner/listener_move.h"
#include "runner/result_spool.h"
#include "runner/service.h"
#include "runner/state.h"
#include "service_fakes.h"
#include "service_files.h"
#include "service_warnings.h"
#include "support/agent_listener.h"
#include "support/manual_time.h"
#include "support/scratch_dir.h"

namespace mvd::runner {
namespace {

using namespace std::chrono_literals;
using testing::FakeLaunch;
using testing::FakeRuns;

// The runner loop against the test listener (plain HTTP on loopback), its engines fakes,
// its waits timed on a clock the test moves.
struct LoopFixture : ::testing::Test {
  // Declared first: the runtime's tasks wait on it until they are destroyed.
  test::ManualTime time{base::UtcTime{}};
  base::Runtime rt{2};
  test::AgentListener listener;
  mvd::testing::ScratchDir dir;
  FakeRuns runs;
  base::TaskHandle loop;
  // Ready once the loop's task has ended, however it ended.
  std::future<void> loop_ended;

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
    runs.time = &time;
    engines.run_browser = runs.runner();
    // Stopped only by cancelling the task: a bell nobody rings.
    auto never = std::make_shared<base::Doorbell>(rt.executor());
    StopWait stop = [never] { return never->wait(); };
    auto ended = std::make_shared<std::promise<void>>();
    loop_ended = ended->get_future();
    auto body = [](RunConfig c, ServiceEngines e, StopWait stop, base::TimeSource& time,
                   std::shared_ptr<std::promise<void>> ended) -> base::Awaitable<void> {
      struct Ended {
        std::shared_ptr<std::promise<void>> promise;
        ~Ended() { promise->set_value(); }
      } when_gone{std::move(ended)};
      auto serving = run_service(std::move(c), std::move(e), std::move(stop), time);
      (void)co_await std::move(serving);
    };
    loop = base::spawn_task(rt.executor(),
                            body(std::move(c), std::move(engines), std::move(stop), time, std::move(ended)));
  }
  // Ends the loop as the end of the process would, before another starts on its folder.
  void stop_loop() {
    loop.cancel();
    ASSERT_EQ(loop_ended.wait_for(20s), std::future_status::ready);
  }
  // Waits until the loop sleeps towards its next check-in `interval` away (longer than any
  // other wait of the runner), then moves the clock there.
  void next_checkin(std::chrono::seconds interval) {
    ASSERT_TRUE(time.wait_for_sleeper_beyond(time.now() + interval - 1s));
    time.advance(interval);
  }
  std::vector<test::RecordedRequest> wait_for(const std::string& endpoint, std::size_t count) {
    return wait_for(endpoint, count, listener);
  }
  // The requests `at` has seen once `count` of them went to `endpoint`, or once nothing
  // more came.
  static std::vector<test::RecordedRequest> wait_for(const std::string& endpoint, std::size_t count,
                                                     const test::AgentListener& at) {
    for (std::size_t want = 1;; ++want) {
      auto seen = at.wait_for_requests(want, 10s);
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

// The run ids of the results posted in these requests, in order.
std::vector<std::string> posted_run_ids(const std::vector<test::RecordedRequest>& seen) {
  std::vector<std::string> ids;
  for (const auto& r : seen) {
    if (r.endpoint != "results") continue;
    const auto* part = r.part("results");
    if (part == nullptr) continue;
    for (const auto& result : base::Json::parse(part->body)) ids.push_back(result["run_id"].get<std::string>());
  }
  return ids;
}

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
    mvd::testing::ScratchDir state_dir;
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

  // A folder enrolled with one listener, the runner configured for another: the old
  // token stays home (no request at all goes to the listener that issued it), the other
  // gets an enrollment with the enrollment token, and the identity it gives replaces the
  // stored one; the identity in the environment is not used either.
  test::AgentListener enrolled_with;
  test::AgentListener moved_to;
  moved_to.answer("enroll", {.body = R"({"instance_id":"inst-moved","token":"mvd_rt_moved"})"});
  mvd::testing::ScratchDir moved_state;
  ASSERT_TRUE(save_state(moved_state.path(), {enrolled_with.url(), "stored-id", "mvr_stored"}));
  auto cfg = config();
  cfg.server_url = moved_to.url();
  cfg.state_dir = moved_state.path();
  start(cfg);
  auto at_other = wait_for("checkin", 1, moved_to);
  loop.cancel();
  ASSERT_EQ(count(at_other, "checkin"), 1u);
  EXPECT_EQ(at_other[0].endpoint, "enroll");
  EXPECT_EQ(at_other[0].header("Authorization"), "Bearer mve_loop");
  for (const auto& r : at_other) {
    EXPECT_NE(r.header("Authorization"), "Bearer mvr_stored") << r.endpoint;
    if (r.endpoint != "enroll") {
      EXPECT_EQ(r.header("Authorization"), "Bearer mvd_rt_moved") << r.endpoint;
    }
  }
  EXPECT_TRUE(enrolled_with.requests().empty());
  auto state = load_state(moved_state.path());
  ASSERT_TRUE(state && *state);
  EXPECT_EQ(**state, (State{moved_to.url(), "inst-moved", "mvd_rt_moved"}));
}

TEST_F(LoopFixture, StoredIdentityServesItsListenerWrittenAnotherWay) {
  // The listener under a prefix, stored with a scheme in capitals and trailing slashes:
  // the same listener, so the stored token checks in and nothing enrolls; the
  // configuration applied from it is resumed and the results queued for it reach it.
  test::AgentListener prefixed({.path_prefix = "/tenant-a"});
  const std::string url = prefixed.url();
  ASSERT_TRUE(url.starts_with("http://"));
  const auto state_dir = dir.path() / "state";
  ASSERT_TRUE(save_state(state_dir, {"HTTP" + url.substr(4) + "//", "stored-id", "mvr_stored"}));
  listener::Applied applied;
  applied.artifact = "kept";
  ASSERT_TRUE(save_applied(state_dir, &applied));
  const auto queued = journey::RunResult::make(testing::browser_journey("j"), "boom");
  ASSERT_TRUE(save_spool(state_dir, {0, {queued}}));
  auto cfg = config();
  cfg.server_url = url;
  start(cfg);
  (void)wait_for("checkin", 1, prefixed);
  auto seen = wait_for("results", 1, prefixed);
  loop.cancel();
  ASSERT_EQ(count(seen, "checkin"), 1u);
  EXPECT_EQ(count(seen, "enroll"), 0u);
  for (const auto& r : seen) EXPECT_EQ(r.header("Authorization"), "Bearer mvr_stored") << r.endpoint;
  for (const auto& r : seen) {
    if (r.endpoint == "checkin") {
      EXPECT_EQ(base::Json::parse(r.body)["applied_artifact"].dump(), "\"kept\"");
    }
  }
  EXPECT_EQ(posted_run_ids(seen), std::vector<std::string>{queued.run_id.to_string()});
  auto state = load_state(state_dir);
  ASSERT_TRUE(state && *state);
  EXPECT_EQ((*state)->token, "mvr_stored");
  for (const auto& entry : std::filesystem::directory_iterator(state_dir)) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("results-")) << entry.path();
  }
}

TEST_F(LoopFixture, NoArtifactClearsTheAppliedConfiguration) {
  listener::Applied applied;
  applied.artifact = "old";
  applied.config.revision = 2;
  ASSERT_TRUE(save_applied(dir.path() / "state", &applied));
  listener.answer("checkin", {.body = R"({"desired_artifact":null,"next_checkin_s":3600})"});
  start(config());
  (void)wait_for("checkin", 1);
  next_checkin(3600s);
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

TEST_F(LoopFixture, LinkedStateFilesAreReadAsUnreadableOnes) {
  // Files the runner would accept, but reached through links in its state folder: it
  // enrolls afresh and resumes no configuration, as with damaged files, and leaves the
  // files the links point at alone.
  const auto elsewhere = dir.path() / "elsewhere";
  const auto state_dir = dir.path() / "state";
  ASSERT_TRUE(save_state(elsewhere, {listener.url(), "linked-id", "mvr_linked"}));
  listener::Applied applied;
  applied.artifact = "linked";
  ASSERT_TRUE(save_applied(elsewhere, &applied));
  ASSERT_TRUE(save_spool(elsewhere, {7, {}}));
  std::filesystem::create_directories(state_dir);
  std::map<std::string, std::string> targets;
  for (const char* name : {kStateFileName, kAppliedFileName, kResultSpoolFileName}) {
    std::filesystem::create_symlink(elsewhere / name, state_dir / name);
    targets[name] = testing::read_file(elsewhere / name);
  }
  start(config());
  auto seen = wait_for("checkin", 1);
  loop.cancel();
  ASSERT_EQ(count(seen, "checkin"), 1u);
  EXPECT_EQ(seen[0].endpoint, "enroll");
  for (const auto& r : seen) EXPECT_NE(r.header("Authorization"), "Bearer mvr_linked") << r.endpoint;
  for (const auto& r : seen) {
    if (r.endpoint == "checkin") {
      EXPECT_EQ(base::Json::parse(r.body)["applied_artifact"].dump(), "null");
    }
  }
  rt.shutdown();
  for (const auto& [name, text] : targets) EXPECT_EQ(testing::read_file(elsewhere / name), text) << name;
}

TEST_F(LoopFixture, MissingSecretsArePulledAgainEveryRound) {
  listener.answer("checkin", {.body = R"({"desired_artifact":"a1","next_checkin_s":3600})"});
  listener.answer("config", {.body = R"({"abi":1,"revision":1,"journeys":[{"name":"j","interval":"1h","timeout":"10s",
    "browser":{"startUrl":"https://x.test/"},"secrets":{"pw":"db@v1"},"script":"1","script_hash":"h"}]})"});
  start(config());
  (void)wait_for("config", 1);
  next_checkin(3600s);
  auto seen = wait_for("config", 2);
  EXPECT_GE(count(seen, "config"), 2u) << "the same artifact is pulled again while secrets are missing";
}

TEST_F(LoopFixture, AcceptedArtifactIsPulledOnceAndARefusedCheckinKeepsTheToken) {
  listener.answer("checkin", {.body = R"({"desired_artifact":"a1","next_checkin_s":3600})"});
  listener.answer_next("checkin", {.status = 401, .body = "expired", .retry_after = "0"});
  start(config());
  (void)wait_for("checkin", 2);
  next_checkin(3600s);
  auto seen = wait_for("checkin", 3);
  ASSERT_GE(count(seen, "checkin"), 3u);
  EXPECT_EQ(count(seen, "enroll"), 1u) << "a 401 does not start a new enrollment";
  EXPECT_EQ(count(seen, "config"), 1u);
  auto applied = load_applied(dir.path() / "state");
  ASSERT_TRUE(applied && *applied);
  EXPECT_EQ((*applied)->artifact, "a1");
}


// The largest Retry-After values wait at every call of the loop: after the refused
// request the loop sleeps for decades, and nothing more comes from it (they used to wrap
// into a negative wait and come back at once).
struct RetryAfterCase {
  const char* endpoint;
  const char* retry_after;
};
struct LargestRetryAfter : LoopFixture, ::testing::WithParamInterface<RetryAfterCase> {};

TEST_P(LargestRetryAfter, IsWaitedOutAtEnrollmentCheckinAndConfigPull) {
  const auto& c = GetParam();
  listener.answer(c.endpoint, {.status = 503, .body = "busy", .retry_after = c.retry_after});
  if (std::string(c.endpoint) == "config") {
    listener.answer("checkin", {.body = R"({"desired_artifact":"a1","next_checkin_s":1})"});
  }
  start(config());
  std::vector<test::RecordedRequest> seen;
  for (std::size_t want = 1; count(seen, c.endpoint) == 0; ++want) {
    seen = listener.wait_for_requests(want, 10s);
    ASSERT_GE(seen.size(), want) << c.endpoint;
  }
  ASSERT_TRUE(time.wait_for_sleeper_beyond(time.now() + 24h * 365 * 50)) << "the loop did not wait out the pause";
  // The exploration poll is a loop of its own, which no Retry-After of these calls holds
  // back; its polls may come at any time, so only the service loop's calls count.
  const auto loop_calls = [](const std::vector<test::RecordedRequest>& requests) {
    std::vector<std::string> endpoints;
    for (const auto& r : requests) {
      if (r.endpoint != "explore/poll") endpoints.push_back(r.endpoint);
    }
    return endpoints;
  };
  const auto after_calls = loop_calls(listener.requests());
  EXPECT_EQ(after_calls, loop_calls(seen)) << c.retry_after << ": asked again at " << after_calls.back();
}

INSTANTIATE_TEST_SUITE_P(Calls, LargestRetryAfter,
                         ::testing::Values(RetryAfterCase{"enroll", "18446744073709551615"},
                                           RetryAfterCase{"checkin", "18446744073709551615"},
                                           RetryAfterCase{"checkin", "9223372037"},
                                           RetryAfterCase{"config", "18446744073709551615"}));


// A runner in a child process of its own, so that it can be ended the hard way. The child
// is this test binary started afresh with only `RunnerChild` selected: a plain fork would
// copy a process whose other threads may hold locks that the child then waits for.
constexpr const char* kChildUrl = "MVD_TEST_RUNNER_URL";
constexpr const char* kChildState = "MVD_TEST_RUNNER_STATE";

pid_t start_runner_process(const RunConfig& config) {
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
  env_text.push_back(std::string(kChildUrl) + "=" + config.server_url);
  env_text.push_back(std::string(kChildState) + "=" + config.state_dir.string());
  std::vector<char*> env;
  for (auto& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  std::string self = "/proc/self/exe";
  std::string filter = "--gtest_filter=RunnerChild.RunsTheRunnerUntilASignal";
  char* argv[] = {self.data(), filter.data(), nullptr};
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::execve(argv[0], argv, env.data());
  ::_exit(127);
}

// Kills and reaps a runner child that a failed assertion left behind.
struct ChildGuard {
  pid_t pid;
  ~ChildGuard() {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
};

// The child's side: runs the loop with the fake engines until a signal ends it, and exits
// 0 when the loop ends. Skipped when the test binary is run for its tests.
TEST(RunnerChild, RunsTheRunnerUntilASignal) {
  const char* url = std::getenv(kChildUrl);
  const char* state = std::getenv(kChildState);
  if (url == nullptr || state == nullptr) GTEST_SKIP() << "started only as a runner child";
  RunConfig config;
  config.server_url = url;
  config.enrollment_token = "mve_loop";
  config.state_dir = state;
  int status = 1;
  {
    base::Runtime rt{2};
    FakeRuns runs;
    ServiceEngines engines;
    engines.make_engines = [](base::Executor ex, const RunConfig& c) {
      return std::make_shared<Engines>(ex, FakeLaunch{}.launcher(), c.concurrency,
                                       configured_desktop_user(c.desktop_user), c.desktop_apps);
    };
    engines.run_browser = runs.runner();
    auto ended = base::spawn_future(rt.executor(), run_service(std::move(config), std::move(engines)));
    auto result = ended.get();
    status = result ? 0 : 1;
  }
  ::_exit(status);
}

// Results the listener refuses outlive the process that queued them, however it ends,
// and reach the listener exactly once after the restart, the dropped count with them.
TEST_F(LoopFixture, RefusedResultsSurviveTheEndOfTheProcess) {
  // 105 journeys the runner cannot prepare: each queues an error result at once, so the
  // queue fills to its 100 places and gives up 5.
  std::string journeys;
  for (int i = 0; i < 105; ++i) {
    if (i) journeys += ",";
    journeys += R"({"name":"j)" + std::to_string(i) +
                R"(","interval":"never","timeout":"10s","browser":{"startUrl":"https://x.test/"},"script":"1","script_hash":"h"})";
  }
  for (const int signal : {SIGKILL, SIGTERM}) {
    test::AgentListener before;
    mvd::testing::ScratchDir state_dir;
    before.answer("checkin", {.body = R"({"desired_artifact":"a1","next_checkin_s":3600})"});
    before.answer("config", {.body = R"({"abi":1,"revision":1,"journeys":[)" + journeys + "]}"});
    before.answer("results", {.status = 503, .body = "busy", .retry_after = "3600"});
    auto cfg = config();
    cfg.server_url = before.url();
    cfg.state_dir = state_dir.path();

    const pid_t child = start_runner_process(cfg);
    ASSERT_GT(child, 0);
    ChildGuard guard{child};
    std::vector<test::RecordedRequest> seen;
    for (std::size_t want = 1; count(seen, "results") == 0; ++want) {
      seen = before.wait_for_requests(want, 20s);
      if (seen.size() < want) break;
    }
    // The poster may have taken its batch while the configuration was still being
    // applied; the runner saves config.json after the last of its results is queued
    // (and so spooled). No event of the child's tells the test, so it looks for the file.
    const auto applied_file = state_dir.path() / "config.json";
    for (auto give_up = std::chrono::steady_clock::now() + 20s;
         !std::filesystem::exists(applied_file) && std::chrono::steady_clock::now() < give_up;) {
      std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(std::filesystem::exists(applied_file));
    ::kill(child, signal);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    guard.pid = 0;
    ASSERT_GE(count(seen, "results"), 1u) << "the runner never posted";
    // What the ended process left: the results it could not deliver, by run id.
    auto left = load_spool(state_dir.path());
    ASSERT_TRUE(left && *left);
    ASSERT_EQ((*left)->results.size(), 100u);
    EXPECT_EQ((*left)->dropped, 5u);
    std::set<std::string> kept;
    for (const auto& r : (*left)->results) kept.insert(r.run_id.to_string());
    if (signal == SIGTERM) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
      EXPECT_GT(count(before.requests(), "results"), count(seen, "results")) << "one last post on the way out";
    }

    // A fresh start against a listener that takes everything; the configuration and the
    // identity stay behind, so only the kept results can reach it.
    std::filesystem::remove(state_dir.path() / "config.json");
    std::filesystem::remove(state_dir.path() / "state.json");
    test::AgentListener after;
    cfg.server_url = after.url();
    start(cfg);
    std::vector<test::RecordedRequest> later;
    for (std::size_t want = 1; posted_run_ids(later).size() < 100; ++want) {
      later = after.wait_for_requests(want, 20s);
      ASSERT_GE(later.size(), want) << "signal " << signal << ": only " << posted_run_ids(later).size() << " posted";
    }
    // Nothing more comes: each result went exactly once.
    later = after.wait_for_requests(later.size() + 1, 2s);
    loop.cancel();
    const auto posted = posted_run_ids(later);
    std::set<std::string> distinct(posted.begin(), posted.end());
    EXPECT_EQ(posted.size(), 100u) << "signal " << signal;
    EXPECT_EQ(distinct.size(), 100u) << "signal " << signal;
    EXPECT_EQ(distinct, kept) << "signal " << signal;
    std::optional<std::uint64_t> reported;
    for (const auto& r : later)
      if (r.endpoint == "checkin" && !reported) reported = base::Json::parse(r.body)["results_dropped"].get<std::uint64_t>();
    EXPECT_EQ(reported, 5u) << "signal " << signal;
    auto spool = load_spool(state_dir.path());
    ASSERT_TRUE(spool && *spool);
    EXPECT_TRUE((*spool)->results.empty());
  }
}

// A configuration of one journey, as the listener serves it.
std::string one_journey_config(const std::string& name) {
  return R"({"abi":1,"revision":1,"journeys":[{"name":")" + name +
         R"(","interval":"1h","timeout":"10s","browser":{"startUrl":"https://x.test/"},"script":"1","script_hash":"h"}]})";
}

bool logged(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// A runner moved to another listener takes none of the previous listener's work along:
// the configuration applied from there is not resumed, so the new listener's is pulled
// although both name theirs alike, and the results queued for there are set aside, not
// posted; a restart on the new listener leaves them aside.
TEST_F(LoopFixture, AMovedRunnerTakesNoWorkOfThePreviousListenerAlong) {
  auto& warnings = testing::ServiceWarnings::get();
  warnings.take();
  test::AgentListener previous;
  test::AgentListener moved_to;
  const auto state_dir = dir.path() / "state";
  // What a runner of the previous listener left: its identity, the configuration it
  // applied and results that listener had not taken yet, evidence and dropped count too.
  ASSERT_TRUE(save_state(state_dir, {previous.url(), "old-id", "mvr_old"}));
  auto old_config = listener::decode_agent_config(one_journey_config("old-j"));
  ASSERT_TRUE(old_config) << old_config.error().message;
  const listener::Applied old_applied{"shared", *old_config};
  ASSERT_TRUE(save_applied(state_dir, &old_applied));
  auto old_result = journey::RunResult::make(testing::browser_journey("old-j"), "boom");
  old_result.evidence.push_back({"shot", 0, journey::EvidenceKind::screenshot, "image/png", "png bytes"});
  ASSERT_TRUE(save_spool(state_dir, {2, {old_result}}));
  const auto old_spool = testing::read_file(state_dir / kResultSpoolFileName);
  const auto old_run = old_result.run_id.to_string();
  const auto set_aside = state_dir / set_aside_file_name(previous.url());

  moved_to.answer("enroll", {.body = R"({"instance_id":"inst-moved","token":"mvd_rt_moved"})"});
  moved_to.answer("checkin", {.body = R"({"desired_artifact":"shared","next_checkin_s":3600})"});
  moved_to.answer("config", {.body = one_journey_config("new-j")});
  auto cfg = config();
  cfg.server_url = moved_to.url();
  start(cfg);
  auto seen = wait_for("config", 1, moved_to);
  ASSERT_EQ(count(seen, "config"), 1u) << "the new listener's configuration was not pulled";
  const auto first_checkin = std::find_if(seen.begin(), seen.end(), [](const auto& r) { return r.endpoint == "checkin"; });
  ASSERT_NE(first_checkin, seen.end());
  const auto reported = base::Json::parse(first_checkin->body);
  EXPECT_EQ(reported["applied_artifact"].dump(), "null");
  EXPECT_EQ(reported["results_dropped"].get<std::uint64_t>(), 0u);

  // Every journey applied has its first run within the hour: the check-in, the results
  // poster's wake and the new journey's schedule wait for it.
  ASSERT_TRUE(time.wait_for_sleepers(3));
  time.advance(3600s);
  ASSERT_TRUE(runs.wait_runs(1));
  seen = wait_for("results", 1, moved_to);
  {
    std::lock_guard lock(runs.mutex);
    EXPECT_EQ(runs.journeys, std::vector<std::string>{"new-j"});
  }
  const auto posted = posted_run_ids(seen);
  EXPECT_EQ(posted.size(), 1u);
  EXPECT_EQ(std::count(posted.begin(), posted.end(), old_run), 0);
  EXPECT_TRUE(previous.requests().empty());
  EXPECT_EQ(testing::read_file(set_aside), old_spool);
  EXPECT_TRUE(logged(warnings.take_with_fields(),
                     "WARN the results queued for the previous listener are set aside and not sent results=1 "
                     "dropped=2 file=" + set_aside.string()));

  // The next start is on the new listener with its own identity and configuration.
  stop_loop();
  const auto enrolled = count(moved_to.requests(), "enroll");
  const auto checkins = count(moved_to.requests(), "checkin");
  start(cfg);
  seen = wait_for("checkin", checkins + 1, moved_to);
  stop_loop();
  EXPECT_EQ(count(seen, "enroll"), enrolled);
  const auto last_checkin = std::find_if(seen.rbegin(), seen.rend(), [](const auto& r) { return r.endpoint == "checkin"; });
  ASSERT_NE(last_checkin, seen.rend());
  EXPECT_EQ(base::Json::parse(last_checkin->body)["applied_artifact"].dump(), "\"shared\"");
  for (const auto& id : posted_run_ids(moved_to.requests())) EXPECT_NE(id, old_run);
  auto spool = load_spool(state_dir);
  ASSERT_TRUE(spool && *spool);
  for (const auto& r : (*spool)->results) EXPECT_NE(r.run_id.to_string(), old_run);
  EXPECT_EQ(testing::read_file(set_aside), old_spool);
  EXPECT_FALSE(std::filesystem::exists(state_dir / set_aside_file_name(previous.url(), 2)));
  EXPECT_TRUE(previous.requests().empty());
  for (const auto& line : warnings.take()) EXPECT_EQ(line.find("set aside"), std::string::npos) << line;
}

// The new identity is kept only once the previous listener's work is set aside: while
// that fails, the stored identity still names the previous listener, so a process that
// ends there leaves nothing a restart would take for the new listener's, and the next
// try, in the same process or the next, goes on from where the last one stopped.
struct UnfinishedMove : LoopFixture, ::testing::WithParamInterface<bool> {};

TEST_P(UnfinishedMove, KeepsThePreviousIdentityUntilTheWorkIsAside) {
  const bool restart = GetParam();
  auto& warnings = testing::ServiceWarnings::get();
  warnings.take();
  test::AgentListener previous;
  test::AgentListener moved_to;
  const auto state_dir = dir.path() / "state";
  const State old_identity{previous.url(), "old-id", "mvr_old"};
  ASSERT_TRUE(save_state(state_dir, old_identity));
  const auto old_result = journey::RunResult::make(testing::browser_journey("old-j"), "boom");
  ASSERT_TRUE(save_spool(state_dir, {0, {old_result}}));
  const auto old_spool = testing::read_file(state_dir / kResultSpoolFileName);
  // A folder where the applied configuration would be cannot be removed as a file is.
  std::filesystem::create_directories(state_dir / kAppliedFileName / "inner");
  auto cfg = config();
  cfg.server_url = moved_to.url();
  start(cfg);
  (void)wait_for("enroll", 1, moved_to);
  ASSERT_TRUE(time.wait_for_sleepers(1)) << "no wait before the next try";
  auto stored = load_state(state_dir);
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ(**stored, old_identity);
  EXPECT_EQ(testing::read_file(state_dir / kResultSpoolFileName), old_spool);
  EXPECT_TRUE(logged(warnings.take(), "ERROR setting aside the previous listener's work: " +
                                          (state_dir / kAppliedFileName).string() + ": Is a directory (os error 21)"));

  std::filesystem::remove_all(state_dir / kAppliedFileName);
  if (restart) {
    stop_loop();
    start(cfg);
  } else {
    time.advance_to_next();
  }
  auto seen = wait_for("checkin", 1, moved_to);
  stop_loop();
  ASSERT_EQ(count(seen, "checkin"), 1u);
  EXPECT_EQ(count(seen, "enroll"), restart ? 2u : 1u);
  stored = load_state(state_dir);
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((*stored)->server_url, moved_to.url());
  // Results of the queue are spooled before the first check-in: none is the old one.
  auto spool = load_spool(state_dir);
  ASSERT_TRUE(spool && *spool);
  EXPECT_TRUE((*spool)->results.empty());
  for (const auto& id : posted_run_ids(seen)) EXPECT_NE(id, old_result.run_id.to_string());
  const auto set_aside = state_dir / set_aside_file_name(previous.url());
  EXPECT_EQ(testing::read_file(set_aside), old_spool);
  EXPECT_FALSE(std::filesystem::exists(state_dir / set_aside_file_name(previous.url(), 2)));
  EXPECT_TRUE(logged(warnings.take_with_fields(),
                     "WARN the results queued for the previous listener are set aside and not sent results=1 "
                     "dropped=0 file=" + set_aside.string()));
  EXPECT_TRUE(previous.requests().empty());
}

INSTANTIATE_TEST_SUITE_P(NextTry, UnfinishedMove, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "AfterARestart" : "InTheSameProcess"; });

}  // namespace
}  // namespace mvd::runner
