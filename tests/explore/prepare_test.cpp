/*
 * Tests prepare_journey, which turns a delivered journey record into a runnable journey plus its
 * run interval. The tests cover duration parsing and the floor on the interval, the choice between
 * browser and desktop, the object and array forms of browser, and secret resolution. Secrets are
 * resolved against the delivered map, or all withheld when that map is null. Failures are checked
 * by message prefix only.
 */
#include <gtest/gtest.h>

#include "agent/prepare.h"

namespace mvd::agent {
namespace {

using namespace std::chrono;
using Json = base::Json;

// A valid browser-only baseline that each test changes. evidence is false here so the copy shows
// up as a change from the default.
MarovindaleAgentJourney browser_journey() {
  MarovindaleAgentJourney j;
  j.name = "login";
  j.interval = "5m";
  j.timeout = "30s";
  j.browser = Json::parse(R"({"startUrl":"https://shop.example/","allowHosts":["cdn.example"],"viewport":{"width":800,"height":600}})");
  j.script = "app.step('x', () => {});";
  j.script_hash = "abc123";
  j.evidence = false;
  return j;
}

TEST(PrepareJourney, BuildsTheRunnableJourney) {
  const std::map<std::string, std::string> delivered{{"db", "hunter2"}};
  auto j = browser_journey();
  // Aliases map to secret names. "db@v3" is looked up as "db" once its version suffix is dropped,
  // and "again" names "db" directly, so both resolve to the delivered value.
  j.secrets = {{"password", "db@v3"}, {"again", "db"}};
  // The revision is passed through as given, negative values included.
  auto prepared = prepare_journey(j, -7, &delivered);
  ASSERT_TRUE(prepared) << prepared.error().message;
  const auto& r = prepared->journey;
  EXPECT_EQ(prepared->interval, minutes(5));
  EXPECT_EQ(r.name, "login");
  EXPECT_EQ(r.script, j.script);
  EXPECT_EQ(r.script_hash, "abc123");
  EXPECT_EQ(r.revision, -7);
  EXPECT_EQ(r.timeout, seconds(30));
  EXPECT_FALSE(r.evidence);
  ASSERT_TRUE(r.is_browser());
  const auto& target = std::get<journey::BrowserTarget>(r.target);
  EXPECT_EQ(target.start_url, "https://shop.example/");
  EXPECT_EQ(target.allow_hosts, std::vector<std::string>{"cdn.example"});
  ASSERT_TRUE(target.viewport);
  EXPECT_EQ(target.viewport->width, 800);
  EXPECT_EQ(r.secrets, (std::map<std::string, std::string>{{"again", "hunter2"}, {"password", "hunter2"}}));
  EXPECT_TRUE(r.withheld_secrets.empty());
}

TEST(PrepareJourney, IntervalIsAtLeastOneSecond) {
  struct Case { const char* interval; nanoseconds expected; };
  // The interval is raised to at least one second: "0" and "500ms" become 1s, while 1500ms stays
  // and 10m becomes 600s. The timeout gets no such floor.
  const Case cases[] = {{"0", seconds(1)}, {"500ms", seconds(1)}, {"1s", seconds(1)},
                        {"1500ms", milliseconds(1500)}, {"10m", seconds(600)}};
  for (const auto& c : cases) {
    auto j = browser_journey();
    j.interval = c.interval;
    j.timeout = "5m";
    // A null delivered map is enough here, because this baseline has no secrets.
    auto prepared = prepare_journey(j, 1, nullptr);
    ASSERT_TRUE(prepared) << c.interval;
    EXPECT_EQ(prepared->interval, c.expected) << c.interval;
    EXPECT_EQ(prepared->journey.timeout, minutes(5));  // not limited here
  }
}

TEST(PrepareJourney, Failures) {
  const std::map<std::string, std::string> delivered{{"known", "v"}};
  struct Case {
    const char* name;
    std::function<void(MarovindaleAgentJourney&)> change;
    const char* message_start;
  };
  const Case cases[] = {
      {"bad interval first", [](auto& j) { j.interval = "soon"; j.desktop = Json::object({{"app", "x"}}); }, "invalid duration"},
      {"bad timeout", [](auto& j) { j.timeout = "5 parsecs"; }, ""},
      {"both", [](auto& j) { j.desktop = Json::object({{"app", "notepad"}}); }, "a journey has either browser or desktop"},
      {"neither", [](auto& j) { j.browser.reset(); }, "a journey has either browser or desktop"},
      {"null browser", [](auto& j) { j.browser = Json(nullptr); }, "a journey has either browser or desktop"},
      {"browser text", [](auto& j) { j.browser = Json("https://x/"); }, "browser: "},
      {"browser lacks startUrl", [](auto& j) { j.browser = Json::object(); }, "browser: missing field `startUrl`"},
      {"desktop lacks app", [](auto& j) { j.browser.reset(); j.desktop = Json::object(); }, "desktop: missing field `app`"},
      {"nested viewport fault has no path",
       [](auto& j) { j.browser = Json::object({{"startUrl", "https://x/"}, {"viewport", Json::object({{"width", "wide"}, {"height", 600}})}}); },
       "browser: invalid type: string \"wide\", expected u32"},
      {"first missing secret by alias", [](auto& j) { j.secrets = {{"b", "zeta@v1@v2"}, {"a", "alpha@v9"}, {"c", "known"}}; },
       "secret alpha was not delivered to this runner (its grant must select this host)"},
      {"double version suffix", [](auto& j) { j.secrets = {{"a", "beta@v1@v2"}}; },
       "secret beta@v1 was not delivered to this runner (its grant must select this host)"},
  };
  for (const auto& c : cases) {
    auto j = browser_journey();
    c.change(j);
    auto prepared = prepare_journey(j, 1, &delivered);
    ASSERT_FALSE(prepared) << c.name;
    // rfind(prefix, 0) == 0 is a starts-with test on the error message.
    EXPECT_EQ(prepared.error().message.rfind(c.message_start, 0), 0u) << c.name << ": " << prepared.error().message;
  }
}

TEST(PrepareJourney, ArrayFormAndDesktopAndWithheldSecrets) {
  auto j = browser_journey();
  // In the array form, the first element becomes start_url.
  j.browser = Json::parse(R"(["https://a.example/", ["b.example"], null])");
  j.secrets = {{"x", "one"}, {"y", "two"}};
  // With no delivered map, nothing is resolved and nothing fails. Every alias ends up in
  // withheld_secrets instead.
  auto prepared = prepare_journey(j, 0, nullptr);
  ASSERT_TRUE(prepared) << prepared.error().message;
  EXPECT_EQ(std::get<journey::BrowserTarget>(prepared->journey.target).start_url, "https://a.example/");
  EXPECT_TRUE(prepared->journey.secrets.empty());
  EXPECT_EQ(prepared->journey.withheld_secrets, (std::set<std::string>{"x", "y"}));

  j.browser.reset();
  // The desktop app name is kept exactly as given.
  j.desktop = Json::object({{"app", "Notepad++"}});
  j.secrets.clear();
  prepared = prepare_journey(j, 0, nullptr);
  ASSERT_TRUE(prepared);
  EXPECT_EQ(std::get<journey::DesktopTarget>(prepared->journey.target).app, "Notepad++");
  EXPECT_TRUE(prepared->journey.withheld_secrets.empty());
}

}  // namespace
}  // namespace mvd::agent
