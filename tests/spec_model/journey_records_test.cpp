/*
 * Decodes Journey records from JSON with Journey::from_value and writes them back with serialize.
 * The tests check the rewritten JSON, the exact fault text with its dotted path, round-trip
 * equality, and how target() chooses between the browser and desktop sections. journey_outcome
 * folds each outcome into one string. BASE supplies the required fields, so each case adds only
 * what it tests.
 */
#include "spec_model/journey.h"

#include <string>

#include <gtest/gtest.h>

#include "base/json_reader.h"
#include "base/json_writer.h"

namespace mvd::spec {
namespace {

// The journey written back, or the exact fault.
std::string journey_outcome(std::string_view spec_json) {
  auto value = base::parse_json_text(spec_json);
  if (!value) return "bad test input: " + value.error().message;
  auto journey = Journey::from_value(*value);
  if (!journey) return journey.error().message;
  return base::write_json_text(journey->serialize());
}

struct Case {
  std::string_view input;
  std::string_view want;
};

// BASE has no braces so that it can be spliced into object literals by adjacent-literal
// concatenation; it holds the four fields that a Journey requires.
#define BASE R"("interval":"5m","timeout":"30s","selector":{},"script":"s")"

// The written form sorts keys by byte order, always writes evidence (defaulting to true), and
// always writes allowHosts (defaulting to empty, with the input order kept). A viewport read as
// [width, height] is written as an object, and an empty secrets map is dropped. The array form is
// positional in field order, and its seven elements leave evidence at its default.
TEST(JourneyRecords, ReadAndWriteBack) {
  const Case cases[] = {
      {"{" BASE "}",
       R"({"evidence":true,"interval":"5m","script":"s","selector":{},"timeout":"30s"})"},
      {"{" BASE R"(,"evidence":false})",
       R"({"evidence":false,"interval":"5m","script":"s","selector":{},"timeout":"30s"})"},
      {"{" BASE R"(,"browser":{"startUrl":"https://a"}})",
       R"({"browser":{"allowHosts":[],"startUrl":"https://a"},"evidence":true,"interval":"5m","script":"s","selector":{},"timeout":"30s"})"},
      {"{" BASE R"(,"browser":{"startUrl":"u","allowHosts":["b","a"],"viewport":[1280,800]}})",
       R"({"browser":{"allowHosts":["b","a"],"startUrl":"u","viewport":{"height":800,"width":1280}},"evidence":true,"interval":"5m","script":"s","selector":{},"timeout":"30s"})"},
      {"{" BASE R"(,"desktop":{"app":"notepad"},"secrets":{"pw":{"secretRef":"login"}}})",
       R"({"desktop":{"app":"notepad"},"evidence":true,"interval":"5m","script":"s","secrets":{"pw":{"secretRef":"login"}},"selector":{},"timeout":"30s"})"},
      {"{" BASE R"(,"secrets":{}})",
       R"({"evidence":true,"interval":"5m","script":"s","selector":{},"timeout":"30s"})"},
      {"{" BASE R"(,"selector":{"matchLabels":{"site":"hq"}}})",
       R"({"evidence":true,"interval":"5m","script":"s","selector":{"matchLabels":{"site":"hq"}},"timeout":"30s"})"},
      // Both sections, or neither, are for validation to refuse.
      {"{" BASE R"(,"browser":{"startUrl":"u"},"desktop":{"app":"a"}})",
       R"({"browser":{"allowHosts":[],"startUrl":"u"},"desktop":{"app":"a"},"evidence":true,"interval":"5m","script":"s","selector":{},"timeout":"30s"})"},
      {R"(["5m","30s",{},{"startUrl":"u"},{"app":"a"},{},"s"])",
       R"({"browser":{"allowHosts":[],"startUrl":"u"},"desktop":{"app":"a"},"evidence":true,"interval":"5m","script":"s","selector":{},"timeout":"30s"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(journey_outcome(c.input), c.want) << c.input;
}

// A missing required field is named without a path at the top level, and with its parent's path
// inside a section. With two unknown keys, "aa" is the one reported. Width must be an integer in
// u32 range: 1280.0 fails as a float, while -1 and 4294967296 fail as out of range. A positional
// viewport needs exactly two elements, and a positional Journey needs seven or eight.
TEST(JourneyRecords, ReportFaultsWithTheirPaths) {
  const Case cases[] = {
      {R"({"timeout":"30s","selector":{}})", "missing field `interval`"},
      {R"({"interval":"5m","timeout":"30s","selector":{}})", "missing field `script`"},
      {R"({"interval":"5m","timeout":"30s","selector":{},"retries":3})",
       "retries: unknown field `retries`, expected one of `interval`, `timeout`, `selector`, "
       "`browser`, `desktop`, `secrets`, `script`, `evidence`"},
      {R"({"zz":1,"aa":2})",
       "aa: unknown field `aa`, expected one of `interval`, `timeout`, `selector`, `browser`, "
       "`desktop`, `secrets`, `script`, `evidence`"},
      {"{" BASE R"(,"browser":{"startURL":"u"}})",
       "browser.startURL: unknown field `startURL`, expected one of `startUrl`, `allowHosts`, `viewport`"},
      {"{" BASE R"(,"browser":{"allowHosts":[]}})", "browser: missing field `startUrl`"},
      {"{" BASE R"(,"browser":"text"})",
       R"(browser: invalid type: string "text", expected struct Browser)"},
      {"{" BASE R"(,"browser":{"startUrl":"u","allowHosts":"h"}})",
       R"(browser.allowHosts: invalid type: string "h", expected a sequence)"},
      {"{" BASE R"(,"browser":{"startUrl":"u","viewport":{"width":1}}})",
       "browser.viewport: missing field `height`"},
      {"{" BASE R"(,"browser":{"startUrl":"u","viewport":{"height":1}}})",
       "browser.viewport: missing field `width`"},
      {"{" BASE R"(,"browser":{"startUrl":"u","viewport":{"width":1,"depth":1}}})",
       "browser.viewport.depth: unknown field `depth`, expected `width` or `height`"},
      {"{" BASE R"(,"browser":{"startUrl":"u","viewport":{"width":1280.0,"height":800}}})",
       "browser.viewport.width: invalid type: floating point `1280.0`, expected u32"},
      {"{" BASE R"(,"browser":{"startUrl":"u","viewport":{"width":-1,"height":800}}})",
       "browser.viewport.width: invalid value: integer `-1`, expected u32"},
      {"{" BASE R"(,"browser":{"startUrl":"u","viewport":{"width":4294967296,"height":800}}})",
       "browser.viewport.width: invalid value: integer `4294967296`, expected u32"},
      {"{" BASE R"(,"browser":{"startUrl":"u","viewport":[1]}})",
       "browser.viewport: invalid length 1, expected struct Viewport with 2 elements"},
      {"{" BASE R"(,"browser":{"startUrl":"u","viewport":[]}})",
       "browser.viewport: invalid length 0, expected struct Viewport with 2 elements"},
      {"{" BASE R"(,"browser":{"startUrl":"u","viewport":[1,2,3]}})",
       "browser.viewport: invalid length 3, expected fewer elements in array"},
      {"{" BASE R"(,"desktop":{"app":"a","title":"t"}})",
       "desktop.title: unknown field `title`, expected `app`"},
      {"{" BASE R"(,"desktop":{}})", "desktop: missing field `app`"},
      {"{" BASE R"(,"secrets":{"login":"x"}})",
       R"(secrets.login: invalid type: string "x", expected struct SecretRef)"},
      {"{" BASE R"(,"secrets":{"a.b":{"ref":"x"}}})",
       "secrets.a.b.ref: unknown field `ref`, expected `secretRef`"},
      {"{" BASE R"(,"secrets":[]})", "secrets: invalid type: sequence, expected a map"},
      {"{" BASE R"(,"evidence":"no"})",
       R"(evidence: invalid type: string "no", expected a boolean)"},
      {"{" BASE R"(,"selector":"all"})", "selector: selector must be a table"},
      {R"("journey")", R"(invalid type: string "journey", expected struct Journey)"},
      {R"(["5m","30s"])", "invalid length 2, expected struct Journey with 8 elements"},
      {R"(["5m","30s",{}])", "invalid length 6, expected struct Journey with 8 elements"},
      {R"(["5m","30s",{},{"startUrl":"u"},{"app":"a"},{},"s",true,1])",
       "invalid length 9, expected fewer elements in array"},
  };
  for (const auto& c : cases) EXPECT_EQ(journey_outcome(c.input), c.want) << c.input;
}

// Serializing and decoding again yields an equal Journey. target() is present only when exactly
// one of browser and desktop is set, and it holds that section.
TEST(JourneyRecords, RoundTripAndTarget) {
  auto value = base::parse_json_text(
      "{" BASE R"(,"browser":{"startUrl":"u","allowHosts":["h"],"viewport":{"width":2,"height":3}},"evidence":false})");
  ASSERT_TRUE(value);
  auto journey = Journey::from_value(*value);
  ASSERT_TRUE(journey);
  EXPECT_EQ(journey->browser->viewport, (Viewport{.width = 2, .height = 3}));
  auto again = Journey::from_value(journey->serialize());
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *journey);

  ASSERT_TRUE(journey->target());
  EXPECT_TRUE(std::holds_alternative<Browser>(*journey->target()));
  // With both sections set, target() is empty.
  journey->desktop = Desktop{.app = "a"};
  EXPECT_FALSE(journey->target());
  journey->browser.reset();
  ASSERT_TRUE(journey->target());
  EXPECT_EQ(std::get<Desktop>(*journey->target()).app, "a");
  journey->desktop.reset();
  EXPECT_FALSE(journey->target());
}

// Decoding straight from text reports the same kind of fault, but with a line and column suffix
// that from_value messages lack.
TEST(JourneyRecords, SectionsReadFromListenerText) {
  auto browser = base::from_json_text<Browser>(R"({"startUrl":"u","viewport":{"width":1,"height":2}})");
  ASSERT_TRUE(browser);
  EXPECT_EQ(browser->viewport->height, 2u);
  EXPECT_EQ(base::from_json_text<Browser>(R"({"startUrl":"u","extra":1})").error().message,
            "unknown field `extra`, expected one of `startUrl`, `allowHosts`, `viewport` at line 1 "
            "column 24");
}

}  // namespace
}  // namespace mvd::spec
