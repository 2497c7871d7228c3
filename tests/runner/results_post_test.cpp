/*
 * Tests the results poster, the coroutine that uploads queued run results in batches and waits
 * between failed attempts. FakeUploads plays the listener: it records each batch and each
 * requested pause under one mutex, answers from a scripted deque and then stores everything. Its
 * sleep records the pause instead of waiting. The fixture queues results on a scheduler driven by
 * a manual clock, then start() spawns post_results. Each test waits on the condition variable for
 * a batch count before checking batch sizes, evidence and pauses.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>

#include "base/async/task.h"
#include "runner/results_post.h"
#include "service_fakes.h"
#include "support/manual_time.h"

namespace mvd::runner {
namespace {

using namespace std::chrono_literals;
using testing::FakeRuns;
using testing::make_scheduler;

using Answer = std::function<listener::ClientResult<listener::ResultsResponse>(const std::vector<journey::RunResult>&)>;

// Gives every result in the batch a stored receipt, so the poster removes the whole batch from its
// queue. This is also the answer used once the script is exhausted.
listener::ClientResult<listener::ResultsResponse> store_all(const std::vector<journey::RunResult>& batch) {
  listener::ResultsResponse r;
  for (const auto& result : batch) r.items.push_back({result.run_id, listener::ReceiptStatus::stored, std::nullopt});
  return r;
}

// The listener's side of the poster: scripted answers (then "stored" for all), every
// batch seen, every pause asked for.
struct FakeUploads {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Answer> script;
  std::vector<std::vector<journey::RunResult>> batches;
  std::vector<base::Clock::duration> pauses;
  std::shared_ptr<Scheduler> scheduler;

  UploadResults upload() {
    return [this](const std::vector<journey::RunResult>& batch) -> base::Awaitable<listener::ClientResult<listener::ResultsResponse>> {
      // Scripted answers are used in FIFO order, one per request; store_all applies only when none
      // remain.
      Answer answer = store_all;
      {
        // The poster's thread appends here while the test thread reads, so batches and script are
        // only touched under the mutex.
        std::lock_guard lock(mutex);
        batches.push_back(batch);
        if (!script.empty()) {
          answer = std::move(script.front());
          script.pop_front();
        }
      }
      // The notify comes after the lock is released, so wait_batches can wake and recheck the
      // count.
      changed.notify_all();
      co_return answer(batch);
    };
  }
  PosterSleep sleep() {
    // Records the wait instead of sleeping, so tests can check exact durations without real time
    // passing.
    return [this](base::Clock::duration d) -> base::Awaitable<void> {
      {
        std::lock_guard lock(mutex);
        pauses.push_back(d);
      }
      changed.notify_all();
      scheduler->results_ready().ring();  // the pause is over at once
      co_return;
    };
  }
  // Returns false if the n-th batch does not arrive within 10 s, so a stuck poster fails the
  // ASSERT instead of hanging the test.
  bool wait_batches(std::size_t n) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 10s, [&] { return batches.size() >= n; });
  }
  std::vector<std::size_t> sizes() {
    std::lock_guard lock(mutex);
    std::vector<std::size_t> out;
    for (const auto& b : batches) out.push_back(b.size());
    return out;
  }
};

struct PosterFixture : ::testing::Test {
  // Declared first: the runtime's tasks wait on it until they are destroyed.
  test::ManualTime time{base::UtcTime{}};
  base::Runtime rt{2};
  FakeRuns runs;
  // This runs in the member initializer, so it relies on time and runs being declared, and so
  // initialized, before scheduler.
  std::shared_ptr<Scheduler> scheduler = make_manual_scheduler();

  std::shared_ptr<Scheduler> make_manual_scheduler() {
    runs.time = &time;
    return make_scheduler(rt, runs);
  }
  FakeUploads uploads;
  base::TaskHandle poster;

  void start() {
    uploads.scheduler = scheduler;
    // The upload and sleep lambdas capture a pointer to uploads. The poster therefore must not
    // outlive the fixture, which is why the destructor cancels it.
    poster = base::spawn_task(rt.executor(), post_results(uploads.upload(), scheduler, uploads.sleep()));
  }
  journey::RunResult queue(std::string name, std::size_t evidence = 0) {
    auto r = journey::RunResult::make(testing::browser_journey(std::move(name)), "");
    // A nonzero evidence gives the result one screenshot of that many bytes; zero leaves it
    // without evidence.
    if (evidence) r.evidence.push_back({"p-" + r.journey, 0, journey::EvidenceKind::screenshot, "image/png", std::string(evidence, 'x')});
    scheduler->queue_result(r);
    return r;
  }
  std::size_t queued() { return scheduler->with_results([](ResultQueue& q) { return q.size(); }); }
  ~PosterFixture() override { poster.cancel(); }
};

// Traces 25 results: the first request takes the oldest 20 and the second takes the remaining 5.
// Every receipt is stored, so no pause is ever requested.
TEST_F(PosterFixture, BacklogDrainsInBatchesOfTwenty) {
  for (int i = 0; i < 25; ++i) queue("r" + std::to_string(i));
  start();
  ASSERT_TRUE(uploads.wait_batches(2));
  EXPECT_EQ(uploads.sizes(), (std::vector<std::size_t>{20, 5}));
  EXPECT_EQ(uploads.batches[0][0].journey, "r0");
  // The receipts removed them all: the next batch holds only what came after.
  queue("last");
  ASSERT_TRUE(uploads.wait_batches(3));
  EXPECT_EQ(uploads.sizes(), (std::vector<std::size_t>{20, 5, 1}));
  EXPECT_TRUE(uploads.pauses.empty());
}

// Traces 3 results: the batch of 3 gets a 413. The next request carries 1 (r0), which the script
// stores, and then the remaining 2 go together, giving sizes 3, 1, 2.
TEST_F(PosterFixture, TooLargeShrinksTheBatchUntilAPostIsAccepted) {
  for (int i = 0; i < 3; ++i) queue("r" + std::to_string(i));
  uploads.script.push_back([](auto&) { return listener::ClientError::status(413, "too large", 30); });
  uploads.script.push_back(store_all);
  start();
  ASSERT_TRUE(uploads.wait_batches(3));
  // One result per request after the 413; the accepted one restores batches of 20.
  const auto sizes = uploads.sizes();
  EXPECT_EQ(std::vector<std::size_t>(sizes.begin(), sizes.begin() + 3), (std::vector<std::size_t>{3, 1, 2}));
  EXPECT_TRUE(uploads.pauses.empty()) << "a 413 is neither a failure nor a Retry-After pause";
}

// A single result cannot be split, so after the 413 the same result is sent again with its
// evidence stripped, and store_all accepts it.
TEST_F(PosterFixture, LoneResultRefusedAsTooLargeGoesAgainWithoutEvidence) {
  queue("big", 100);
  uploads.script.push_back([](auto&) { return listener::ClientError::status(413, ""); });
  start();
  ASSERT_TRUE(uploads.wait_batches(2));
  EXPECT_EQ(uploads.batches[0][0].evidence.size(), 1u);
  EXPECT_TRUE(uploads.batches[1][0].evidence.empty());
  EXPECT_TRUE(uploads.pauses.empty());
}

// Stored, duplicate, expired and reason-less rejections all leave the queue. Only the
// evidence_too_large result comes back, alone and without its evidence, in the second batch.
TEST_F(PosterFixture, ReceiptsDecide) {
  auto stored = queue("stored");
  auto dup = queue("dup");
  auto expired = queue("expired");
  auto bare = queue("noreason");
  auto big = queue("big", 10);
  uploads.script.push_back([&](auto&) {
    return listener::ClientResult<listener::ResultsResponse>(listener::ResultsResponse{{{stored.run_id, listener::ReceiptStatus::stored, std::nullopt},
                                                          {dup.run_id, listener::ReceiptStatus::duplicate, std::nullopt},
                                                          {expired.run_id, listener::ReceiptStatus::rejected, listener::RejectReason::expired},
                                                          {bare.run_id, listener::ReceiptStatus::rejected, std::nullopt},
                                                          {big.run_id, listener::ReceiptStatus::rejected, listener::RejectReason::evidence_too_large}}});
  });
  start();
  ASSERT_TRUE(uploads.wait_batches(2));
  ASSERT_EQ(uploads.batches[1].size(), 1u);
  EXPECT_EQ(uploads.batches[1][0].run_id, big.run_id);
  EXPECT_TRUE(uploads.batches[1][0].evidence.empty());
  EXPECT_TRUE(uploads.pauses.empty());
}

// Four failed posts, then store_all. The pauses follow the failure count even across the
// Retry-After: 2 s, 4 s, exactly 120 s, then 16 s for the fourth failure. Backoff adds under 1 s
// of jitter, while Retry-After has none, hence the 1 ns bound.
TEST_F(PosterFixture, FailuresBackOffAndRetryAfterIsExact) {
  queue("r");
  uploads.script.push_back([](auto&) { return listener::ClientError::transport("connection refused"); });
  uploads.script.push_back([](auto&) { return listener::ClientError::status(503, "busy"); });
  uploads.script.push_back([](auto&) { return listener::ClientError::status(401, "no", 120); });
  uploads.script.push_back([](auto&) { return listener::ClientError::status(500, "x"); });
  start();
  ASSERT_TRUE(uploads.wait_batches(5));
  // The poster may still be running, so pauses is read under the same mutex it writes with.
  std::lock_guard lock(uploads.mutex);
  ASSERT_EQ(uploads.pauses.size(), 4u);
  const std::pair<std::chrono::seconds, bool> expected[] = {{2s, true}, {4s, true}, {120s, false}, {16s, true}};
  for (std::size_t i = 0; i < 4; ++i) {
    const auto [base_wait, jitter] = expected[i];
    EXPECT_GE(uploads.pauses[i], base_wait) << i;
    EXPECT_LT(uploads.pauses[i], base_wait + (jitter ? 1s : 1ns)) << i;
  }
}

// Only a gets a receipt. The poster treats the missing one as a failure, pauses at least 2 s, and
// then sends b alone.
TEST_F(PosterFixture, MissingReceiptsWaitInsteadOfRepeatingAtOnce) {
  queue("a");
  queue("b");
  uploads.script.push_back([](const std::vector<journey::RunResult>& batch) {
    return listener::ClientResult<listener::ResultsResponse>(listener::ResultsResponse{{{batch[0].run_id, listener::ReceiptStatus::stored, std::nullopt}}});
  });
  start();
  ASSERT_TRUE(uploads.wait_batches(2));
  std::lock_guard lock(uploads.mutex);
  ASSERT_EQ(uploads.pauses.size(), 1u);
  EXPECT_GE(uploads.pauses[0], 2s);
  EXPECT_EQ(uploads.batches[1].size(), 1u);
  EXPECT_EQ(uploads.batches[1][0].journey, "b");
}

// A lone result with no evidence has nothing left to shrink. Its 413 leads to a first-failure
// backoff of 2 to 3 s, not the 5 s Retry-After.
TEST_F(PosterFixture, BareResultRefusedAgainWaits) {
  queue("bare");
  uploads.script.push_back([](auto&) { return listener::ClientError::status(413, "", 5); });
  start();
  ASSERT_TRUE(uploads.wait_batches(2));
  std::lock_guard lock(uploads.mutex);
  ASSERT_EQ(uploads.pauses.size(), 1u);
  EXPECT_GE(uploads.pauses[0], 2s);
  EXPECT_LT(uploads.pauses[0], 3s);
}


// The poster's own pause, on the scheduler's clock: a wake does not cut it short, and the
// largest Retry-After holds it for decades instead of wrapping into the past.
TEST_F(PosterFixture, LargestRetryAfterWaitsOnTheSchedulersClock) {
  queue("r");
  uploads.script.push_back([](auto&) { return listener::ClientError::status(503, "busy", std::numeric_limits<std::uint64_t>::max()); });
  uploads.scheduler = scheduler;
  // No sleep is passed, so the poster uses its own pause on the scheduler's manual clock instead
  // of the fake.
  poster = base::spawn_task(rt.executor(), post_results(uploads.upload(), scheduler));
  ASSERT_TRUE(uploads.wait_batches(1));
  // Ringing the wake-up while the pause runs must not end it early.
  scheduler->results_ready().ring();
  ASSERT_TRUE(time.wait_for_sleeper_beyond(time.now() + 24h * 365 * 50));
  // Even after a year passes, the sleeper's deadline is still more than 50 years off, and no
  // second batch has been sent.
  time.advance(24h * 365);
  ASSERT_TRUE(time.wait_for_sleeper_beyond(time.now() + 24h * 365 * 50));
  std::lock_guard lock(uploads.mutex);
  EXPECT_EQ(uploads.batches.size(), 1u) << "posted again within the pause";
}

}  // namespace
}  // namespace mvd::runner
