#include "runner/usage_sessions.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "base/async/task.h"
#include "platform/fake/sessions.h"
#include "support/manual_time.h"
#include "support/scratch_dir.h"
#include "usage/totals.h"

namespace mvd::runner {
namespace {

using platform::ConnectState;
using platform::SessionInfo;

// Waits until the fake has been asked for `count` starts; false if that never happens
// (a guard against a hung test, not a bound on speed).
bool wait_for_starts(platform::FakeSessions& sessions, std::size_t count) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < give_up) {
    if (sessions.started_in().size() >= count) return true;
    std::this_thread::yield();
  }
  return false;
}

// The runner keeps one worker in each active, unlocked session of the machine's list, and
// a session that locks loses its worker until it is unlocked again.
TEST(UsageSessionWorkers, OneWorkerPerActiveUnlockedSession) {
  mvd::testing::ScratchDir dir;
  auto sessions = std::make_shared<platform::FakeSessions>();
  std::vector<SessionInfo> table{{"PC01\\ann", 1, ConnectState::active, false},
                                 {"PC01\\bob", 2, ConnectState::active, std::nullopt},
                                 {"PC01\\cat", 3, ConnectState::disconnected, false},
                                 {"PC01\\dan", 4, ConnectState::active, true}};
  sessions->set_sessions(table);

  auto context = std::make_shared<usage::WebSamplerContext>();
  context->sessions = session_workers(sessions);
  context->executable = dir.path() / "worker";
  // A worker reports once and then runs until it is ended.
  std::ofstream(context->executable) << "#!/bin/sh\nprintf '{\"domains\":{\"example.com\":3}}\\n'\nexec sleep 600\n";
  ::chmod(context->executable.c_str(), 0755);
  context->domains = {"example.com"};
  context->idle_threshold = "1m";
  context->totals_path = dir.path() / "usage.json";
  context->totals = std::make_shared<usage::SharedTotals>();
  context->metrics = std::make_shared<usage::UsageMetrics>();
  mvd::test::ManualTime time{base::UtcTime{}};
  context->time = &time;

  base::Runtime runtime(2);
  auto task = base::spawn_task(runtime.executor(), usage::run_web_sampler(context));
  ASSERT_TRUE(wait_for_starts(*sessions, 2));
  ASSERT_TRUE(time.wait_for_sleepers(1));
  EXPECT_EQ(sessions->started_in(), (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(sessions->last_args(), (std::vector<std::string>{"usage-worker", "--idle-after", "60", "--domains", "example.com"}));

  // Locked: the worker of session 1 ends and none starts in its place.
  table[0].locked = true;
  sessions->set_sessions(table);
  auto before = time.now();
  time.advance(usage::kSessionPass);
  ASSERT_TRUE(time.wait_for_sleeper_beyond(before + usage::kSessionPass));
  EXPECT_EQ(sessions->started_in().size(), 2u);

  // Unlocked again: a new worker, which could not start had the old one been kept.
  table[0].locked = false;
  sessions->set_sessions(table);
  before = time.now();
  time.advance(usage::kSessionPass);
  ASSERT_TRUE(time.wait_for_sleeper_beyond(before + usage::kSessionPass));
  EXPECT_EQ(sessions->started_in(), (std::vector<std::uint32_t>{1, 2, 1}));

  task.cancel();
  runtime.shutdown();
}

TEST(UsageSessionWorkers, AFailedStartIsTheSessionsError) {
  auto sessions = std::make_shared<platform::FakeSessions>();
  sessions->fail_starts("Operation not permitted (os error 1)");
  auto workers = session_workers(sessions);
  auto started = workers->start(7, "/bin/true", {});
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().message, "Operation not permitted (os error 1)");
  EXPECT_EQ(sessions->started_in(), (std::vector<std::uint32_t>{7}));
}

}  // namespace
}  // namespace mvd::runner
