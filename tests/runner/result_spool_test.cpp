// The results spool: the file's round trip, the queue taken back within its bounds, and
// the scheduler keeping the file in step with the queue.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "runner/result_spool.h"
#include "runner/results.h"
#include "service_fakes.h"
#include "service_files.h"
#include "support/scratch_dir.h"

namespace mvd::runner {
namespace {

using namespace std::chrono;
using journey::RunResult;

base::UtcTime utc_now() { return time_point_cast<nanoseconds>(system_clock::now()); }

RunResult spooled_result(std::string name, std::string evidence = {}) {
  auto r = RunResult::make(testing::browser_journey(std::move(name)), "boom");
  r.skipped_since_last = 3;
  if (!evidence.empty()) {
    r.evidence.push_back({"shot", 0, journey::EvidenceKind::screenshot, "image/png", std::move(evidence)});
    r.evidence.push_back({"dom", 0, journey::EvidenceKind::snapshot, "text/html", "<p>"});
  }
  return r;
}

TEST(ResultSpool, KeepsResultsWithTheirEvidenceBytesAndTheDroppedCount) {
  const std::string binary("\x00\xFF\x89PNG\r\n\x1A\n", 9);
  SpooledResults spool{7, {spooled_result("a", binary), spooled_result("b")}};
  auto back = decode_spool(render_spool(spool));
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(back->dropped, 7u);
  ASSERT_EQ(back->results.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(journey::write_record(back->results[i], false), journey::write_record(spool.results[i], false)) << i;
  }
  ASSERT_EQ(back->results[0].evidence.size(), 2u);
  EXPECT_EQ(back->results[0].evidence[0].data, binary);
  EXPECT_EQ(back->results[0].evidence[1].data, "<p>");
  EXPECT_EQ(back->results[0].skipped_since_last, 3u);
}

TEST(ResultSpool, RefusesDamagedFiles) {
  const auto good = render_spool({1, {spooled_result("a", "xyz")}});
  struct Case { std::string name; std::string text; std::string fragment; };
  const Case cases[] = {
      {"cut short", good.substr(0, good.size() / 2), ""},
      {"not base64", [&] { auto t = good; t.replace(t.find("eHl6"), 4, "@@@@"); return t; }(), "the evidence of run"},
      {"evidence missing", [&] { auto t = good; t.replace(t.find("\"eHl6\","), 7, ""); return t; }(), "incomplete"},
      {"no results", R"({"dropped":1})", "results"},
  };
  for (const auto& c : cases) {
    auto back = decode_spool(c.text);
    ASSERT_FALSE(back) << c.name;
    EXPECT_NE(back.error().message.find(c.fragment), std::string::npos) << c.name << ": " << back.error().message;
  }
}

TEST(ResultSpool, MissingFileIsNothingAndTheFileIsPrivate) {
  mvd::testing::ScratchDir dir;
  auto none = load_spool(dir.path() / "state");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  ASSERT_TRUE(save_spool(dir.path() / "state", {2, {spooled_result("a")}}));
  struct stat st {};
  ASSERT_EQ(::stat((dir.path() / "state" / kResultSpoolFileName).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto loaded = load_spool(dir.path() / "state");
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_EQ((*loaded)->dropped, 2u);

  testing::write_file(dir.path() / "state" / kResultSpoolFileName, "{");
  auto broken = load_spool(dir.path() / "state");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().message.starts_with((dir.path() / "state" / kResultSpoolFileName).string() + ": "))
      << broken.error().message;
}

TEST(ResultQueueRestore, TakesResultsBackWithinTheQueuesBounds) {
  const auto now = utc_now();
  std::vector<RunResult> kept;
  auto old = spooled_result("old");
  old.started_at = now - hours(25);
  kept.push_back(old);
  for (int i = 0; i < 104; ++i) kept.push_back(spooled_result("r" + std::to_string(i)));
  ResultQueue q;
  q.push(spooled_result("live"), now);
  q.restore(kept, 5, now);
  // 106 results for 100 places, one of them expired: 6 given up and counted, plus the 5
  // the earlier process had counted.
  EXPECT_EQ(q.size(), 100u);
  EXPECT_EQ(q.dropped(), 11u);
  EXPECT_EQ(q.entries().back().journey, "r103");
  EXPECT_EQ(q.entries().front().journey, "r4");
}

TEST(ResultQueueRestore, EveryChangeIsCountedReadsAreNot) {
  const auto now = utc_now();
  ResultQueue q;
  auto r = spooled_result("a", "x");
  const auto start = q.changes();
  q.push(r, now);
  EXPECT_GT(q.changes(), start);
  auto seen = q.changes();
  (void)q.take_batch(20, 1 << 20);
  q.remove(base::Uuid::v7());
  q.acknowledge_dropped(0);
  EXPECT_EQ(q.changes(), seen) << "reading and changing nothing leave the count";
  const std::function<void()> changes[] = {
      [&] { q.drop_evidence(r.run_id); }, [&] { q.remove(r.run_id); },
      [&] { q.restore({}, 2, now); },     [&] { q.acknowledge_dropped(1); },
  };
  for (const auto& change : changes) {
    seen = q.changes();
    change();
    EXPECT_GT(q.changes(), seen);
  }
}

TEST(SchedulerSpool, FileFollowsTheQueue) {
  base::Runtime rt{1};
  testing::FakeRuns runs;
  mvd::testing::ScratchDir dir;
  auto scheduler = testing::make_scheduler(rt, runs);
  const auto state = dir.path() / "state";
  scheduler->keep_results_in(state);
  auto load = [&] {
    auto loaded = load_spool(state);
    EXPECT_TRUE(loaded && *loaded);
    return loaded && *loaded ? **loaded : SpooledResults{};
  };
  EXPECT_TRUE(load().results.empty()) << "written at once";

  auto a = spooled_result("a", "bytes");
  scheduler->queue_result(a);
  scheduler->queue_result(spooled_result("b"));
  auto spool = load();
  ASSERT_EQ(spool.results.size(), 2u);
  EXPECT_EQ(spool.results[0].run_id, a.run_id);
  EXPECT_EQ(spool.results[0].evidence[0].data, "bytes");

  scheduler->with_results([&](ResultQueue& q) { q.remove(a.run_id); });
  spool = load();
  ASSERT_EQ(spool.results.size(), 1u);
  EXPECT_EQ(spool.results[0].journey, "b");
  rt.shutdown();
}

}  // namespace
}  // namespace mvd::runner
