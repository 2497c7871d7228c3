/*
 * Tests usage collection: the slot arithmetic of next_collection_slot, then, on a fixture with a
 * SRUM source folder, a shell script standing in for esentutl and an in-memory ESE engine,
 * collect_usage_once and its rendering through UsageMetrics, how a failed copy is reported, how
 * start_usage_collection checks settings and reuses an endpoint, and the timed loop driven by a
 * manual clock.
 */
#include "usage/collection.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "base/async/runtime.h"
#include "support/manual_time.h"
#include "support/scratch_dir.h"
#include "usage/installed.h"
#include "usage/memory_ese.h"
#include "usage/registry_fake.h"

namespace mvd::usage {
namespace {

using namespace std::chrono_literals;

TEST(CollectionSlots, FallOnThePhaseOfTheInterval) {
  constexpr std::uint64_t kHourMs = 3'600'000;
  // 10:20 as milliseconds; with phase 15 min and interval 1 h, the next slot is 11:15.
  const std::uint64_t ten_twenty = 10 * kHourMs + 20 * 60'000;
  EXPECT_EQ(next_collection_slot(ten_twenty, 15 * 60'000, kHourMs), 11 * kHourMs + 15 * 60'000);
  // A time already on a slot moves a whole interval on, so now itself is never returned.
  EXPECT_EQ(next_collection_slot(11 * kHourMs + 15 * 60'000, 15 * 60'000, kHourMs), 12 * kHourMs + 15 * 60'000);
  // 100 lies before phase 500 of the first 1000 ms interval, so the slot is 500.
  EXPECT_EQ(next_collection_slot(100, 500, 1000), 500u);
  EXPECT_EQ(next_collection_slot(1500, 0, 0), 2000u);    // a zero interval counts as one second
  EXPECT_EQ(next_collection_slot(1500, 0, 500), 2000u);  // so does half a second
}

struct CollectionFixture : ::testing::Test {
  mvd::testing::ScratchDir dir;
  std::shared_ptr<testing::MemoryEngine> engine = std::make_shared<testing::MemoryEngine>();
  CollectionHost host;
  SharedTotals totals;

  // Each test gets its own scratch folder holding this source, script and state folder.
  void SetUp() override {
    const auto source = dir.path() / "sru";
    std::filesystem::create_directories(source);
    std::ofstream(source / "SRUDB.dat") << "db";
    const auto tool = dir.path() / "esentutl";
    // The script copies its second argument to its fourth when the first is /y, so a copy through
    // host.esentutl works as long as SRUDB.dat exists.
    std::ofstream(tool) << "#!/bin/sh\n[ \"$1\" = /y ] && cp \"$2\" \"$4\"\n";
    ::chmod(tool.c_str(), 0755);
    host.state_dir = dir.path() / "state";
    host.srum_source_dir = source;
    host.esentutl = tool;
    host.ese = engine;
    testing::add_srum_tables(*engine);
  }
  std::filesystem::path totals_path() const { return host.state_dir / "usage.json"; }
};

TEST_F(CollectionFixture, CountsEndedHoursOnceAndRendersThem) {
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // The start of the previous whole hour: with now = 7300 s, 7300 / 3600 = 2, minus 1, gives 3600.
  const auto last_hour = (now / 3600 - 1) * 3600;
  testing::add_app(*engine, 7, u"C:\\Tools\\Notes\\NOTES.EXE");
  // This row falls in an ended hour and is counted; the row at now is not.
  testing::add_usage(*engine, last_hour + 60, 7, 300, 120);
  testing::add_usage(*engine, now, 7, 5, 5);  // the running hour waits

  auto registry = std::make_shared<testing::MemoryRegistry>();
  registry->add(platform::RegistryView::native, std::string(kUninstallKey), "n",
                {{"DisplayName", "Notes"}, {"DisplayVersion", "2.0"}});
  host.registry = registry;
  // The registry entry's DisplayName "Notes" and the executable NOTES.EXE both match the "notes"
  // patterns, giving product notes at version 2.0.
  auto matchers = compile_product_matchers({{"notes", {"notes.exe", "notes"}}}, Unmapped::drop).value();

  auto first = collect_usage_once(totals, totals_path(), matchers, host);
  ASSERT_TRUE(first.hours) << first.hours.error().message;
  // One ended hour was counted.
  EXPECT_EQ(*first.hours, 1u);
  ASSERT_EQ(first.installed.size(), 1u);
  EXPECT_EQ(first.installed[0], (InstalledProduct{"notes", "2.0"}));
  EXPECT_FALSE(std::filesystem::exists(host.state_dir / "srum"));  // the work folder goes

  UsageMetrics metrics;
  metrics.update(totals, first.installed, now, std::nullopt);
  const auto text = metrics.text();
  EXPECT_NE(text.find("marovindale_app_active_seconds_total{product=\"notes\"} 120\n"), std::string::npos) << text;
  EXPECT_NE(text.find("marovindale_app_installed{product=\"notes\",version=\"2.0\"} 1\n"), std::string::npos);
  EXPECT_EQ(metrics.status(), (UsageSummary{now, std::nullopt, 1}));

  // A second run finds no new ended hour: it counts 0, and the saved total stays 300, so the hour
  // is not counted twice.
  auto second = collect_usage_once(totals, totals_path(), matchers, host);
  ASSERT_TRUE(second.hours);
  EXPECT_EQ(*second.hours, 0u);
  auto saved = State::load(totals_path()).value();
  EXPECT_EQ(saved.apps["notes"].foreground_s, 300);
  // last_hour records the last hour counted, which the next run starts after.
  EXPECT_EQ(saved.last_hour, last_hour);
}

TEST_F(CollectionFixture, AFailedCopyIsReportedAndKeepsTheLastCollection) {
  // Without SRUDB.dat the copy fails, and the message names the source folder.
  std::filesystem::remove(host.srum_source_dir / "SRUDB.dat");
  auto matchers = compile_product_matchers({}, Unmapped::bucket).value();
  UsageMetrics metrics;
  metrics.update(totals, {{"a", "1"}}, 1000, std::nullopt);
  auto failed = collect_usage_once(totals, totals_path(), matchers, host);
  ASSERT_FALSE(failed.hours);
  EXPECT_EQ(failed.hours.error().message, host.srum_source_dir.string() + " holds no SRUDB.dat");
  // A failed collection passes no time, so the status keeps the earlier collection time 1000 and
  // adds the error.
  metrics.update(totals, failed.installed, std::nullopt, failed.hours.error().message);
  EXPECT_EQ(metrics.status(), (UsageSummary{1000, failed.hours.error().message, 0}));
  EXPECT_NE(metrics.text().find("marovindale_usage_up{source=\"srum\"} 0\n"), std::string::npos);
  EXPECT_NE(metrics.text().find("marovindale_app_installed{product=\"a\",version=\"1\"} 1\n"), std::string::npos);
  metrics.refresh(totals);  // a web report keeps the collector down
  EXPECT_EQ(metrics.status().error, failed.hours.error().message);
}

TEST_F(CollectionFixture, StartRefusesBadSettingsAndSetsAsideBadTotals) {
  boost::asio::io_context ioc;
  // "[a" cannot compile, and the error names both the product and the pattern.
  CollectionSettings settings{.object = "apps", .interval = "1h", .port = 0, .products = {{"x", {"[a"}}}, .web = std::nullopt};
  EXPECT_EQ(start_usage_collection(ioc.get_executor(), settings, host).error().message,
            "product x: pattern [a: unterminated [");
  settings.products.clear();
  settings.interval = "soon";
  EXPECT_FALSE(start_usage_collection(ioc.get_executor(), settings, host));

  std::filesystem::create_directories(host.state_dir);
  // An unreadable totals file does not stop the start; it is moved out of the way, so usage.json
  // is gone.
  std::ofstream(totals_path()) << "{";
  settings.interval = "1h";
  auto started = start_usage_collection(ioc.get_executor(), settings, host);
  ASSERT_TRUE(started) << started.error().message;
  EXPECT_EQ((*started)->task_count(), 2u);
  EXPECT_FALSE(std::filesystem::exists(totals_path()));
  settings.web = WebSettings{{"example.com"}, "1m"};
  // Web settings add a task, 3 instead of 2.
  EXPECT_EQ(start_usage_collection(ioc.get_executor(), settings, host).value()->task_count(), 3u);
}

// A re-applied configuration keeps the endpoint while its port stays, and a new port gets
// an endpoint of its own.
TEST_F(CollectionFixture, AReplacingCollectionTakesOverTheEndpointOfItsPort) {
  boost::asio::io_context ioc;
  CollectionSettings settings{.object = "apps", .interval = "1h", .port = 0, .products = {}, .web = std::nullopt};
  auto first = start_usage_collection(ioc.get_executor(), settings, host).value();
  // Passing the running collection with an unchanged port keeps its endpoint.
  auto same = start_usage_collection(ioc.get_executor(), settings, host, first.get()).value();
  EXPECT_EQ(same->endpoint(), first->endpoint());
  settings.port = 1;
  // A changed port gets a new endpoint on that port.
  auto moved = start_usage_collection(ioc.get_executor(), settings, host, same.get()).value();
  EXPECT_NE(moved->endpoint(), same->endpoint());
  EXPECT_EQ(moved->endpoint()->port(), 1);
}

// The loop sleeps until its slot on the collection's clock, collects on the blocking pool
// and stamps the collection with that clock's time, then sleeps until the next slot.
TEST_F(CollectionFixture, TheLoopCollectsAtEachSlotOfItsClock) {
  // The manual clock starts at 10:20 UTC; with a fixed phase of 15 min and an interval of 1 h the
  // first slot is 11:15, 55 min ahead.
  test::ManualTime time{base::parse_rfc3339("2024-05-01T10:20:00Z").value()};
  base::Runtime rt(2);
  host.time = &time;
  host.phase = [](std::chrono::nanoseconds) { return std::chrono::milliseconds(15min); };
  CollectionSettings settings{.object = "apps", .interval = "1h", .port = 0, .products = {}, .web = std::nullopt};
  auto collection = start_usage_collection(rt.executor(), settings, host).value();

  // Waits until the loop sleeps beyond 54 minutes on, that is, towards its first slot.
  ASSERT_TRUE(time.wait_for_sleeper_beyond(time.now() + 54min));
  EXPECT_EQ(time.next_wake() - time.now(), 55min) << "the first slot is 11:15";
  EXPECT_EQ(collection->metrics()->status().last_collection, std::nullopt);
  const auto slot = time.next_wake();
  // Reaching 11:15 wakes the loop, which collects on the runtime's pool.
  time.advance(55min);
  // Once collected, the loop sleeps towards the next slot, an hour on.
  ASSERT_TRUE(time.wait_for_sleeper_beyond(slot + 59min));
  EXPECT_EQ(time.next_wake() - slot, 1h);
  // The collection is stamped with the manual clock's 11:15, not the system time.
  const auto collected = base::parse_rfc3339("2024-05-01T11:15:00Z").value();
  EXPECT_EQ(collection->metrics()->status(),
            (UsageSummary{std::chrono::duration_cast<std::chrono::seconds>(collected.time_since_epoch()).count(),
                          std::nullopt, 0}));
  // The collection is released before the runtime shuts down.
  collection.reset();
  rt.shutdown();
}

}  // namespace
}  // namespace mvd::usage
