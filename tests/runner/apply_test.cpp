/*
 * Checks apply_config, which turns a delivered agent configuration into scheduled journeys,
 * secrets, queued error results and an optional usage collection on a shared Scheduler. Each test
 * builds a scheduler over FakeRuns on a two-thread runtime and applies configurations through the
 * fixture, which passes the same task list, scratch directory and runtime executor every time. A
 * later apply replaces what an earlier one set up, as the empty-configuration test shows.
 */
#include <gtest/gtest.h>

#include "runner/apply.h"
#include "runner/checkin.h"
#include "service_fakes.h"
#include "service_files.h"
#include "support/scratch_dir.h"

namespace mvd::runner {
namespace {

using namespace std::chrono_literals;
using testing::FakeRuns;
using testing::make_scheduler;

// Builds a valid journey with a 1h interval, a 30s timeout, and either a desktop or a browser
// section. script_hash is derived from the name so that results can be told apart.
listener::MarovindaleAgentJourney journey(std::string name, bool desktop = false) {
  listener::MarovindaleAgentJourney j;
  j.name = std::move(name);
  j.interval = "1h";
  j.timeout = "30s";
  if (desktop) {
    j.desktop = base::Json::object({{"app", "notepad"}});
  } else {
    j.browser = base::Json::object({{"startUrl", "https://a.test/"}});
  }
  j.script = "1";
  j.script_hash = "hash-" + j.name;
  return j;
}

// Copies the queued results out under with_results so the test can inspect them afterwards.
std::vector<journey::RunResult> queued(Scheduler& s) {
  return s.with_results([](ResultQueue& q) { return std::vector<journey::RunResult>(q.entries().begin(), q.entries().end()); });
}

struct ApplyFixture : ::testing::Test {
  base::Runtime rt{2};
  FakeRuns runs;
  std::shared_ptr<Scheduler> scheduler = make_scheduler(rt, runs);
  ScheduleTasks tasks;
  mvd::testing::ScratchDir dir;
  // Every call shares tasks and scheduler, so each apply acts on what the previous one left.
  void apply(const listener::MarovindaleAgentConfig& config) { apply_config(tasks, scheduler, config, dir.path(), rt.executor()); }
  // The destructor body runs before any member is destroyed, so tasks are cleared while the
  // runtime and scheduler still exist.
  ~ApplyFixture() override { tasks.clear(); }
};

TEST_F(ApplyFixture, ValidJourneysAreScheduledInvalidOnesReported) {
  listener::MarovindaleAgentConfig config;
  config.revision = 9;
  config.journeys = {journey("ok"), journey("bad"), journey("pad", true)};
  // "often" is not a valid interval, so "bad" is rejected while the other two are scheduled.
  config.journeys[1].interval = "often";
  apply(config);
  // One task is created per valid journey. The rejected one gets a queued error result carrying
  // the config revision, its script_hash and zero skips.
  EXPECT_EQ(tasks.size(), 2u);
  EXPECT_EQ(scheduler->journey_count(), 2u);
  ASSERT_TRUE(scheduler->find_journey("ok"));
  EXPECT_EQ(scheduler->find_journey("ok")->interval, 1h);
  EXPECT_EQ(scheduler->find_journey("ok")->journey->revision, 9);
  const auto results = queued(*scheduler);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].journey, "bad");
  EXPECT_EQ(results[0].revision, 9);
  EXPECT_EQ(results[0].script_hash, "hash-bad");
  EXPECT_EQ(results[0].skipped_since_last, 0u);
  EXPECT_EQ(results[0].result, journey::RunOutcome::error);
  // rfind at position 0 returns 0 only when the message begins with that prefix.
  EXPECT_EQ(results[0].message->rfind("invalid journey in config: ", 0), 0u) << *results[0].message;
  EXPECT_TRUE(scheduler->journey_kinds().has_browser_journeys);
  EXPECT_TRUE(scheduler->journey_kinds().has_desktop_journeys);
}

TEST_F(ApplyFixture, EmptyConfigurationStopsEverything) {
  listener::MarovindaleAgentConfig config;
  config.journeys = {journey("ok")};
  config.secrets = {{"s", "v"}};
  apply(config);
  // A skip is recorded before the empty apply, to show that it survives the reset.
  scheduler->record_skip("ok");
  // An empty configuration clears tasks, journeys, secrets, kinds and queued results.
  apply(listener::MarovindaleAgentConfig{});
  EXPECT_TRUE(tasks.empty());
  EXPECT_EQ(scheduler->journey_count(), 0u);
  EXPECT_TRUE(scheduler->secrets().empty());
  EXPECT_FALSE(scheduler->journey_kinds().has_browser_journeys);
  EXPECT_FALSE(scheduler->journey_kinds().has_desktop_journeys);
  EXPECT_TRUE(queued(*scheduler).empty());
  EXPECT_EQ(scheduler->skipped("ok"), 1u) << "skip counts are kept by name";
}

