/*
 * Tests parse_merge_path, which splits a dotted TOML key into a KeyPath of segments. It also tests
 * toml_key_path, which writes a KeyPath back as a key. describe turns a parse result into
 * bracketed segments or an error string. The last test checks that written paths parse back to the
 * same segments.
 */
#include <gtest/gtest.h>

#include "spec_model/objects/merge_path.h"

namespace mvd::spec {
namespace {

// Brackets each segment so that an empty quoted segment shows as [] and stays distinct from an
// empty path.
std::string describe(const base::Result<KeyPath>& path) {
  if (!path) return "error: " + path.error().message;
  std::string out;
  for (const auto& s : *path) out += "[" + s + "]";
  return out;
}

TEST(MergePath, ParsesSegmentsAndReportsExactly) {
  struct Case {
    std::string_view input;
    std::string_view want;
  };
  const Case cases[] = {
      {"inputs.tags", "[inputs][tags]"},
      {R"(a."b.c")", "[a][b.c]"},
      {R"("a\"b")", R"([a"b])"},
      {R"("")", "[]"},
      {R"(a."")", "[a][]"},
      {"a b.c", "[a b][c]"},
      {R"(a"b)", R"([a"b])"},
      {"", R"(error: empty segment in "")"},
      {"a.", R"(error: empty segment in "a.")"},
      {".a", R"(error: empty segment in ".a")"},
      {"a..b", R"(error: empty segment in "a..b")"},
      {R"("abc\)", "error: dangling escape"},
      {R"("abc)", R"(error: unterminated quote in "\"abc")"},
      {R"("a"b)", R"(error: unexpected 'b' after quoted segment in "\"a\"b")"},
      {R"("a"')", R"(error: unexpected '\'' after quoted segment in "\"a\"'")"},
      {"\"a\"\t", R"(error: unexpected '\t' after quoted segment in "\"a\"\t")"},
      {"\"a\"é", R"(error: unexpected 'é' after quoted segment in "\"a\"é")"},
      {"\"a\"\x01", R"(error: unexpected '\u{1}' after quoted segment in "\"a\"\u{1}")"},
      {"\"a\"\u00a0", R"(error: unexpected '\u{a0}' after quoted segment in "\"a\"\u{a0}")"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(parse_merge_path(c.input)), c.want) << c.input;
}

// Segments made only of letters, digits, _ and - are written bare. Empty segments and those with
// dots or quotes are quoted, with inner quotes escaped, and segments are joined with dots.
TEST(MergePath, WritesBareOrQuotedSegments) {
  EXPECT_EQ(toml_key_path({"inputs"}), "inputs");
  EXPECT_EQ(toml_key_path({"a_b-9"}), "a_b-9");
  EXPECT_EQ(toml_key_path({""}), R"("")");
  EXPECT_EQ(toml_key_path({"b.c"}), R"("b.c")");
  EXPECT_EQ(toml_key_path({R"(say "hi")"}), R"("say \"hi\"")");
  EXPECT_EQ(toml_key_path({"a", "b.c"}), R"(a."b.c")");
  EXPECT_EQ(toml_key_path({"inputs", "tags"}), "inputs.tags");
}

// Covers a dot, a space, quotes, an empty segment and a backslash. Each must survive the
// write-then-read round trip unchanged.
TEST(MergePath, WrittenPathsReadBack) {
  for (KeyPath path : {KeyPath{"a", "b.c"}, KeyPath{"x y", "\"q\"", ""}, KeyPath{"back\\slash"}}) {
    auto back = parse_merge_path(toml_key_path(path));
    ASSERT_TRUE(back) << toml_key_path(path);
    EXPECT_EQ(*back, path);
  }
}

}  // namespace
}  // namespace mvd::spec
