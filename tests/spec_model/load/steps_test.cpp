/*
 * Tests the two load steps and the diagnostics they return. read_spec_file turns a path and TOML
 * text into a SpecDocument or Diagnostics. validate_and_write takes the parsed value and its
 * TomlLayout and returns either canonical TOML text or a list of findings. schema_diagnostic
 * builds a single finding. Each finding is checked for its code, message, file and its empty
 * location and line.
 */
#include <gtest/gtest.h>

#include "spec_model/load/load_steps.h"

namespace mvd::spec {
namespace {

using base::Json;

// Comments are placed on purpose: before keys, after values, after table headers, indented and at
// the end, so the canonical-text test can show where each one ends up. The trailing comment on the
// [metadata] header is the one expected to be dropped.
const std::string kJourneyText =
    "# the checkout journey\n"
    "kind = \"Journey\"\n"
    "apiVersion = \"v1\"  # always v1\n"
    "\n"
    "[spec]\n"
    "   # how often\n"
    "interval = \"5m\"\n"
    "timeout = \"30s\"  # hard limit\n"
    "browser = { startUrl = \"https://shop.example\" }  # inline\n"
    "script = \"app.step('x')\"\n"
    "\n"
    "# who\n"
    "[metadata]  # not kept\n"
    "owner = \"web-team\"\n"
    "name = \"checkout\"\n"
    "# the end\n";

// Records a test failure when the read succeeded and returns an empty Diagnostics instead of
// calling std::get on the wrong alternative, so the size assertion that follows fails cleanly and
// does not throw.
Diagnostics failure(std::variant<SpecDocument, Diagnostics> read) {
  EXPECT_TRUE(std::holds_alternative<Diagnostics>(read));
  return std::holds_alternative<Diagnostics>(read) ? std::get<Diagnostics>(read) : Diagnostics{};
}

// The text "= broken" is not valid TOML, yet only the path finding comes back, so the path is
// checked before any parsing. The message escapes the tab as \t, while the file field keeps the
// raw tab.
TEST(LoadSteps, PathRuleComesFirst) {
  auto got = failure(read_spec_file("journeys/a\tb.toml", "= broken"));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].code, "spec.invalid_path");
  EXPECT_EQ(got[0].message, "invalid spec path \"journeys/a\\tb.toml\"");
  EXPECT_EQ(got[0].file, "journeys/a\tb.toml");
  EXPECT_FALSE(got[0].location);
  EXPECT_FALSE(got[0].line);
}

TEST(LoadSteps, SyntaxErrorsCarryTheLine) {
  struct Case { std::string text; std::string message; std::optional<std::uint32_t> line; };
  const Case cases[] = {
      {std::string(1048577, '#'), "file is 1048577 bytes, the limit is 1048576", std::nullopt},
      {"a = 1\nb = 2\nc = 0x1p3\n", "hexadecimal floats are not allowed", 3},
      {"d = 1979-05-27", "datetime 1979-05-27 is not supported; quote it as a string", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = failure(read_spec_file("journeys/a.toml", c.text));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].code, "spec.syntax");
    EXPECT_EQ(got[0].message, c.message);
    EXPECT_EQ(got[0].line, c.line);
    EXPECT_EQ(got[0].file, "journeys/a.toml");
    EXPECT_FALSE(got[0].location);
  }
  auto got = failure(read_spec_file("journeys/a.toml", "a = 1\n\nb = = 2\n"));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].line, 3u);
  EXPECT_EQ(got[0].message.find("line"), std::string::npos) << got[0].message;
}

// Reads and rewrites the sample. Top-level keys and [metadata] keys come out sorted, and the
// [metadata] and [spec] tables follow the top-level keys. [spec] keeps its written key order. Each
// leading comment moves with its key and loses its indentation. The "# not kept" header comment is
// dropped, and the closing comment stays last.
TEST(LoadSteps, CanonicalTextKeepsComments) {
  auto read = read_spec_file("journeys/checkout.toml", kJourneyText);
  ASSERT_TRUE(std::holds_alternative<SpecDocument>(read));
  const auto& document = std::get<SpecDocument>(read);
  auto written = validate_and_write("journeys/checkout.toml", SpecKind::Journey, document.value, document.layout);
  ASSERT_TRUE(std::holds_alternative<std::string>(written));
  EXPECT_EQ(std::get<std::string>(written),
            "apiVersion = \"v1\"  # always v1\n"
            "# the checkout journey\n"
            "kind = \"Journey\"\n"
            "\n"
            "# who\n"
            "[metadata]\n"
            "name = \"checkout\"\n"
            "owner = \"web-team\"\n"
            "\n"
            "[spec]\n"
            "# how often\n"
            "interval = \"5m\"\n"
            "timeout = \"30s\"  # hard limit\n"
            "browser = { startUrl = \"https://shop.example\" }  # inline\n"
            "script = \"app.step('x')\"\n"
            "\n"
            "# the end\n");
}

// All four faults are reported together rather than stopping at the first one, and they are sorted
// by message text. The path lacks the trailing s of journeys/, the name has a capital letter, 61s
// exceeds 60s, and neither browser nor desktop is given.
TEST(LoadSteps, FindingsComeBackSortedByMessage) {
  const Json written{{"apiVersion", "v1"},
                     {"kind", "Journey"},
                     {"metadata", Json{{"name", "Checkout"}, {"owner", "web-team"}}},
                     {"spec", Json{{"interval", "5m"}, {"timeout", "61s"}, {"script", ""}}}};
  auto got = validate_and_write("journey/x.toml", SpecKind::Journey, written, TomlLayout{});
  ASSERT_TRUE(std::holds_alternative<Diagnostics>(got));
  std::vector<std::string> messages;
  for (const auto& d : std::get<Diagnostics>(got)) messages.push_back(d.message);
  EXPECT_EQ(messages, (std::vector<std::string>{"a Journey must live under journeys/",
                                                "a journey has either browser or desktop",
                                                "invalid Journey name \"Checkout\"",
                                                "timeout is at most 60s"}));
}

// schema_diagnostic only wraps a message with the spec.schema code and the file; it sets no
// location or line.
TEST(LoadSteps, SchemaDiagnostic) {
  const auto d = schema_diagnostic("journeys/a.toml", "missing [metadata]");
  EXPECT_EQ(d.code, "spec.schema");
  EXPECT_EQ(d.message, "missing [metadata]");
  EXPECT_EQ(d.file, "journeys/a.toml");
  EXPECT_FALSE(d.location);
  EXPECT_FALSE(d.line);
}

}  // namespace
}  // namespace mvd::spec
