/*
 * Tests the desktop side of Engines: it finds the configured account's session through fake
 * platform sessions, starts a fake desktop worker there, reuses that worker while it lives and
 * reports desktop_status. DesktopFixture pairs a two-thread runtime with FakeSessions. engines()
 * builds an Engines whose browser launcher always fails and which allows every app, and failure()
 * awaits desktop_session and returns "started" or the error. Later tests refresh the session
 * state, warm the desktop up, and run a scheduled desktop journey through Scheduler down to the
 * worker.
 */
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>

#include "base/async/runtime.h"
#include "platform/fake/sessions.h"
#include "runner/engines.h"
#include "runner/scheduler.h"
#include "runner/service.h"
#include "runner/service_fakes.h"
#include "runner/service_warnings.h"
#include "support/fake_desktop_worker.h"

namespace mvd::runner {
namespace {

using namespace std::chrono_literals;
using platform::ConnectState;
using platform::SessionInfo;
using Session = base::Result<std::shared_ptr<desktop::WorkerSession>>;

// A launcher that always fails, so only the desktop path is exercised.
BrowserLauncher no_browser() {
  return []() -> base::Awaitable<base::Result<BrowserHandle>> { co_return base::fail("no browser here"); };
}

struct DesktopFixture {
  base::Runtime rt{2};
  std::shared_ptr<platform::FakeSessions> sessions = std::make_shared<platform::FakeSessions>();

