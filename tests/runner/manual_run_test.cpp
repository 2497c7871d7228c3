// Manual runs: a deployed journey run on request, its result posted at once with the
// request's id, and a short answer.

#include <gtest/gtest.h>

#include <future>

#include "base/json_writer.h"
#include "runner/manual_run.h"
#include "service_fakes.h"
#include "support/manual_time.h"

namespace mvd::runner {
namespace {

using namespace std::chrono_literals;
using testing::FakeRuns;

base::Uuid request_id() { return *base::Uuid::parse("0193c0de-0000-7000-8000-00000000000a"); }

listener::ExploreRequest run_request(base::Json body) {
  return listener::ExploreRequest{request_id(), *base::Uuid::parse("0193c0de-0000-7000-8000-00000000000b"), "run",
                        std::move(body)};
}

struct Posts {
  std::mutex mutex;
  std::vector<journey::RunResult> results;
  std::optional<listener::ClientError> fail;
  std::optional<listener::ResultsResponse> reply;

  UploadResults upload() {
    return [this](const std::vector<journey::RunResult>& batch) -> base::Awaitable<listener::ClientResult<listener::ResultsResponse>> {
      std::lock_guard lock(mutex);
      results.insert(results.end(), batch.begin(), batch.end());
      if (fail) co_return *fail;
      if (reply) co_return *reply;
      listener::ResultsResponse stored;
      for (const auto& r : batch) stored.items.push_back(listener::Receipt{r.run_id, listener::ReceiptStatus::stored, std::nullopt});
      co_return stored;
    };
  }
};

struct ManualRun : ::testing::Test {
  // Declared first: the runtime's tasks wait on it until they are destroyed.
  mvd::test::ManualTime time{base::UtcTime{}};
  base::Runtime rt{2};
  FakeRuns runs;
  Posts posts;
  std::shared_ptr<Scheduler> scheduler = make_scheduler();

  std::shared_ptr<Scheduler> make_scheduler() {
    runs.time = &time;
    return testing::make_scheduler(rt, runs, 1);
  }
  std::future<base::Json> start(base::Json body) {
    return base::spawn_future(rt.executor(), make_job_runner(posts.upload(), scheduler)(run_request(std::move(body))));
  }
  base::Json run(base::Json body) { return start(std::move(body)).get(); }
  // Runs a request that has to wait: once it waits, the clock moves to the end of its wait.
  base::Json run_past_wait(base::Json body) {
    auto answer = start(std::move(body));
    EXPECT_TRUE(time.wait_for_sleepers(1));
    EXPECT_TRUE(time.advance_to_next());
    return answer.get();
  }
  bool running(const std::string& journey) { return !scheduler->running_lock(journey)->try_lock(); }
};

TEST_F(ManualRun, RunsPostsAndAnswers) {
  scheduler->insert_journey(testing::browser_journey("checkout"), 5s);
  auto answer = run(base::Json{{"journey", "checkout"}});
  ASSERT_EQ(posts.results.size(), 1u);
  const auto& posted = posts.results[0];
  EXPECT_EQ(posted.request, request_id());
  EXPECT_EQ(posted.skipped_since_last, 0u);
  EXPECT_EQ(posted.journey, "checkout");
  EXPECT_EQ(base::write_json_text(answer), R"({"duration_ms":0,"message":null,"result":"passed","run_id":")" +
                                               posted.run_id.to_string() + R"("})");
  EXPECT_FALSE(running("checkout"));
  EXPECT_EQ(scheduler->with_results([](ResultQueue& q) { return q.size(); }), 0u);
}

