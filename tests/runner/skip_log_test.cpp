/*
 * Checks how SkipLog cuts down "run skipped" messages. A journey's first skip gets its own line,
 * and its later skips are folded into a summary line that is written at most once per period and
 * carries runs, journeys and per-journey counts fields. Each test calls record() with t0 plus an
 * offset and inspects the lines it returns. The last test checks that the scheduler still counts
 * every skip itself.
 */
#include <gtest/gtest.h>

#include "runner/skip_log.h"
#include "service_fakes.h"

namespace mvd::runner {
namespace {

using namespace std::chrono_literals;

// A fixed monotonic base, so every time in these tests is a known offset from it and not from the
// real clock.
const base::MonoTime t0 = base::MonoTime(1000h);

TEST(SkipLog, FloodOfSkipsLogsEachJourneyOnceThenASummaryPerPeriod) {
  // 1,000 journeys skipping every second for ten minutes: 600,000 skips.
  SkipLog log;
  std::size_t firsts = 0, summaries = 0;
  std::uint64_t summed = 0;
  for (int second = 0; second < 600; ++second) {
    for (int j = 0; j < 1000; ++j) {
      for (const auto& line : log.record("j" + std::to_string(j), t0 + std::chrono::seconds(second))) {
        if (line.message.starts_with("run skipped")) {
          ++firsts;
        } else {
          ++summaries;
          // The first field of a summary is its "runs" count, as SummaryCountsPerJourney shows.
          summed += std::stoull(line.fields[0].second);
        }
      }
    }
  }
  EXPECT_EQ(firsts, 1000u);
  // With the default period of a minute, summaries fall at 60 through 540, and the loop stops at
  // 599 before a tenth one at 600.
  EXPECT_EQ(summaries, 9u);  // at seconds 60, 120, ..., 540
  // There are 540 × 1000 skips through second 539, plus the one skip at 540 that triggers the last
  // summary and is counted in it, minus the 1000 first skips that were logged on their own:
  // 539,001.
  EXPECT_EQ(summed, 540u * 1000u + 1u - 1000u);  // every later skip up to the last summary
}

TEST(SkipLog, SummaryCountsPerJourney) {
  // Traced with a 10 s period: the skip at 10s is counted in the summary it triggers, so a=3 (1s,
  // 3s, 10s) and b=1 (4s). At 30s, c's first skip gets its own line and is left out of the
  // summary, which holds only a's skip at 11s.
  SkipLog log(10s);
  struct Step { const char* journey; std::chrono::seconds at; std::vector<std::string> messages; };
  const Step steps[] = {
      {"a", 0s, {"run skipped: the previous run is still running or no slot was free"}},
      {"a", 1s, {}},
      {"b", 2s, {"run skipped: the previous run is still running or no slot was free"}},
      {"a", 3s, {}},
      {"b", 4s, {}},
      {"a", 10s, {"runs skipped since the last summary"}},
      {"a", 11s, {}},
      {"c", 30s, {"run skipped: the previous run is still running or no slot was free", "runs skipped since the last summary"}},
      {"c", 31s, {}},
  };
  std::vector<SkipLog::Line> summaries;
  for (const auto& step : steps) {
    auto lines = log.record(step.journey, t0 + step.at);
    std::vector<std::string> messages;
    for (const auto& line : lines) {
      messages.push_back(line.message);
      if (line.message.starts_with("runs skipped")) summaries.push_back(line);
    }
    EXPECT_EQ(messages, step.messages) << step.journey << " at " << step.at.count();
  }
  ASSERT_EQ(summaries.size(), 2u);
  using Fields = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(summaries[0].fields, (Fields{{"runs", "4"}, {"journeys", "2"}, {"counts", "a=3, b=1"}}));
  EXPECT_EQ(summaries[1].fields, (Fields{{"runs", "1"}, {"journeys", "1"}, {"counts", "a=1"}}));
}

TEST(SkipLog, SchedulerStillCountsEverySkipForTheListener) {
  base::Runtime rt{1};
  testing::FakeRuns runs;
  auto scheduler = testing::make_scheduler(rt, runs);
  for (int i = 0; i < 500; ++i) scheduler->record_skip("j");
  EXPECT_EQ(scheduler->skipped("j"), 500u);
  // The scheduler keeps its own count of 500, untouched by the log throttling, and take_skipped
  // hands back the same total.
  EXPECT_EQ(scheduler->take_skipped("j"), 500u);
  rt.shutdown();
}

}  // namespace
}  // namespace mvd::runner
