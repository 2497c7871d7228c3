/*
 * Exercises a table of waiting callers keyed by numeric id. add hands back a one-shot receiver for
 * an id, complete delivers a value to that receiver and drops its entry, and remove, release_group
 * and close drop entries so their receivers end with no value. Each test reads the outcome by
 * driving the receivers on a Runtime.
 */
#include "base/async/pending_replies.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/async/runtime.h"

namespace mvd::base {
namespace {

using Replies = PendingReplies<std::string>;

// Wrapping the receive in a coroutine lets it be passed both to block_on and to spawn_future; an
// empty optional means the sending side was dropped without a value.
Awaitable<std::optional<std::string>> receive(OneShotReceiver<std::string> reply) { co_return co_await reply.recv(); }

// What a caller ends with: its reply, or "(gone)" when none will come.
std::string answer_of(Runtime& rt, OneShotReceiver<std::string> reply) {
  auto got = rt.block_on(receive(std::move(reply)));
  return got ? *got : "(gone)";
}

TEST(PendingReplies, HandsEachReplyToTheCallerOfItsIdInAnyOrder) {
  Runtime rt(2);
  Replies replies;
  auto first = replies.add(1, rt.executor());
  auto second = replies.add(2, rt.executor());
  // add gives an empty optional when it refuses a caller, as it does after close; here both calls
  // must succeed.
  ASSERT_TRUE(first && second);
  EXPECT_EQ(replies.size(), 2u);

  // Answering in the reverse order of adding shows that replies are matched by id, not by
  // position. Each successful complete drops its entry, so size falls from 2 to 0.
  EXPECT_TRUE(replies.complete(2, "answer to 2"));
  EXPECT_TRUE(replies.complete(1, "answer to 1"));
  EXPECT_EQ(replies.size(), 0u);
  EXPECT_EQ(answer_of(rt, std::move(*second)), "answer to 2");
  EXPECT_EQ(answer_of(rt, std::move(*first)), "answer to 1");
}

TEST(PendingReplies, UnknownAnsweredAndRemovedIdsFindNoCaller) {
  Runtime rt(1);
  Replies replies;
  auto kept = replies.add(1, rt.executor());
  auto removed = replies.add(2, rt.executor());
  ASSERT_TRUE(kept && removed);
  replies.remove(2);
  replies.remove(99);  // harmless

  // complete returns false for an id that was never added, one that was removed, or one already
  // answered; the second complete on id 1 finds nothing.
  EXPECT_FALSE(replies.complete(99, "stray"));
  EXPECT_FALSE(replies.complete(2, "late"));
  EXPECT_EQ(answer_of(rt, std::move(*removed)), "(gone)");
  EXPECT_TRUE(replies.complete(1, "once"));
  EXPECT_FALSE(replies.complete(1, "twice"));
  EXPECT_EQ(answer_of(rt, std::move(*kept)), "once");
}

TEST(PendingReplies, ClosingReleasesEveryCallerAndRefusesLaterOnes) {
  Runtime rt(2);
  Replies replies;
  std::vector<OneShotReceiver<std::string>> waiting;
  for (std::uint64_t id = 1; id <= 3; ++id) waiting.push_back(*replies.add(id, rt.executor()));
  // One caller already waits in a task of its own when the close comes.
  auto in_task = spawn_future(rt.executor(), receive(std::move(waiting.back())));
  waiting.pop_back();

  replies.close();
  EXPECT_EQ(in_task.get(), std::nullopt);
  for (auto& reply : waiting) EXPECT_EQ(answer_of(rt, std::move(reply)), "(gone)");
  // After close, add refuses new ids and complete finds nothing, so the table stays empty.
  EXPECT_FALSE(replies.add(4, rt.executor()));
  EXPECT_FALSE(replies.complete(1, "after the close"));
  EXPECT_EQ(replies.size(), 0u);
}

TEST(PendingReplies, ReleasingAGroupReleasesItsCallersOnly) {
  Runtime rt(2);
  Replies replies;
  auto in_group = replies.add(1, rt.executor(), "A");
  auto other_group = replies.add(2, rt.executor(), "B");
  auto no_group = replies.add(3, rt.executor());
  auto also_in_group = replies.add(4, rt.executor(), "A");
  ASSERT_TRUE(in_group && other_group && no_group && also_in_group);
  auto in_task = spawn_future(rt.executor(), receive(std::move(*in_group)));

  // release_group returns how many entries it dropped; here ids 1 and 4 share group "A". The empty
  // name matches nothing, because entries added without a group belong to no group.
  EXPECT_EQ(replies.release_group("A"), 2u);
  EXPECT_EQ(in_task.get(), std::nullopt);
  EXPECT_EQ(answer_of(rt, std::move(*also_in_group)), "(gone)");
  EXPECT_FALSE(replies.complete(1, "late"));
  EXPECT_EQ(replies.release_group("A"), 0u);
  EXPECT_EQ(replies.release_group(""), 0u) << "calls without a group are no group";
  EXPECT_EQ(replies.size(), 2u);

  // The others are answered as before, and the group takes new callers.
  EXPECT_TRUE(replies.complete(2, "to B"));
  EXPECT_TRUE(replies.complete(3, "to none"));
  EXPECT_EQ(answer_of(rt, std::move(*other_group)), "to B");
  EXPECT_EQ(answer_of(rt, std::move(*no_group)), "to none");
  // A released group name can be reused by later adds.
  auto later = replies.add(5, rt.executor(), "A");
  ASSERT_TRUE(later);
  EXPECT_TRUE(replies.complete(5, "again"));
  EXPECT_EQ(answer_of(rt, std::move(*later)), "again");
}

}  // namespace
}  // namespace mvd::base
