/*
 * Tests the argument helpers that verbs share: checking options against a verb's known names,
 * reading a selector or value by position, resolving text arguments that may name a secret,
 * clamping step deadlines to the run, and waiting for a visible element to act on. The tests bound
 * to a run use a fixture whose clock stands still, so deadlines compare exactly.
 */
#include "journey/verbs/verb_args.h"

#include <gtest/gtest.h>

#include "base/time.h"
#include "journey/fake_surface.h"
#include "support/manual_time.h"

namespace mvd::journey {
namespace {

using namespace testing;
using namespace std::chrono_literals;

// Renders an outcome as its JSON text, or as "fail: " or "error: " followed by the message. Any
// kind other than Fail is shown as "error: ".
std::string describe(const StepOutcome<Json>& r) {
  return r ? r.value().dump() : (r.error().kind == StepError::Kind::Fail ? "fail: " : "error: ") + r.error().text;
}

// Without an options argument, or with a null one, the result is null. An empty object passes
// through as {}. An unknown key is refused, and the message lists the known names in the order the
// verb gives them.
TEST(VerbArgs, OptionsAreCheckedAgainstTheVerb) {
  struct Case { std::vector<Json> args; std::vector<std::string_view> known; const char* want; };
  const Case cases[] = {
      {{"#a"}, {"count"}, "null"},
      {{"#a", nullptr}, {"count"}, "null"},
      {{"#a", Json::object()}, {"count"}, "{}"},
      {{"#a", {{"count", 2}, {"button", "right"}}}, {"count"}, "error: unknown option \"button\" (known: count)"},
      {{"#a", 2}, {"count"}, "error: options must be an object such as { count: \u2026 }, not 2"},
      {{"#a", {{"timeout", 5000}, {"visible", true}}}, {"timeout", "state"},
       "error: unknown option \"visible\" (known: timeout, state)"},
  };
  for (const auto& c : cases) {
    // check_options takes its known names as a braced list, so each row of the table carries one
    // or two names.
    StepOutcome<Json> r = c.known.size() == 1 ? check_options(c.args, {c.known[0]})
                                              : check_options(c.args, {c.known[0], c.known[1]});
    EXPECT_EQ(describe(r), c.want);
  }
  // An argument past the end reads as null, so a missing selector is reported as "invalid selector
  // null", and arg_value at index 3 of a one-element list is null.
  auto missing = arg_selector({}, 0);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), StepError::error("invalid selector null"));
  EXPECT_EQ(arg_value({1}, 3), Json(nullptr));
}

class VerbArgsOnARun : public RecorderTest {
 protected:
  // Deadlines are read on a clock that stands still, so they can be compared exactly.
  void SetUp() override { state = RunState::make(30s, time); }
  // The run's clock, which stays at one instant until a test moves it.
  test::ManualTime time{base::parse_rfc3339("2024-05-01T08:00:00Z").value()};
};

// Only an object whose "secret" is a known name resolves to that secret's value, and any other
// object is refused. Null becomes the empty text, and other non-strings become their JSON text, so
// 3.5 gives "3.5".
TEST_F(VerbArgsOnARun, TextArgumentsResolveSecretsByName) {
  journey.secrets = {{"login", "hunter2"}};
  auto rec = make();
  struct Case { Json value; const char* want; };
  const Case cases[] = {
      {{{"secret", "login"}}, "hunter2"},
      {{{"secret", "nope"}}, "error: \"nope\" is not one of the journey's secrets"},
      {{{"secret", 5}}, "error: a text or app.secret(name) is expected"},
      {{{"other", "x"}}, "error: a text or app.secret(name) is expected"},
      {nullptr, ""},
      {true, "true"},
      {3.5, "3.5"},
      {Json::array({"a"}), "[\"a\"]"},
      {"plain", "plain"},
  };
  for (const auto& c : cases) {
    auto r = resolve_text_arg(rec, c.value);
    EXPECT_EQ(r ? r.value() : "error: " + r.error().text, c.want) << c.value.dump();
  }
}

