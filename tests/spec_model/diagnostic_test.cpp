/*
 * Checks the Diagnostic value: its constructors and the fields they leave empty, `at` for adding a
 * location, push_diagnostic for collecting, sort_diagnostics for ordering, and render_diagnostic
 * for single-line text. Each test builds its own diagnostics and list.
 */
#include "spec_model/diagnostic.h"

#include <gtest/gtest.h>

namespace mvd::spec {
namespace {

TEST(Diagnostic, ConstructorsSetTheirFields) {
  auto plain = Diagnostic::make("spec.schema", "missing field `interval`");
  EXPECT_EQ(plain.code, "spec.schema");
  EXPECT_FALSE(plain.file);
  EXPECT_FALSE(plain.location);
  EXPECT_FALSE(plain.line);

  auto in_file = Diagnostic::in_file("journey.script_size", "too big", "journeys/a.toml");
  EXPECT_EQ(in_file.file, "journeys/a.toml");
  EXPECT_EQ(Diagnostic::in_file_formatted("c.d", "m 1", "f.toml"), Diagnostic::in_file("c.d", "m 1", "f.toml"));

  // `at` returns a new Diagnostic, so when calls are chained the last location is the one kept,
  // and the receiver keeps no location.
  auto placed = in_file.at("spec.script").at("spec.timeout");
  EXPECT_EQ(placed.location, "spec.timeout");
  EXPECT_FALSE(in_file.location);  // the original is unchanged

  std::vector<Diagnostic> list;
  push_diagnostic(list, plain);
  push_diagnostic(list, placed);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1], placed);
}

// The order compares raw message bytes. Uppercase sorts before lowercase, "a R…" before "an …",
// "same" before its extension "same longer", and the non-ASCII leading bytes after every ASCII
// letter. The two "same" entries differ only in code and location, and they stay in insertion
// order.
TEST(Diagnostic, SortsStablyByMessageBytes) {
  std::vector<Diagnostic> list;
  push_diagnostic(list, Diagnostic::make("x.first", "same").at("a"));
  push_diagnostic(list, Diagnostic::make("x", "an elastic-agent route's output needs a type"));
  push_diagnostic(list, Diagnostic::make("x", "a RolloutPolicy needs at least one stage"));
  push_diagnostic(list, Diagnostic::make("x", "Capital first"));
  push_diagnostic(list, Diagnostic::make("x", "same longer"));
  push_diagnostic(list, Diagnostic::make("x.second", "same").at("b"));
  push_diagnostic(list, Diagnostic::make("x", "\xc3\xa9 after every ASCII letter"));
  sort_diagnostics(list);
  std::vector<std::string> order;
  for (const auto& d : list) order.push_back(d.message + (d.location ? "@" + *d.location : ""));
  EXPECT_EQ(order, (std::vector<std::string>{"Capital first", "a RolloutPolicy needs at least one stage",
                                             "an elastic-agent route's output needs a type", "same@a",
                                             "same@b", "same longer", "\xc3\xa9 after every ASCII letter"}));
}

// The "line N: " prefix appears only when line is set, and the " (location)" suffix only when
// location is set. The file name is never part of the text.
TEST(Diagnostic, RendersOneLine) {
  struct Case {
    Diagnostic diagnostic;
    std::string_view want;
  };
  Diagnostic with_line = Diagnostic::in_file("spec.syntax", "expected `=`", "j.toml");
  with_line.line = 1;
  Diagnostic both = with_line.at("spec.x");
  const Case cases[] = {
      {Diagnostic::make("spec.syntax", "file is 1048577 bytes, the limit is 1048576"),
       "file is 1048577 bytes, the limit is 1048576"},
      {with_line, "line 1: expected `=`"},
      {Diagnostic::make("journey.interval", "bad interval").at("spec.interval"),
       "bad interval (spec.interval)"},
      {both, "line 1: expected `=` (spec.x)"},
  };
  for (const auto& c : cases) EXPECT_EQ(render_diagnostic(c.diagnostic), c.want);
}

}  // namespace
}  // namespace mvd::spec