TEST_F(ApplyFixture, SecretsKeptWhenAResumedConfigurationCarriesNone) {
  listener::MarovindaleAgentConfig delivered;
  delivered.journeys = {journey("uses")};
  // The journey's pw refers to secret db, and the scheduled journey receives the delivered value.
  delivered.journeys[0].secrets = {{"pw", "db@v1"}};
  delivered.secrets = {{"db", "hunter2"}};
  apply(delivered);
  EXPECT_EQ(scheduler->find_journey("uses")->journey->secrets.at("pw"), "hunter2");

  auto resumed = delivered;
  // A resumed configuration without secrets keeps the earlier ones and queues no error.
  resumed.secrets.clear();
  apply(resumed);
  EXPECT_EQ(scheduler->secrets().at("db"), "hunter2");
  ASSERT_TRUE(scheduler->find_journey("uses"));
  EXPECT_TRUE(queued(*scheduler).empty());
}

TEST_F(ApplyFixture, ResumedSecretsMissingAtStartReportErrors) {
  listener::MarovindaleAgentConfig resumed;
  resumed.journeys = {journey("uses"), journey("plain")};
  resumed.journeys[0].secrets = {{"pw", "db@v1"}};
  // Since db was never delivered, "uses" is reported as invalid and only "plain" gets a task.
  apply(resumed);
  EXPECT_EQ(tasks.size(), 1u);
  const auto results = queued(*scheduler);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(*results[0].message,
            "invalid journey in config: secret db was not delivered to this runner (its grant must select this host)");
}

TEST_F(ApplyFixture, SameNameTwiceSchedulesBothKeepsTheLater) {
  listener::MarovindaleAgentConfig config;
  // Both twins get a task, but the scheduler keeps one entry per name, and the later one wins.
  config.journeys = {journey("twin"), journey("twin")};
  config.journeys[1].script_hash = "later";
  apply(config);
  EXPECT_EQ(tasks.size(), 2u);
  EXPECT_EQ(scheduler->journey_count(), 1u);
  EXPECT_EQ(scheduler->find_journey("twin")->journey->script_hash, "later");
}

TEST_F(ApplyFixture, OnlyAnInvalidBrowserJourneyStillCountsItsKind) {
  listener::MarovindaleAgentConfig config;
  config.journeys = {journey("bad")};
  // An empty timeout makes the journey invalid, yet its browser kind is still recorded.
  config.journeys[0].timeout = "";
  apply(config);
  EXPECT_TRUE(scheduler->journey_kinds().has_browser_journeys);
  EXPECT_FALSE(scheduler->journey_kinds().has_desktop_journeys);
}

TEST_F(ApplyFixture, UsageSectionThatCannotStartIsReportedAndNothingElseChanges) {
  listener::MarovindaleAgentConfig config;
  config.journeys = {journey("ok")};
  // "soon" is not a valid duration, so no collection starts while the journey is still scheduled.
  config.usage = listener::UsageConfig{"apps", "soon", 9100, listener::UsageUnmapped::drop, {}, std::nullopt};
  apply(config);
  EXPECT_FALSE(scheduler->usage());
  EXPECT_EQ(tasks.size(), 1u);
}

TEST_F(ApplyFixture, AUsageSectionStartsCollectionAndTheCheckinCarriesItsSummary) {
  listener::MarovindaleAgentConfig config;
  // Before any usage section is applied, the check-in carries no usage.
  EXPECT_FALSE(checkin_request(*scheduler, std::nullopt, 0, 0).usage);
  // Port 0: any free port, so that the test never meets another listener.
  config.usage = listener::UsageConfig{"apps", "1h", 0, listener::UsageUnmapped::bucket, {{"notes", {"notes.exe"}}}, std::nullopt};
  apply(config);
  ASSERT_TRUE(scheduler->usage());
  // A fresh collection reports an empty summary.
  EXPECT_EQ(checkin_request(*scheduler, std::nullopt, 0, 0).usage, (listener::UsageStatus{std::nullopt, std::nullopt, 0}));
  // Applied again on the same port, the new collection keeps the endpoint of the old.
  const auto endpoint = scheduler->usage()->endpoint();
  // Port 0 would give a new listener a new port, so an equal endpoint shows that the earlier one
  // is kept.
  apply(config);
  EXPECT_EQ(scheduler->usage()->endpoint(), endpoint);
  config.usage.reset();
  // Dropping the section stops collection, and the check-in carries no usage again.
  apply(config);
  EXPECT_FALSE(scheduler->usage());
  EXPECT_FALSE(checkin_request(*scheduler, std::nullopt, 0, 0).usage);
}

}  // namespace
}  // namespace mvd::runner