TEST_F(VerbArgsOnARun, StepDeadlinesStayWithinTheRun) {
  auto rec = make();
  const auto run_deadline = state->deadline();
  // Missing, negative, infinite, NaN and huge timeouts all give the run's own deadline. 60 000 ms
  // is longer than the 30 s run and is clamped as well.
  for (auto t : {std::optional<double>(), std::optional<double>(-1), std::optional<double>(INFINITY),
                 std::optional<double>(NAN), std::optional<double>(1e300), std::optional<double>(60'000)})
    EXPECT_EQ(step_deadline(rec.run(), t), run_deadline);
  // Fractional milliseconds are dropped: 1500.9 gives now + 1500 ms. -0.0 does not compare below
  // zero, so it gives now rather than the run's deadline.
  EXPECT_EQ(step_deadline(rec.run(), 1500.9), time.now() + 1500ms);
  EXPECT_EQ(step_deadline(rec.run(), -0.0), time.now());
}

TEST_F(VerbArgsOnARun, ActionElementsMustTurnUpVisible) {
  // A 200 ms run on the default clock, so the wait for the missing element ends quickly. The
  // deadline of that wait must not pass the run's deadline.
  state = RunState::make(200ms);
  auto rec = make();
  const Selector sel{CssSelector{"#go"}};
  auto missing = run_task(rt, resolve_action_element(surface, rec.run(), sel));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), StepError::fail("no visible element matches { css: \"#go\" }"));
  EXPECT_LE(surface.wait_deadlines[0], state->deadline());

  // A match that is not visible fails with the same message as no match at all.
  surface.element = ElementHandle{SurfaceKind::page, Json("obj"), false};
  auto hidden = run_task(rt, resolve_action_element(surface, rec.run(), sel));
  EXPECT_EQ(hidden.error(), StepError::fail("no visible element matches { css: \"#go\" }"));

  // An error from the wait itself is passed on unchanged rather than turned into a fail.
  surface.wait_error = StepError::error("refused");
  EXPECT_EQ(run_task(rt, resolve_action_element(surface, rec.run(), sel)).error(), StepError::error("refused"));

  surface.wait_error.reset();
  surface.element->visible = true;
  EXPECT_TRUE(run_task(rt, resolve_action_element(surface, rec.run(), sel)));
}

// The run allows 30 s, yet the wait for an action element is given a deadline of now + 10 s.
TEST_F(VerbArgsOnARun, ElementWaitsNeverPassTenSeconds) {
  auto rec = make();
  surface.element = ElementHandle{SurfaceKind::page, Json("obj"), true};
  (void)run_task(rt, resolve_action_element(surface, rec.run(), Selector{CssSelector{"#a"}}));
  ASSERT_EQ(surface.wait_deadlines.size(), 1u);
  EXPECT_EQ(surface.wait_deadlines[0], time.now() + 10s);
}

// Only Error-kind messages get an explanation, and a Fail passes unchanged. The explanation names
// the selector, the element it matched and a field selector to use instead.
TEST_F(VerbArgsOnARun, NotEditableFailuresSayWhatWasMatched) {
  const Selector sel{RoleSelector{"button", "Go"}};
  const ElementHandle el{SurfaceKind::page, Json("obj"), true};
  EXPECT_EQ(run_task(rt, explain_not_editable(StepError::fail("x"), surface, el, sel)), StepError::fail("x"));
  EXPECT_EQ(run_task(rt, explain_not_editable(StepError::error("the element is not editable"), surface, el, sel)).text,
            "the element is not editable: { role: \"button\", name: \"Go\" } matched a <div> (role generic); select "
            "the field itself, e.g. { role: \"textbox\", name: \u2026 }");
  // If describing the element fails, the tag shows as <?> and the role as none.
  surface.description = StepError::error("gone");
  EXPECT_EQ(run_task(rt, explain_not_editable(StepError::error("e"), surface, el, sel)).text,
            "e: { role: \"button\", name: \"Go\" } matched a <?> (role none); select the field itself, e.g. { role: "
            "\"textbox\", name: \u2026 }");
  // On a desktop surface the role comes first with the tag in parentheses, and the suggested role
  // is "edit" rather than "textbox".
  surface.surface_kind = SurfaceKind::desktop;
  surface.description = Json{{"tag", "Button"}, {"role", "button"}};
  EXPECT_EQ(run_task(rt, explain_not_editable(StepError::error("e"), surface, el, sel)).text,
            "e: { role: \"button\", name: \"Go\" } matched a button (Button); select the field itself, e.g. { role: "
            "\"edit\", name: \u2026 }");
}

}  // namespace
}  // namespace mvd::journey
