#include <gtest/gtest.h>
#include <fmt/format.h>

#include <mutex>
#include <set>

#include "base/async/task.h"
#include "base/log.h"
#include "base/log_filter.h"
#include "explore/explorer.h"
#include "explore/poll.h"
#include "explore_fakes.h"
#include "support/agent_listener.h"
#include "support/manual_time.h"

namespace mvd::explore {
namespace {

using namespace std::chrono_literals;
using testing::FakeEngines;
using testing::id;

// The warnings of the exploration target, captured for the whole test binary.
struct Captured : base::log::Sink {
  std::mutex mutex;
  std::vector<std::string> lines;
  void write(const base::log::Event& event) override {
    if (event.target != "marovindale_agent::explore" || event.level != base::log::Level::Warn) return;
    std::lock_guard lock(mutex);
    lines.emplace_back(event.message);
  }
  std::vector<std::string> take() {
    std::lock_guard lock(mutex);
    return std::exchange(lines, {});
  }
};

Captured& captured() {
  static auto sink = [] {
    auto s = std::make_shared<Captured>();
    base::log::try_install(base::log::build_log_filter_from(std::nullopt, "warn").filter, s);
    return s;
  }();
  return *sink;
}

// The poll loop's pauses are timed on a clock the test moves: a pause is seen as the
// loop's sleep and its length read exactly, whatever the machine's load.
struct PollTest : ::testing::Test {
  // Declared first: the runtime's tasks wait on it until they are destroyed.
  mvd::test::ManualTime time{base::UtcTime{}};
  base::Runtime rt{2};
  mvd::test::AgentListener listener;
  std::shared_ptr<FakeEngines> engines = std::make_shared<FakeEngines>(rt.executor());

  base::TaskHandle start(std::uint32_t capacity) {
    auto api = listener::ApiClient::make(listener.url(), {});
    auto explorer = std::make_shared<Explorer>(rt.executor(), std::move(*api), "mvr_token", engines, capacity,
                                               std::nullopt, time);
    return base::spawn_task(rt.executor(), poll_explore(std::move(explorer)));
  }
  // The requests to `endpoint` once there are `at_least` of them; fewer when the listener
  // hears nothing more for a while.
  std::vector<mvd::test::RecordedRequest> of(const std::string& endpoint, std::size_t at_least) {
    for (std::size_t want = 1;; ++want) {
      const auto seen = listener.wait_for_requests(want, 30s);
      std::vector<mvd::test::RecordedRequest> found;
      for (const auto& r : seen)
        if (r.endpoint == endpoint) found.push_back(r);
      if (found.size() >= at_least || seen.size() < want) return found;
    }
  }
  // The pause the loop sleeps in now, once it sleeps.
  std::chrono::nanoseconds pause() {
    EXPECT_TRUE(time.wait_for_sleepers(1));
    return time.next_wake() - time.now();
  }
};

TEST_F(PollTest, SessionsCountAgainstTheCapacity) {
  const auto open = fmt::format(R"({{"requests":[{{"id":"{}","session":"{}","op":"open","body":{{}}}}]}})",
                                id(1).to_string(), id(2).to_string());
  listener.answer_next("explore/poll", {.body = open});
  auto task = start(3);
  auto answers = of("explore/answers", 1);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_NE(answers[0].body.find(R"("result":"passed")"), std::string::npos) << answers[0].body;
  // The poll after the answer lists the session and the capacity left; it follows the
  // empty answer to the poll held meanwhile after the floor's pause.
  listener.release_held();
  EXPECT_EQ(pause(), kEmptyPollFloor);
  time.advance(kEmptyPollFloor);
  auto polls = of("explore/poll", 3);
  ASSERT_GE(polls.size(), 3u);
  EXPECT_EQ(polls[0].body, R"({"sessions":[],"capacity":3})");
  EXPECT_EQ(polls[2].body, R"({"sessions":[")" + id(2).to_string() + R"("],"capacity":2})");
  EXPECT_EQ(polls[2].header("Authorization"), "Bearer mvr_token");
  listener.release_held();
}

TEST_F(PollTest, FailuresBackOffAndOnlyTheFirstIsLogged) {
  captured().take();
  listener.answer_next("explore/poll", {.status = 503, .body = "busy", .retry_after = "0"});
  listener.answer_next("explore/poll", {.status = 503, .body = "busy", .retry_after = "0"});
  listener.answer_next("explore/poll", {.status = 503, .body = "busy"});
  auto task = start(1);
  // Two answers with Retry-After 0 are asked again at once; the third, without one, waits 2^3 s.
  ASSERT_EQ(of("explore/poll", 3).size(), 3u);
  EXPECT_EQ(pause(), 8s);
  ASSERT_EQ(listener.requests().size(), 3u);
  ASSERT_TRUE(time.advance_to_next());
  auto polls = of("explore/poll", 4);
  ASSERT_EQ(polls.size(), 4u);
  auto warnings = captured().take();
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], "exploration poll: HTTP 503: busy");
  listener.release_held();
}

