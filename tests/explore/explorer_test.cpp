/*
 * Tests Explorer's bookkeeping by calling it directly, with no poll loop. It covers session
 * entries and in-progress ids counted against the capacity, taking sessions that died or aged out,
 * removal by identity, and desktop permits that live inside entries. Every session is opened
 * through FakeEngines' browser engine, so a test can flip that surface's liveness through
 * last_alive.
 */
#include <gtest/gtest.h>

#include "explore/explorer.h"
#include "explore_fakes.h"

namespace mvd::explore {
namespace {

using journey::testing::run_task;
using testing::FakeEngine;
using testing::FakeEngines;
using testing::id;

struct ExplorerTest : ::testing::Test {
  base::Runtime rt{2};
  std::shared_ptr<FakeEngines> engines = std::make_shared<FakeEngines>(rt.executor());
  // Declaration order matters: make() uses rt and engines, which are initialised before this
  // member.
  std::shared_ptr<Explorer> explorer = make(2);

  std::shared_ptr<Explorer> make(std::uint32_t capacity) {
    auto api = listener::ApiClient::make("http://127.0.0.1:9", {});
    return std::make_shared<Explorer>(rt.executor(), std::move(*api), "mvr_token", engines, capacity, std::nullopt);
  }
  std::shared_ptr<HeldSession> session() {
    // Each call opens a new surface and repoints engines->browser->last_alive at it, which is why
    // the test reads dead_flag straight after opening dead.
    auto opened = testing::run(rt, ExploreSession::open(engines->browser, listener::OpenOptions{}));
    return std::make_shared<HeldSession>(rt.executor(), std::move(opened->session));
  }
};

TEST_F(ExplorerTest, HeldIdsListSessionsThenRequestsInProgress) {
  explorer->insert(id(2), SessionEntry{session(), std::nullopt});
  explorer->insert(id(1), SessionEntry{session(), std::nullopt});
  explorer->add_in_progress(id(3));
  // id(3) goes in twice but is listed once. Sessions come first in id order, whatever order they
  // were inserted, and the in-progress ids follow.
  explorer->add_in_progress(id(3));
  EXPECT_EQ(explorer->held_ids(), (std::vector<base::Uuid>{id(1), id(2), id(3)}));
  // Three held against a capacity of 2 gives 0, not a wrapped unsigned value.
  EXPECT_EQ(explorer->free_capacity(), 0u);  // three held against a capacity of two
  explorer->remove_in_progress(id(3));
  // Still 0, since two sessions remain against 2. Removing id(1) then leaves 2 - 1 = 1.
  EXPECT_EQ(explorer->free_capacity(), 0u);
  explorer->remove(id(1));
  EXPECT_EQ(explorer->free_capacity(), 1u);
}

TEST_F(ExplorerTest, EndedSessionsPassOverBusyOnesAndTakeDeadOnes) {
  auto busy = session();
  auto dead = session();
  auto dead_flag = engines->browser->last_alive;
  auto fresh = session();
  explorer->insert(id(1), SessionEntry{busy, std::nullopt});
  explorer->insert(id(2), SessionEntry{dead, std::nullopt});
  explorer->insert(id(3), SessionEntry{fresh, std::nullopt});
  dead_flag->store(false);

  // One second past the age limit, so every session counts as too old at this time.
  const auto later = base::Clock::now() + kSessionAgeLimit + std::chrono::seconds(1);
  {
    // While busy's lock is held, take_ended skips it. At now only the dead id(2) leaves; at later
    // the aged id(3) leaves. Once the guard goes out of scope, busy is taken too.
    auto guard = busy->lock.try_lock();
    ASSERT_TRUE(guard);
    auto now_ended = explorer->take_ended(base::Clock::now());
    ASSERT_EQ(now_ended.size(), 1u);
    EXPECT_EQ(now_ended[0].first, id(2));
    auto later_ended = explorer->take_ended(later);
    ASSERT_EQ(later_ended.size(), 1u);
    EXPECT_EQ(later_ended[0].first, id(3));
  }
  auto last = explorer->take_ended(later);
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(last[0].first, id(1));
  EXPECT_EQ(explorer->session_count(), 0u);
}

TEST_F(ExplorerTest, ADeadSessionLeavesByIdentity) {
  auto old = session();
  auto newer = session();
  explorer->insert(id(1), SessionEntry{newer, std::nullopt});
  // Removal compares the stored pointer, so an older session under the same id leaves the newer
  // entry in place.
  EXPECT_FALSE(explorer->remove_if_same(id(1), old));
  EXPECT_EQ(explorer->find(id(1)), newer);
  EXPECT_TRUE(explorer->remove_if_same(id(1), newer));
}

TEST_F(ExplorerTest, DroppingADesktopEntryGivesThePermitBack) {
  auto permit = engines->try_desktop();
  ASSERT_TRUE(permit);
  EXPECT_FALSE(engines->try_desktop());
  explorer->insert(id(1), SessionEntry{session(), std::move(permit)});
  EXPECT_FALSE(engines->try_desktop());
  // insert hands back the entry it replaced, and the permit stays held until that returned entry
  // is destroyed.
  auto replaced = explorer->insert(id(1), SessionEntry{session(), std::nullopt});
  ASSERT_TRUE(replaced);
  EXPECT_FALSE(engines->try_desktop());  // the replaced entry still holds it
  replaced.reset();
  EXPECT_TRUE(engines->try_desktop());
}

}  // namespace
}  // namespace mvd::explore
