/*
 * Tests for prepare_journey, which turns a journey record as delivered into a runnable journey
 * plus its schedule interval. The record has text durations, a JSON browser or desktop section,
 * and secret references. browser_journey builds one valid browser record, and each test changes
 * fields to reach its case. Secret references are resolved against an optional map of delivered
 * values: with a map every reference must be found, and with nullptr the aliases are kept as
 * withheld instead. The section readers are also checked on their own, including their exact error
 * wording.
 */
#include <gtest/gtest.h>

#include "listener/prepared_journey.h"

namespace mvd::listener {
namespace {

using namespace std::chrono;
using Json = base::Json;

// The valid base record for every case. The browser section uses the keys startUrl and allowHosts.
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

// A reference resolves to the delivered key after one trailing @ suffix is removed, so both
// "db@v3" and "db" give the value delivered for db. The revision is copied as given, negative
// included.
TEST(PrepareJourney, BuildsTheRunnableJourney) {
  const std::map<std::string, std::string> delivered{{"db", "hunter2"}};
  auto j = browser_journey();
  j.secrets = {{"password", "db@v3"}, {"again", "db"}};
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

// Intervals below one second are raised to one second, while longer ones such as 1500ms are kept
// exactly. The timeout is set to 5m in every row so it stays valid and shows it is not clamped.
TEST(PrepareJourney, IntervalIsAtLeastOneSecond) {
  struct Case { const char* interval; nanoseconds expected; };
  const Case cases[] = {{"0", seconds(1)}, {"500ms", seconds(1)}, {"1s", seconds(1)},
                        {"1500ms", milliseconds(1500)}, {"10m", seconds(600)}};
  for (const auto& c : cases) {
    auto j = browser_journey();
    j.interval = c.interval;
    j.timeout = "5m";
    auto prepared = prepare_journey(j, 1, nullptr);
    ASSERT_TRUE(prepared) << c.interval;
    EXPECT_EQ(prepared->interval, c.expected) << c.interval;
    EXPECT_EQ(prepared->journey.timeout, minutes(5));  // not limited here
  }
}

// Each row starts from the valid record and applies one change. Only the start of the message is
// compared, so the empty start in the bad-timeout row accepts any error.
TEST(PrepareJourney, Failures) {
  const std::map<std::string, std::string> delivered{{"known", "v"}};
  struct Case {
    const char* name;
    std::function<void(MarovindaleAgentJourney&)> change;
    const char* message_start;
  };
  // The first row sets a bad interval together with a desktop section, showing the interval is
  // checked before the either-browser-or-desktop rule. For secrets, the missing reference under
  // alias a is reported first, and only the last @ suffix is removed, so beta@v1@v2 is reported as
  // beta@v1.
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
    // rfind with position 0 only looks for the prefix at the very start, so it returns 0 exactly
    // when the message begins with it.
    EXPECT_EQ(prepared.error().message.rfind(c.message_start, 0), 0u) << c.name << ": " << prepared.error().message;
  }
}

// The browser section may also be a three-element array of start URL, allowed hosts and viewport.
// With no delivered map, no secret value is filled in and every alias is listed as withheld.
TEST(PrepareJourney, ArrayFormAndDesktopAndWithheldSecrets) {
  auto j = browser_journey();
  j.browser = Json::parse(R"(["https://a.example/", ["b.example"], null])");
  j.secrets = {{"x", "one"}, {"y", "two"}};
  auto prepared = prepare_journey(j, 0, nullptr);
  ASSERT_TRUE(prepared) << prepared.error().message;
  EXPECT_EQ(std::get<journey::BrowserTarget>(prepared->journey.target).start_url, "https://a.example/");
  EXPECT_TRUE(prepared->journey.secrets.empty());
  EXPECT_EQ(prepared->journey.withheld_secrets, (std::set<std::string>{"x", "y"}));

  // The browser section must be reset before a desktop section is added, since having both is an
  // error.
  j.browser.reset();
  j.desktop = Json::object({{"app", "Notepad++"}});
  j.secrets.clear();
  prepared = prepare_journey(j, 0, nullptr);
  ASSERT_TRUE(prepared);
  EXPECT_EQ(std::get<journey::DesktopTarget>(prepared->journey.target).app, "Notepad++");
  EXPECT_TRUE(prepared->journey.withheld_secrets.empty());
}

// Runs one section reader on parsed JSON and returns its value re-encoded or the error text, so
// values and errors compare as strings.
template <class T>
std::string section(base::Result<T> (*read)(const base::Json&), std::string_view text) {
  auto got = read(base::Json::parse(text));
  if (!got) return "error: " + got.error().message;
  return base::to_json_text(*got);
}

// Written output always includes allowHosts, empty by default, and omits a null or absent
// viewport, which may itself be given as a two-element array. A section's array form may be
// shorter than its field count but not longer. A fault inside a nested value reports only its own
// message. Dimensions must be integers within u32, so 1280.0, -1 and 4294967296 all fail.
TEST(JourneySections, AreReadStrictlyWhenPrepared) {
  struct Case {
    std::string name;
    std::string got, want;
  };
  const Case cases[] = {
      {"browser", section(browser_from_value, R"({"startUrl":"https://x","viewport":[1024,768]})"),
       R"({"startUrl":"https://x","allowHosts":[],"viewport":{"width":1024,"height":768}})"},
      {"browser array of one", section(browser_from_value, R"(["https://x"])"), R"({"startUrl":"https://x","allowHosts":[]})"},
      {"browser viewport null", section(browser_from_value, R"({"startUrl":"u","viewport":null})"),
       R"({"startUrl":"u","allowHosts":[]})"},
      {"browser unknown key", section(browser_from_value, R"({"startUrl":"u","selector":{}})"),
       "error: unknown field `selector`, expected one of `startUrl`, `allowHosts`, `viewport`"},
      {"browser as text", section(browser_from_value, R"("https://x")"),
       "error: invalid type: string \"https://x\", expected struct Browser"},
      {"browser without start", section(browser_from_value, "{}"), "error: missing field `startUrl`"},
      {"browser empty array", section(browser_from_value, "[]"),
       "error: invalid length 0, expected struct Browser with 3 elements"},
      {"browser long array", section(browser_from_value, R"(["u",[],null,1])"),
       "error: invalid length 4, expected fewer elements in array"},
      {"allowHosts null", section(browser_from_value, R"({"startUrl":"u","allowHosts":null})"),
       "error: invalid type: null, expected a sequence"},
      // A fault deep inside a section is its message alone, with no place in front.
      {"browser viewport width a float", section(browser_from_value, R"({"startUrl":"u","viewport":{"width":1280.0,"height":800}})"),
       "error: invalid type: floating point `1280.0`, expected u32"},
      {"browser viewport array too long", section(browser_from_value, R"({"startUrl":"u","viewport":[1,2,3]})"),
       "error: invalid length 3, expected fewer elements in array"},
      {"browser allowHosts element", section(browser_from_value, R"({"startUrl":"u","allowHosts":["a",1]})"),
       "error: invalid type: integer `1`, expected a string"},
      {"desktop from an array of one", section(desktop_from_value, R"(["calc"])"), R"({"app":"calc"})"},
      {"desktop unknown key", section(desktop_from_value, R"({"app":"a","window":"w"})"),
       "error: unknown field `window`, expected `app`"},
      {"desktop as number", section(desktop_from_value, "1"), "error: invalid type: integer `1`, expected struct Desktop"},
      {"viewport float width", section(viewport_from_value, R"({"width":1280.0,"height":800})"),
       "error: invalid type: floating point `1280.0`, expected u32"},
      {"viewport negative", section(viewport_from_value, R"({"width":-1,"height":800})"),
       "error: invalid value: integer `-1`, expected u32"},
      {"viewport too wide", section(viewport_from_value, R"({"width":4294967296,"height":800})"),
       "error: invalid value: integer `4294967296`, expected u32"},
      {"viewport without height", section(viewport_from_value, R"({"width":1})"), "error: missing field `height`"},
      {"viewport unknown key", section(viewport_from_value, R"({"width":1,"height":2,"depth":3})"),
       "error: unknown field `depth`, expected `width` or `height`"},
      {"viewport array of one", section(viewport_from_value, "[1]"),
       "error: invalid length 1, expected struct Viewport with 2 elements"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

}  // namespace
}  // namespace mvd::listener
