/*
 * Tests ResultQueue's bounds and its operations by run id. The queue holds at most 100 results and
 * drops the oldest beyond that. It drops results whose start is 24 h or more before the time
 * passed to push or prune, and counts every drop. Its total evidence is limited to 64 MiB,
 * stripped oldest first. take_batch copies a prefix limited by count and bytes. The last test
 * checks the defaults RunResult::make and with_message set.
 */
#include <gtest/gtest.h>

#include "journey/model/runnable.h"
#include "runner/results.h"

namespace mvd::runner {
namespace {

using namespace std::chrono;
using journey::RunResult;

constexpr std::uint64_t MiB = 1024 * 1024;
// A fixed instant, so every age in the cases is exact.
const base::UtcTime now = base::UtcTime(seconds(1'800'000'000));

// With evidence_bytes, the result gets one screenshot and a step that refers to index 0. This lets
// the tests check that stripping also clears the step's reference.
RunResult result(std::string name, std::uint64_t evidence_bytes = 0, base::UtcTime started = now) {
  journey::RunnableJourney j;
  j.name = std::move(name);
  auto r = RunResult::make(j, "");
  r.started_at = started;
  if (evidence_bytes) {
    r.evidence.push_back({"shot", 0, journey::EvidenceKind::screenshot, "image/png", std::string(evidence_bytes, 'x')});
    r.steps.push_back({});
    r.steps.back().evidence.push_back(0);
  }
  return r;
}

std::vector<std::string> names(const ResultQueue& q) {
  std::vector<std::string> out;
  for (const auto& r : q.entries()) out.push_back(r.journey);
  return out;
}

// 100 is the count bound. The 101st push evicts r0 and counts one drop.
TEST(ResultQueue, CountBoundDropsTheOldest) {
  ResultQueue q;
  for (int i = 0; i < 100; ++i) q.push(result("r" + std::to_string(i)), now);
  EXPECT_EQ(q.dropped(), 0u);
  q.push(result("new"), now);
  EXPECT_EQ(q.size(), 100u);
  EXPECT_EQ(q.dropped(), 1u);
  EXPECT_EQ(q.entries().front().journey, "r1");
  EXPECT_EQ(q.entries().back().journey, "new");
}

// The second push argument is the current time. At now, the three results started 25 h earlier are
// expired and dropped: 100 - 3 + 1 = 98 entries, 3 drops, and r0 first.
TEST(ResultQueue, ExpiredAndOverflowInOnePushAreBothCounted) {
  ResultQueue q;
  for (int i = 0; i < 3; ++i) q.push(result("old" + std::to_string(i), 0, now - hours(25)), now - hours(2));
  for (int i = 0; i < 97; ++i) q.push(result("r" + std::to_string(i)), now - hours(2));
  ASSERT_EQ(q.size(), 100u);
  q.push(result("new"), now);
  EXPECT_EQ(q.dropped(), 3u);
  EXPECT_EQ(q.size(), 98u);
  EXPECT_EQ(q.entries().front().journey, "r0");
}

// Exactly 24 h old is expired; 100 ms short of it is not. A negative age, or zero, never expires.
TEST(ResultQueue, AgeLimit) {
  struct Case { nanoseconds age; bool expired; };
  const Case cases[] = {
      {hours(24), true},
      {hours(24) + hours(100), true},
      {seconds(86'399) + milliseconds(900), false},
      {-hours(1000), false},  // started "in the future": never expired
      {nanoseconds(0), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(result_expired(now - c.age, now), c.expired) << c.age.count();
    ResultQueue q;
    q.push(result("a", 0, now - c.age), now - c.age);
    q.prune(now);
    EXPECT_EQ(q.size(), c.expired ? 0u : 1u);
    EXPECT_EQ(q.dropped(), c.expired ? 1u : 0u);
  }
  // Ages beyond what 64-bit nanoseconds hold are still judged right.
  EXPECT_TRUE(result_expired(base::UtcTime::min(), base::UtcTime::max()));
  EXPECT_TRUE(result_expired(base::UtcTime::min(), now));
  EXPECT_FALSE(result_expired(base::UtcTime::max(), base::UtcTime::min()));
}

// 8 x 8 MiB fills the 64 MiB bound exactly. Adding 2 MiB gives 66 MiB, and stripping the oldest 8
// MiB brings the total to 58 MiB.
TEST(ResultQueue, EvidenceBoundStripsOldestFirst) {
  ResultQueue q;
  for (int i = 0; i < 8; ++i) q.push(result("r" + std::to_string(i), 8 * MiB), now);
  // 8 x 8 MiB = 64 MiB: within the bound.
  for (const auto& r : q.entries()) EXPECT_EQ(r.evidence_bytes(), 8 * MiB);
  q.push(result("new", 2 * MiB), now);  // 66 MiB: the oldest loses its evidence
  EXPECT_EQ(q.entries()[0].evidence_bytes(), 0u);
  EXPECT_TRUE(q.entries()[0].steps[0].evidence.empty());
  EXPECT_EQ(q.entries()[1].evidence_bytes(), 8 * MiB);
  EXPECT_EQ(q.entries().back().evidence_bytes(), 2 * MiB);
  EXPECT_EQ(q.size(), 9u);
  EXPECT_EQ(q.dropped(), 0u);
}

// A single result over the bound keeps its place but loses all its evidence.
TEST(ResultQueue, OneHugeResultStaysWithoutEvidence) {
  ResultQueue q;
  q.push(result("huge", 65 * MiB), now);
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q.entries()[0].evidence_bytes(), 0u);
}

// Traces a = 5, b = 4, c = 1 MiB. With 8 MiB, 5 + 4 = 9 exceeds the limit, so the batch stops
// after a. With 10 MiB, all three fit exactly.
TEST(ResultQueue, TakeBatch) {
  ResultQueue q;
  q.push(result("a", 5 * MiB), now);
  q.push(result("b", 4 * MiB), now);
  q.push(result("c", 1 * MiB), now);
  struct Case { std::size_t max; std::uint64_t limit; std::vector<std::string> expect; };
  const Case cases[] = {
      {20, 8 * MiB, {"a"}},  // b does not fit and ends the batch; c is not considered
      {20, 10 * MiB, {"a", "b", "c"}},
      {2, 10 * MiB, {"a", "b"}},
      {0, 10 * MiB, {}},
      {20, 1, {"a"}},  // the first is taken however large
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    for (const auto& r : q.take_batch(c.max, c.limit)) got.push_back(r.journey);
    EXPECT_EQ(got, c.expect) << c.max << " " << c.limit;
  }
  // take_batch copies results and leaves the queue unchanged.
  EXPECT_EQ(q.size(), 3u);
  EXPECT_EQ(q.take_batch(20, 10 * MiB)[0].evidence[0].data.size(), 5 * MiB);  // a deep copy
  EXPECT_TRUE(ResultQueue{}.take_batch(20, 8 * MiB).empty());
}

// twice sits in the queue twice. drop_evidence strips only the first copy, while remove deletes
// both.
TEST(ResultQueue, RemoveAndDropEvidenceByRunId) {
  ResultQueue q;
  auto twice = result("twice", 10);
  q.push(result("first"), now);
  q.push(twice, now);
  q.push(result("other", 10), now);
  q.push(twice, now);
  q.drop_evidence(twice.run_id);
  EXPECT_EQ(q.entries()[1].evidence_bytes(), 0u);
  EXPECT_EQ(q.entries()[3].evidence_bytes(), 10u);
  q.remove(twice.run_id);
  EXPECT_EQ(names(q), (std::vector<std::string>{"first", "other"}));
  q.remove(base::Uuid::v7());  // unknown: nothing happens
  q.drop_evidence(base::Uuid::v7());
  EXPECT_EQ(q.size(), 2u);
  EXPECT_EQ(q.dropped(), 0u);
}

// 105 pushes give 5 drops, and one more makes 6. Acknowledging the reported 5 leaves 1, and a
// larger acknowledgement stops at 0.
TEST(ResultQueue, AcknowledgeDroppedSubtractsNotBelowZero) {
  ResultQueue q;
  for (int i = 0; i < 105; ++i) q.push(result("r"), now);
  ASSERT_EQ(q.dropped(), 5u);
  const auto reported = q.dropped();
  q.push(result("r"), now);  // one more drop while the check-in is under way
  q.acknowledge_dropped(reported);
  EXPECT_EQ(q.dropped(), 1u);
  q.acknowledge_dropped(50);
  EXPECT_EQ(q.dropped(), 0u);
}

// A fresh result starts as an error with an empty message and zero duration, so a run that never
// finishes still reports something.
TEST(RunResultStart, FreshIdsIncreaseAndMessageIsPresent) {
  journey::RunnableJourney j;
  j.name = "n";
  j.revision = -3;
  j.script_hash = "h";
  auto a = RunResult::make(j, "");
  auto b = RunResult::with_message(j, "boom");
  EXPECT_LT(a.run_id, b.run_id);
  ASSERT_TRUE(a.message);
  EXPECT_EQ(*a.message, "");
  EXPECT_EQ(a.result, journey::RunOutcome::error);
  EXPECT_EQ(a.duration_ms, 0u);
  EXPECT_FALSE(a.output);
  EXPECT_FALSE(a.request);
  EXPECT_EQ(b.revision, -3);
  EXPECT_EQ(b.script_hash, "h");
  EXPECT_EQ(*b.message, "boom");
}

}  // namespace
}  // namespace mvd::runner
