/*
 * Drives Selector::from_json over a table of JSON inputs and compares each result by its display
 * form or refusal message, then checks that to_json output reads back. The table fixes the order
 * of checks: unknown fields are named before any field's type is checked, and both go in the JSON
 * object's key order, so of "b" and "a" it is "a" that is reported. An object holding "selector"
 * together with "tag" is unwrapped, at any depth, and its other fields are dropped.
 */
#include "journey/model/selector.h"

#include <gtest/gtest.h>

namespace mvd::journey {
namespace {

using base::Json;

// The selector's display form, or the refusal's message.
std::string describe(const Json& value) {
  auto s = Selector::from_json(value);
  // A refusal is prefixed with "error: " so both outcomes compare against one string column.
  return s ? s->display() : "error: " + s.error().message;
}

// A non-empty string becomes a css selector, even one of spaces, but "" is refused. Null fields
// count as absent, so an object of only nulls is empty, except that a null css still clashes with
// desktop fields, and a null window alone is accepted with the display "{  }".
TEST(Selector, ReadsEveryFormAndRefusesExactly) {
  struct Case { Json input; const char* want; };
  const Case cases[] = {
      {"", "error: invalid selector \"\""},
      {"   ", "{ css: \"   \" }"},
      {"#a", "{ css: \"#a\" }"},
      {42, "error: invalid selector 42"},
      {nullptr, "error: invalid selector null"},
      {Json::array({"a"}), "error: invalid selector [\"a\"]"},
      {Json::object(), "error: empty selector"},
      {Json{{"role", nullptr}}, "error: empty selector"},
      {Json{{"text", nullptr}, {"css", nullptr}}, "error: empty selector"},
      {Json{{"selector", "#a"}}, "error: unknown selector field \"selector\""},
      {Json{{"tag", "div"}}, "error: unknown selector field \"tag\""},
      {Json{{"selector", "#a"}, {"tag", "div"}, {"role", 7}}, "{ css: \"#a\" }"},
      {Json{{"selector", {{"text", "Go"}}}, {"tag", "a"}}, "{ text: \"Go\" }"},
      {Json{{"selector", {{"selector", {{"xpath", "//a"}}}, {"tag", "a"}}}, {"tag", "a"}}, "{ xpath: \"//a\" }"},
      {Json{{"b", 1}, {"a", 2}}, "error: unknown selector field \"a\""},
      {Json{{"Role", "button"}}, "error: unknown selector field \"Role\""},
      {Json{{"foo", 1}, {"css", 2}}, "error: unknown selector field \"foo\""},
      {Json{{"name", 1}, {"css", 2}}, "error: selector field css must be a string"},
      {Json{{"text", "Save"}, {"role", "button"}}, "{ role: \"button\", text: \"Save\" }"},
      {Json{{"name", "Save"}, {"css", ".x"}}, "error: a selector is one of { role, name }, { text }, { css }, { xpath }, { pierce }"},
      {Json{{"text", "a"}, {"css", "b"}}, "error: a selector is one of { role, name }, { text }, { css }, { xpath }, { pierce }"},
      {Json{{"automationId", "x"}, {"css", nullptr}}, "error: css does not combine with desktop selector fields"},
      {Json{{"window", "w"}, {"xpath", "//a"}, {"css", "b"}}, "error: css does not combine with desktop selector fields"},
      {Json{{"ocr", "Save"}, {"window", "w"}}, "{ ocr: \"Save\", window: \"w\" }"},
      {Json{{"ocr", "Save"}, {"name", "x"}}, "error: an ocr selector takes only window besides the text"},
      {Json{{"ocr", "Save"}, {"name", nullptr}}, "{ ocr: \"Save\" }"},
      {Json{{"ocr", ""}}, "{ ocr: \"\" }"},
      {Json{{"window", nullptr}}, "{  }"},
      {Json{{"name", Json::object()}}, "error: selector field name must be a string; regular expressions are not supported"},
      {Json{{"text", true}}, "error: selector field text must be a string"},
      {Json{{"className", Json::array()}}, "error: selector field className must be a string"},
      {Json{{"css", ""}}, "{ css: \"\" }"},
      {Json{{"pierce", "a"}}, "{ pierce: \"a\" }"},
      {Json{{"name", "Save"}, {"role", "button"}}, "{ role: \"button\", name: \"Save\" }"},
      {Json{{"name", "Save"}}, "{ name: \"Save\" }"},
      {Json{{"automationId", "id"}, {"className", "c"}, {"name", "n"}, {"role", "r"}, {"text", "t"}, {"window", "w"}},
       "{ role: \"r\", name: \"n\", text: \"t\", automationId: \"id\", className: \"c\", window: \"w\" }"},
      {Json{{"text", "a\"b\\c\nd"}}, "{ text: \"a\\\"b\\\\c\\nd\" }"},
  };
  // The dumped input names the failing case.
  for (const auto& c : cases) EXPECT_EQ(describe(c.input), c.want) << c.input.dump();
}

// A null desktop key is accepted on reading but left out of to_json, so { window: null } alone
// writes "{}", which reads back as an empty selector; beside another field it just drops out.
TEST(Selector, JsonFormReadsBackExceptForNullDesktopKeys) {
  struct Case { Json input; const char* json; const char* back; };
  // Expected dumps list keys alphabetically, as "name" before "role" shows, whatever the display
  // order.
  const Case cases[] = {
      {Json{{"role", "button"}, {"name", "Go"}}, R"({"name":"Go","role":"button"})", "{ role: \"button\", name: \"Go\" }"},
      {"#a", R"({"css":"#a"})", "{ css: \"#a\" }"},
      {Json{{"ocr", "Save"}, {"window", "w"}}, R"({"ocr":"Save","window":"w"})", "{ ocr: \"Save\", window: \"w\" }"},
      {Json{{"window", nullptr}}, "{}", "error: empty selector"},
      {Json{{"window", nullptr}, {"text", "a"}}, R"({"text":"a"})", "{ text: \"a\" }"},
      {Json{{"window", nullptr}, {"role", "b"}}, R"({"role":"b"})", "{ role: \"b\" }"},
  };
  for (const auto& c : cases) {
    auto s = Selector::from_json(c.input);
    // ASSERT ends the test before s is dereferenced on a refusal.
    ASSERT_TRUE(s) << c.input.dump();
    const Json json = s->to_json();
    EXPECT_EQ(json.dump(), c.json);
    // The written form is read again and its display compared, closing the round trip.
    EXPECT_EQ(describe(json), c.back);
  }
}

}  // namespace
}  // namespace mvd::journey