TEST_F(ManualRun, UnknownJourneysAreRefused) {
  scheduler->insert_journey(testing::browser_journey("checkout"), 5s);
  struct Case {
    base::Json body;
    std::string want;
  };
  const Case cases[] = {
      {base::Json{{"journey", "Checkout"}}, R"({"error":"Checkout is not in this runner's applied config"})"},
      {base::Json::object(), R"({"error":" is not in this runner's applied config"})"},
      {base::Json{{"journey", 3}}, R"({"error":" is not in this runner's applied config"})"},
      {base::Json(nullptr), R"({"error":" is not in this runner's applied config"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(base::write_json_text(run(c.body)), c.want) << c.body.dump();
  EXPECT_TRUE(posts.results.empty());
}

TEST_F(ManualRun, ABusyJourneyIsAnsweredAfterOneInterval) {
  scheduler->insert_journey(testing::browser_journey("checkout"), 1s);
  auto other = scheduler->running_lock("checkout")->try_lock();
  ASSERT_TRUE(other);
  auto answer = start(base::Json{{"journey", "checkout"}});
  ASSERT_TRUE(time.wait_for_sleepers(1));
  time.advance(999ms);
  EXPECT_EQ(answer.wait_for(0s), std::future_status::timeout) << "answered before its interval was over";
  time.advance(1ms);
  EXPECT_EQ(base::write_json_text(answer.get()), R"({"error":"a run of checkout is still in progress"})");
  EXPECT_TRUE(running("checkout"));  // left as the other run holds it
  EXPECT_TRUE(posts.results.empty());
}

// The wait for a run of the same journey ends as that run ends, not at a later look.
TEST_F(ManualRun, ABusyJourneyRunsOnceTheOtherRunEnds) {
  scheduler->insert_journey(testing::browser_journey("checkout"), 5s);
  auto other = scheduler->running_lock("checkout")->try_lock();
  ASSERT_TRUE(other);
  auto answer = start(base::Json{{"journey", "checkout"}});
  ASSERT_TRUE(time.wait_for_sleepers(1));
  other.reset();
  EXPECT_EQ(answer.get()["result"], "passed");
  EXPECT_EQ(posts.results.size(), 1u);
  EXPECT_FALSE(running("checkout"));
}

TEST_F(ManualRun, NoFreeSlotClearsTheFlag) {
  scheduler->insert_journey(testing::browser_journey("checkout"), 1s);
  auto slot = scheduler->run_slots().try_acquire();
  ASSERT_TRUE(slot);
  EXPECT_EQ(base::write_json_text(run_past_wait(base::Json{{"journey", "checkout"}})),
            R"({"error":"no free run slot (concurrency) within the journey's interval"})");
  EXPECT_FALSE(running("checkout"));
}

TEST_F(ManualRun, NoTurnToOpenAPageClearsTheFlagAndGivesTheSlotBack) {
  scheduler->insert_journey(testing::browser_journey("checkout"), 50ms);
  std::vector<base::Semaphore::Permit> turns;
  for (std::size_t i = 0; i < kConcurrentPageOpens; ++i) {
    auto turn = rt.block_on(scheduler->engines()->wait_page_open(base::real_time(), 0ms));
    ASSERT_TRUE(turn);
    turns.push_back(std::move(*turn));
  }
  EXPECT_EQ(base::write_json_text(run_past_wait(base::Json{{"journey", "checkout"}})),
            R"({"error":"the browser of this runner stayed busy opening the pages of other runs"})");
  EXPECT_FALSE(running("checkout"));
  EXPECT_TRUE(scheduler->run_slots().try_acquire());
  EXPECT_TRUE(posts.results.empty());
}

TEST_F(ManualRun, AFailedPostQueuesTheResult) {
  scheduler->insert_journey(testing::browser_journey("checkout"), 5s);
  posts.fail = listener::ClientError::transport("connection refused");
  auto answer = run(base::Json{{"journey", "checkout"}});
  EXPECT_EQ(answer["result"], "passed");
  EXPECT_EQ(scheduler->with_results([](ResultQueue& q) { return q.size(); }), 1u);
}

TEST_F(ManualRun, ADesktopJourneyNotListedIsPostedAsAnError) {
  scheduler->insert_journey(testing::desktop_journey("report", "Excel"), 5s);
  auto answer = run(base::Json{{"journey", "report"}});
  EXPECT_EQ(answer["result"], "error");
  EXPECT_EQ(answer["duration_ms"], 0);
  EXPECT_EQ(answer["message"], "desktop: desktop_apps of this runner does not list \"Excel\"");
  ASSERT_EQ(posts.results.size(), 1u);
  EXPECT_EQ(posts.results[0].request, request_id());
}

}  // namespace
}  // namespace mvd::runner
