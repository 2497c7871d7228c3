/*
 * Tests how the runner turns a scheduler's state into the health and message it reports at
 * check-in, and how the check-in and enroll request bodies serialize. Each case builds a scheduler
 * over fake runs and a fake browser launcher, may await the browser engine so its outcome is
 * recorded, then sets which journey kinds exist before reading health_report. The cases fix an
 * order of checks: an unusable browser or desktop outranks dropped results, and dropped results
 * alone make the runner degraded.
 */
#include <gtest/gtest.h>

#include "base/record.h"
#include "platform/host.h"
#include "runner/checkin.h"
#include "service_fakes.h"

namespace mvd::runner {
namespace {

using testing::FakeLaunch;
using testing::FakeRuns;
using testing::make_scheduler;

// One row of the health table: whether the browser should come up, the launcher's failure text,
// which journey kinds the scheduler has, how many results were dropped, and the expected health
// and message.
struct HealthCase {
  const char* name;
  bool browser_up;
  std::optional<std::string> launch_error;  // the browser status message when it is down
  bool browser_journeys, desktop_journeys;
  std::uint64_t dropped;
  listener::Health health;
  std::optional<std::string> message;
};

TEST(HealthReport, FirstRuleThatHoldsWins) {
  const HealthCase cases[] = {
      {"no journeys, browser down", false, "chromium did not start within 30s", false, false, 0, listener::Health::failed,
       "chromium did not start within 30s"},
      {"browser journeys, browser never tried", false, std::nullopt, true, false, 0, listener::Health::failed,
       "chromium not available"},
      {"only desktop journeys ignore the browser; desktop off", false, "x", false, true, 0, listener::Health::failed,
       "desktop: desktop_user is not set in agent.toml"},
      {"browser down hides drops", false, "gone", true, false, 5, listener::Health::failed, "gone"},
      {"drops", true, std::nullopt, true, false, 3, listener::Health::degraded,
       "3 results dropped while the server was unreachable"},
      {"healthy", true, std::nullopt, true, false, 0, listener::Health::healthy, std::nullopt},
  };
  for (const auto& c : cases) {
    base::Runtime rt(1);
    FakeRuns runs;
    FakeLaunch launch;
    launch.fail = c.launch_error;
    auto s = make_scheduler(rt, runs, 2, launch);
    // The browser is awaited only when it should start or a launch error is set; in the "never
    // tried" row neither holds, so the launcher is never called and the report falls back to a
    // generic not-available message.
    if (c.browser_up || c.launch_error) {
      // The scheduler is taken by shared_ptr so it outlives the coroutine; the bool says whether
      // browser() yielded a handle.
      auto wrap = [](std::shared_ptr<Scheduler> s) -> base::Awaitable<bool> { co_return bool(co_await s->engines()->browser()); };
      EXPECT_EQ(rt.block_on(wrap(s)), c.browser_up) << c.name;
    }
    // Journey kinds are set after the browser attempt, and health_report reads both.
    s->set_journey_kinds({c.browser_journeys, c.desktop_journeys});
    const auto [health, message] = health_report(*s, c.dropped);
    EXPECT_EQ(health, c.health) << c.name;
    EXPECT_EQ(message, c.message) << c.name;
  }
}

TEST(HealthReport, DesktopJourneysNeedAnAvailableDesktop) {
  base::Runtime rt(1);
  FakeRuns runs;
  // A desktop account with every app allowed and a working browser still fails the report once
  // desktop journeys exist, because the desktop is not available.
  auto s = make_scheduler(rt, runs, 2, {}, DesktopUser::account("u"), {"*"});
  auto wrap = [](std::shared_ptr<Scheduler> s) -> base::Awaitable<bool> { co_return bool(co_await s->engines()->browser()); };
  ASSERT_TRUE(rt.block_on(wrap(s)));
  s->set_journey_kinds({true, true});
  EXPECT_EQ(health_report(*s, 0), std::pair(listener::Health::failed, std::optional<std::string>("desktop: not available")));
}

TEST(CheckinBody, MembersFollowTheRunnersState) {
  base::Runtime rt(1);
  FakeRuns runs;
  auto s = make_scheduler(rt, runs, 2, FakeLaunch{.fail = "chromium not found"});
  // No applied artifact, five dropped results and zero explore sessions; the launcher is set to
  // fail but is never awaited before the body is built.
  auto body = base::to_json(checkin_request(*s, std::nullopt, 5, 0));
  EXPECT_TRUE(body["applied_artifact"].is_null());
  EXPECT_EQ(body["health"], "failed");
  EXPECT_EQ(body["results_dropped"], 5);
  // Optional members are left out of the body rather than written as null when there is no
  // desktop, no exploration and no usage.
  EXPECT_FALSE(body.contains("desktop"));
  EXPECT_FALSE(body.contains("explore"));
  EXPECT_FALSE(body.contains("usage"));
  // Concurrency 2 is the third argument given to make_scheduler.
  EXPECT_EQ(body["browser"], base::Json::parse(R"({"available":false,"concurrency":2,"message":null})"));

  auto with = base::to_json(checkin_request(*s, "art", 0, 4));
  EXPECT_EQ(with["applied_artifact"], "art");
  EXPECT_EQ(with["explore"], base::Json::parse(R"({"sessions":4})"));

  // The desktop member of the enroll body appears only when the engines have a desktop account,
  // and the account name keeps its backslash as given.
  auto desktop = make_scheduler(rt, runs, 1, {}, DesktopUser::account("CORP\\u"), {"notepad"});
  auto enroll = base::to_json(enroll_request(*desktop->engines()));
  EXPECT_EQ(enroll["os"], "windows");
  EXPECT_EQ(enroll["arch"], "x86_64");
  EXPECT_EQ(enroll["version"], "1.0.0-rc.7");
  EXPECT_EQ(enroll["hostname"], platform::host_name());
  EXPECT_FALSE(platform::host_name().empty());
  EXPECT_EQ(enroll["desktop"]["user"], "CORP\\u");
  EXPECT_FALSE(base::to_json(enroll_request(*s->engines())).contains("desktop"));
}

}  // namespace
}  // namespace mvd::runner