TEST_F(PollTest, AnEmptyAnswerAtOnceIsNotAskedAgainAtOnce) {
  listener.answer("explore/poll", {.body = R"({"requests":[]})"});
  auto task = start(1);
  const auto half = std::chrono::milliseconds(kEmptyPollFloor) / 2;
  for (std::size_t polls = 1; polls <= 3; ++polls) {
    ASSERT_EQ(of("explore/poll", polls).size(), polls);
    EXPECT_EQ(pause(), kEmptyPollFloor) << "after poll " << polls;
    EXPECT_EQ(listener.requests().size(), polls) << "asked again before the floor's pause was over";
    // Part of the floor is not enough.
    time.advance(half);
    EXPECT_EQ(pause(), half);
    time.advance(half);
  }
}

// A poll that brought requests is followed by the next one at once, not after their
// answers, and polls travel apart from the answers: no connection (nor the transfer
// thread that sets connections up) carries both, so many answers starting together
// cannot hold the next poll back.
TEST_F(PollTest, TheNextPollLeavesWhileTheAnswersAreStillUnderWay) {
  constexpr int kRequests = 5;
  std::string requests;
  for (int i = 0; i < kRequests; ++i) {
    if (i) requests += ",";
    requests += fmt::format(R"({{"id":"{}","session":"{}","op":"nope","body":{{}}}})", id(10 + i).to_string(),
                            id(20 + i).to_string());
  }
  listener.answer("explore/answers", {.hold = true});
  listener.answer_next("explore/poll", {.body = R"({"requests":[)" + requests + "]}"});
  auto task = start(1);
  // Every answer and the next poll are held by the listener at the same time.
  ASSERT_TRUE(listener.wait_for_held(kRequests + 1));
  std::set<std::size_t> poll_connections, answer_connections;
  std::size_t polls = 0;
  for (const auto& r : listener.requests()) {
    if (r.endpoint == "explore/poll") {
      ++polls;
      poll_connections.insert(r.connection);
    } else if (r.endpoint == "explore/answers") {
      answer_connections.insert(r.connection);
    }
  }
  EXPECT_EQ(polls, 2u);
  EXPECT_EQ(answer_connections.size(), static_cast<std::size_t>(kRequests));
  for (const auto connection : answer_connections)
    EXPECT_EQ(poll_connections.count(connection), 0u) << "connection " << connection << " carried a poll and an answer";
  listener.release_held();
}

TEST(PollWaits, FollowRetryAfterElseDouble) {
  const auto plain = listener::ClientError::transport("refused");
  std::vector<long> waits;
  for (std::uint32_t n = 1; n <= 7; ++n) waits.push_back(poll_retry_wait(plain, n).count());
  EXPECT_EQ(waits, (std::vector<long>{2, 4, 8, 16, 32, 32, 32}));
  EXPECT_EQ(poll_retry_wait(listener::ClientError::status(503, "", 0), 4).count(), 0);
  EXPECT_EQ(poll_retry_wait(listener::ClientError::status(503, "", 600), 1).count(), 600);
  EXPECT_EQ(poll_retry_wait(listener::ClientError::status(503, "", UINT64_MAX), 1), listener::kLongestRetryWait);
  EXPECT_EQ(poll_retry_wait(listener::ClientError::status(401, ""), 1).count(), 2);

  std::vector<std::uint32_t> logged;
  for (std::uint32_t n = 1; n <= 41; ++n)
    if (logs_poll_failure(n)) logged.push_back(n);
  EXPECT_EQ(logged, (std::vector<std::uint32_t>{1, 20, 40}));
}

}  // namespace
}  // namespace mvd::explore