  // scenario picks how the fake worker behaves; "normal", "protocol2" and "exit" are used here.
  std::shared_ptr<Engines> engines(DesktopUser user, const std::string& scenario = "normal") {
    desktop::DesktopWorkerSetup setup{sessions, mvd::testing::fake_worker(scenario), {}};
    return std::make_shared<Engines>(rt.executor(), no_browser(), 1, std::move(user), std::vector<std::string>{"*"},
                                     std::move(setup));
  }
  // block_on drives the session coroutine to completion on the fixture's runtime.
  std::string failure(Engines& engines) {
    auto session = rt.block_on(engines.desktop_session());
    return session ? "started" : session.error().message;
  }
};

TEST(DesktopEngine, RefusalsBeforeAnyWorkerStarts) {
  DesktopFixture f;
  // Each entry gives the account with its domain prefix, the session id, the connect state and a
  // lock flag, with nullopt meaning unknown.
  f.sessions->set_sessions({{"PC01\\bob", 1, ConnectState::active, std::nullopt},
                            {"PC01\\carol", 2, ConnectState::disconnected, std::nullopt},
                            {"PC01\\dave", 3, ConnectState::other, std::nullopt}});
  struct Case {
    DesktopUser user;
    std::string want;
  };
  // A plain name matches an account in any domain, but a name with a domain must match it, so
  // CORP\bob does not find PC01\bob. An off user returns its reason verbatim, and disconnected or
  // other sessions are refused before any start.
  const Case cases[] = {
      {DesktopUser::off("desktop_user is not set in agent.toml"), "desktop_user is not set in agent.toml"},
      {DesktopUser::account("alice"), "alice is not logged on; desktop journeys need its session (autologon)"},
      {DesktopUser::account("CORP\\bob"), "CORP\\bob is not logged on; desktop journeys need its session (autologon)"},
      {DesktopUser::account("carol"), "the session of carol is not active (Disconnected)"},
      {DesktopUser::account("dave"), "the session of dave is not active (Other)"},
  };
  for (const auto& c : cases) {
    auto engines = f.engines(c.user);
    EXPECT_EQ(f.failure(*engines), c.want);
    const auto status = engines->desktop_status();
    EXPECT_FALSE(status.available);
    EXPECT_EQ(status.message, c.want);
  }
  EXPECT_TRUE(f.sessions->started_in().empty());
}

TEST(DesktopEngine, StartErrorsOfTheWorker) {
  DesktopFixture f;
  f.sessions->set_sessions({{"PC01\\alice", 4, ConnectState::active, std::nullopt}});
  // A worker that speaks another protocol version or exits fails the session; after fail_starts,
  // every start fails with the session id (4) in the message.
  EXPECT_EQ(f.failure(*f.engines(DesktopUser::account("alice"), "protocol2")),
            "desktop worker: the worker speaks protocol 2, this binary 1");
  EXPECT_EQ(f.failure(*f.engines(DesktopUser::current(false), "exit")), "desktop worker: the worker has stopped");
  f.sessions->fail_starts("Operation not permitted (os error 1)");
  EXPECT_EQ(f.failure(*f.engines(DesktopUser::account("alice"))),
            "desktop worker: starting the worker in session 4: Operation not permitted (os error 1)");
}

TEST(DesktopEngine, OneWorkerReusedWhileAliveAndTheStatusItReports) {
  DesktopFixture f;
  // Two sessions for one account; the active one, session 4, is used, and the upper-case name
  // still matches.
  f.sessions->set_sessions({{"PC01\\alice", 1, ConnectState::disconnected, std::nullopt},
                            {"PC01\\alice", 4, ConnectState::active, std::nullopt}});
  auto engines = f.engines(DesktopUser::account("ALICE"));
  auto first = f.rt.block_on(engines->desktop_session());
  ASSERT_TRUE(first) << first.error().message;
  auto status = engines->desktop_status();
  EXPECT_TRUE(status.available);
  EXPECT_EQ(status.user, "PC01\\alice");
  EXPECT_EQ(status.session, 3u) << "the worker's own session id";
  EXPECT_FALSE(status.message);
  auto second = f.rt.block_on(engines->desktop_session());
  ASSERT_TRUE(second);
  // The second call returns the same worker object rather than starting another.
  EXPECT_EQ(second->get(), first->get());
  EXPECT_EQ(f.sessions->started_in(), std::vector<std::uint32_t>{4});

  // Once its worker has gone, the next call starts another.
  f.rt.block_on((*first)->let_go());
  auto third = f.rt.block_on(engines->desktop_session());
  ASSERT_TRUE(third);
  EXPECT_NE(third->get(), first->get());
  EXPECT_EQ(f.sessions->started_in().size(), 2u);
  f.rt.block_on((*third)->let_go());
}

TEST(DesktopEngine, RefreshReadsTheAccountsSession) {
  DesktopFixture f;
  struct Case {
    std::vector<SessionInfo> sessions;
    bool available;
    std::optional<listener::SessionState> state;
    std::optional<std::uint32_t> session;
    std::optional<std::string> message;
  };
  // refresh_desktop_state maps the connect state and lock flag to a SessionState; only an active,
  // unlocked session is available. status.user stays the configured name here, whereas after a
  // worker starts it is the session's full account name.
  const Case cases[] = {
      {{{"PC01\\alice", 2, ConnectState::active, std::nullopt}}, true, listener::SessionState::active, 2, std::nullopt},
      {{{"PC01\\alice", 2, ConnectState::active, true}}, false, listener::SessionState::locked, 2,
       "the session is locked; input does not reach apps"},
      {{{"PC01\\alice", 3, ConnectState::disconnected, false}}, false, listener::SessionState::disconnected, 3,
       "the session is disconnected (an RDP client left); nothing renders until it is connected to the console"},
      {{{"PC01\\alice", 5, ConnectState::other, std::nullopt}}, false, listener::SessionState::other, 5, "the session is other"},
      // Logged off: the session recorded last stays.
      {{}, false, listener::SessionState::logged_off, 5, "alice is not logged on; desktop journeys need its session (autologon)"},
  };
  auto engines = f.engines(DesktopUser::account("alice"));
  for (const auto& c : cases) {
    f.sessions->set_sessions(c.sessions);
    engines->refresh_desktop_state();
    const auto status = engines->desktop_status();
    EXPECT_EQ(status.available, c.available);
    EXPECT_EQ(status.state, c.state);
    EXPECT_EQ(status.session, c.session);
    EXPECT_EQ(status.message, c.message);
    EXPECT_EQ(status.user, "alice");
  }
  // For the current user, refresh leaves the status unchanged and no session state is recorded.
  auto current = f.engines(DesktopUser::current(false));
  const auto before = current->desktop_status();
  current->refresh_desktop_state();
  EXPECT_EQ(current->desktop_status(), before);
  EXPECT_FALSE(before.state);
}

TEST(DesktopEngine, WarmUpWarnsOfAFailedStartAndReadsTheSessionAgain) {
  // ServiceWarnings is shared across the process; take() drains it, and the call after refresh
  // drops anything logged before warm-up.
  auto& warnings = testing::ServiceWarnings::get();
  struct Case {
    const char* name;
    std::optional<bool> locked;
    bool fail_start;
    std::vector<std::string> logged;
    std::size_t started;
  };
  // A locked session starts no worker and logs nothing, while a refused start logs one WARN whose
  // text repeats the worker prefix.
  const Case cases[] = {
      {"started", std::nullopt, false, {}, 1},
      {"refused", std::nullopt, true,
       {"WARN desktop worker: desktop worker: starting the worker in session 4: Operation not permitted (os error 1)"}, 1},
      {"locked", true, false, {}, 0},
  };
  for (const auto& c : cases) {
    DesktopFixture f;
    f.sessions->set_sessions({{"PC01\\alice", 4, ConnectState::active, c.locked}});
    if (c.fail_start) f.sessions->fail_starts("Operation not permitted (os error 1)");
    auto engines = f.engines(DesktopUser::account("alice"));
    engines->refresh_desktop_state();
    warnings.take();
    f.rt.block_on(warm_up_desktop(*engines));
    EXPECT_EQ(warnings.take(), c.logged) << c.name;
    // After a failed start the status is the session's again, not the start's failure.
    const auto status = engines->desktop_status();
    EXPECT_EQ(status.available, !c.locked) << c.name;
    EXPECT_EQ(status.state, c.locked ? listener::SessionState::locked : listener::SessionState::active) << c.name;
    EXPECT_EQ(status.message.has_value(), c.locked.has_value()) << c.name;
    EXPECT_EQ(f.sessions->started_in().size(), c.started) << c.name;
    // A successful warm-up leaves the worker running; the test takes it and lets it go so it does
    // not outlive the fixture.
    if (c.started && !c.fail_start) {
      auto kept = f.rt.block_on(engines->desktop_session());
      ASSERT_TRUE(kept) << c.name;
      f.rt.block_on((*kept)->let_go());
    }
  }
}

TEST(DesktopEngine, AScheduledDesktopRunReachesTheWorker) {
  DesktopFixture f;
  f.sessions->set_sessions({{"PC01\\alice", 4, ConnectState::active, std::nullopt}});
  auto engines = f.engines(DesktopUser::account("alice"));
  // One scheduler with instance id "instance-1", the engines, concurrency 1 and an empty browser
  // run.
  auto scheduler = std::make_shared<Scheduler>(f.rt.executor(), "instance-1", engines, 1, BrowserJourneyRun{});
  auto journey = testing::desktop_journey("notes", "Notepad");
  journey.timeout = 30s;
  // The script fills an edit control, reads the text back and waits for a window that the fake
  // worker reports as 'Invoice 42'; all of it forms the single step "Type".
  journey.script =
      "app.step('Type');\n"
      "app.fill({ role: 'edit' }, 'hello');\n"
      "app.assert(app.readText({ role: 'edit' }) === 'hello', 'the text was typed');\n"
      "app.assert(app.waitFor({ window: 'invoice' }) === 'Invoice 42', 'the window is there');\n";
  // The caller must hold the journey's running lock before run_scheduled takes it over; use_future
  // and get() then block until the run, given 1s, has finished.
  auto running = scheduler->running_lock(journey.name)->try_lock();
  ASSERT_TRUE(running);
  // Runs take a strand, as scheduled runs do.
  boost::asio::co_spawn(boost::asio::make_strand(f.rt.executor()),
                        run_scheduled(1s, scheduler, std::make_shared<const journey::RunnableJourney>(journey),
                                      std::move(*running)),
                        boost::asio::use_future)
      .get();
  // Copies the queued results out through with_results.
  auto results = scheduler->with_results(
      [](ResultQueue& q) { return std::vector<journey::RunResult>(q.entries().begin(), q.entries().end()); });
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].result, journey::RunOutcome::passed) << results[0].message.value_or("");
  ASSERT_EQ(results[0].steps.size(), 1u);
  EXPECT_EQ(results[0].steps[0].name, "Type");
  // The fill's settling time makes the step last at least 250 ms.
  EXPECT_GE(results[0].steps[0].duration_ms, 250u) << "the fill settled";
  // try_desktop succeeding shows the run handed its desktop permit back.
  EXPECT_TRUE(engines->try_desktop()) << "the permit was given back";
}

}  // namespace
}  // namespace mvd::runner
