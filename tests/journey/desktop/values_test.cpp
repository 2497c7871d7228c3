/*
 * Checks the pure conversions behind desktop journeys: a selector turned into the worker's query,
 * a worker element turned into a step description, worker errors turned into step errors, and a
 * deadline turned into whole milliseconds left.
 */
#include "journey/desktop/values.h"

#include <gtest/gtest.h>

namespace mvd::journey {
namespace {

using Json = base::Json;

Selector values_selector(const Json& value) { return *Selector::from_json(value); }

TEST(DesktopQuery, FromSelectors) {
  struct Case {
    Json selector;
    std::string want;  // the query's JSON text, or the error
  };
  // Query keys come out sorted, so name precedes role whatever order the selector used. A CSS
  // string or an XPath selector is refused with a message that lists the accepted desktop forms.
  const Case cases[] = {
      {Json{{"role", "edit"}}, R"({"role":"edit"})"},
      {Json{{"role", "button"}, {"name", "OK"}}, R"({"name":"OK","role":"button"})"},
      {Json{{"text", "Total"}}, R"({"text":"Total"})"},
      {Json{{"automationId", "15"}, {"window", "Main"}}, R"({"automationId":"15","window":"Main"})"},
      {Json{{"ocr", "Save"}}, R"({"ocr":"Save"})"},
      {Json("#id"),
       R"(error: { css: "#id" } is a browser selector; desktop journeys select by { role, name }, { text }, { automationId } or { ocr })"},
      {Json{{"xpath", "//a"}},
       R"(error: { xpath: "//a" } is a browser selector; desktop journeys select by { role, name }, { text }, { automationId } or { ocr })"},
  };
  for (const auto& c : cases) {
    auto query = to_desktop_query(values_selector(c.selector));
    // An error is rendered as "error: " plus its text, so that a success and a refusal compare
    // against one string.
    const auto got = query ? base::to_json(query.value()).dump() : "error: " + query.error().text;
    EXPECT_EQ(got, c.want) << c.selector.dump();
  }
}

TEST(DesktopDescription, TextFallsBackToTheName) {
  desktop::Element element{7, "edit", "Total", "", "", "42", true, false, {}, "Main"};
  const auto selector = values_selector(Json{{"role", "edit"}});
  // The dump has sorted keys. With a value of "42", both text and value are "42", and an empty
  // class name gives an empty tag.
  EXPECT_EQ(describe_desktop_element(element, selector).dump(),
            R"({"automationId":"","enabled":false,"name":"Total","role":"edit","selector":{"role":"edit"},"tag":"","text":"42","value":"42","visible":true,"window":"Main"})");
  element.value.reset();
  element.class_name = "Edit";
  // With no value, text falls back to the name, value becomes null, and tag takes the class name.
  auto described = describe_desktop_element(element, selector);
  EXPECT_EQ(described["text"], "Total");
  EXPECT_EQ(described["value"], Json(nullptr));
  EXPECT_EQ(described["tag"], "Edit");
  element.value = "";
  // An empty but present value is kept as the text; the name is used only when the value is
  // absent.
  EXPECT_EQ(describe_desktop_element(element, selector)["text"], "");
}

TEST(DesktopStepError, KindsAndTexts) {
  using desktop::DesktopError;
  using desktop::Failure;
  // A worker failure keeps its kind and text. A stopped worker always maps to the same Error.
  EXPECT_EQ(desktop_step_error(DesktopError::failed(Failure::fail("gone"))), StepError::fail("gone"));
  EXPECT_EQ(desktop_step_error(DesktopError::failed(Failure::error("bad role"))), StepError::error("bad role"));
  EXPECT_EQ(desktop_step_error(DesktopError::stopped()), StepError::error("desktop: the worker has stopped"));
}

TEST(DesktopTimeLeft, RoundsUpSoTheWorkerNeverStopsFirst) {
  using namespace std::chrono_literals;
  // Any fixed instant works as now, because only deadline minus now matters.
  const base::MonoTime now{std::chrono::hours(1)};
  struct Case {
    std::chrono::nanoseconds left;
    std::uint32_t want;
  };
  // Partial milliseconds round up, so 1 ns gives 1 and 1001 µs gives 2. A due or past deadline
  // gives 0. Sixty days, about 5.18e9 ms, saturates at the largest 32-bit value.
  const Case cases[] = {
      {-5s, 0}, {0ns, 0}, {1ns, 1}, {999us, 1}, {1ms, 1}, {1001us, 2}, {60s, 60'000},
      {std::chrono::hours(24 * 60), 4'294'967'295u},  // more than 32 bits of milliseconds
  };
  for (const auto& c : cases) EXPECT_EQ(time_left_ms(now + c.left, now), c.want) << c.left.count();
}

}  // namespace
}  // namespace mvd::journey
