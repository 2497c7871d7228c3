/*
 * Checks the spec path rule and read_spec_toml. read_spec_toml turns TOML text into Json, or into
 * a ReadError with a message and an optional line. The tests cover value rules, refused forms,
 * error line numbers, and the limits on file size, string length, nesting depth and key count.
 * describe flattens each result into one comparable string.
 */
#include <gtest/gtest.h>

#include "spec_model/load/read_toml.h"
#include "spec_model/load/spec_path.h"

namespace mvd::spec {
namespace {

using base::Json;

// A valid path is relative and slash-separated, ending in lowercase ".toml" after a non-empty
// stem. It has no empty, ".", ".." or dot-led segment, and no backslash, tab, DEL or C1 character;
// other UTF-8 is allowed. The length limit is 1024 bytes: 1019 + 5 passes and 1020 + 5 fails.
TEST(SpecPath, Rule) {
  struct Case { std::string path; bool want; };
  const Case cases[] = {
      {"a.toml", true},
      {"journeys/checkout.toml", true},
      {"journeys/caf\xC3\xA9.toml", true},
      {".toml", false},
      {"x.TOML", false},
      {"x.toml.txt", false},
      {"/x/a.toml", false},
      {"a//b.toml", false},
      {"a/./b.toml", false},
      {"a/../b.toml", false},
      {"a/.hidden/b.toml", false},
      {"a/.toml", false},
      {"a\\b.toml", false},
      {"a\tb.toml", false},
      {"a\xC2\x85" "b.toml", false},
      {"a\x7F.toml", false},
      {"toml", false},
      {std::string(1019, 'a') + ".toml", true},
      {std::string(1020, 'a') + ".toml", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_spec_path(c.path), c.want) << c.path;
}

// "value" or "error: <message> [line N]".
std::string describe(std::string_view text) {
  auto read = read_spec_toml(text);
  if (auto* json = std::get_if<Json>(&read)) return json->dump();
  const auto& error = std::get<ReadError>(read);
  std::string out = "error: " + error.message;
  if (error.line) out += " [line " + std::to_string(*error.line) + "]";
  return out;
}

// nested(2) gives "x = { a = { a = 1 } }"; 31 tables read, and 32 are refused.
std::string nested(int tables) {
  std::string text = "x = ";
  for (int i = 0; i < tables; ++i) text += "{ a = ";
  text += "1";
  for (int i = 0; i < tables; ++i) text += " }";
  return text;
}

// nested_arrays(3) gives "x = [[[1]]]".
std::string nested_arrays(int arrays) {
  return "x = " + std::string(static_cast<std::size_t>(arrays), '[') + "1" +
         std::string(static_cast<std::size_t>(arrays), ']');
}

// An empty want only requires that the read succeeds, and a want of "error: " accepts any error.
// Both the datetime-and-nan cases report the fault under key "a", whichever line it is on. 0xFF is
// an accepted integer, but hex floats are refused with their line. Non-ASCII text and characters
// outside the bare-key set are refused outside strings.
TEST(ReadSpecToml, ValuesAndLimits) {
  struct Case { std::string text; std::string want; };
  const Case cases[] = {
      {"b = 1\na = 'x'\n[t]\nf = 1.5\nl = [true, -2]\n",
       R"({"a":"x","b":1,"t":{"f":1.5,"l":[true,-2]}})"},
      {"s = \"\\e\\x41\"\nt = { a = 1,\n}\n", R"({"s":"\u001bA","t":{"a":1}})"},
      {"f = 1e308", R"({"f":1e+308})"},
      {"f = nan", "error: nan and inf are not allowed"},
      {"f = +inf", "error: nan and inf are not allowed"},
      {"f = -inf", "error: nan and inf are not allowed"},
      {"d = 1979-05-27", "error: datetime 1979-05-27 is not supported; quote it as a string"},
      {"d = '1979-05-27'", R"({"d":"1979-05-27"})"},
      {"t = 07:32:00", "error: datetime 07:32:00 is not supported; quote it as a string"},
      {"a = 1979-05-27\nb = nan",
       "error: datetime 1979-05-27 is not supported; quote it as a string"},
      {"b = 1979-05-27\na = nan", "error: nan and inf are not allowed"},
      {nested(31), ""},
      {nested(32), "error: nesting deeper than 32"},
      {nested_arrays(31), ""},
      {nested_arrays(32), "error: nesting deeper than 32"},
      {"a = 1\nb = 2\nc = = 3\n", "error: "},
      {"= 1", "error: "},
      {"h = 0x1.8p1", "error: hexadecimal floats are not allowed [line 1]"},
      {"a = 1\nb = 0xFF\nc = -0x1p3", "error: hexadecimal floats are not allowed [line 3]"},
      {"h = 0X1p3", "error: hexadecimal floats are not allowed [line 1]"},
      {"h = [1, 0X1.8P1]", "error: hexadecimal floats are not allowed [line 1]"},
      {"a = 1\ncaf\xC3\xA9 = 1",
       "error: characters other than ASCII are allowed only in strings and comments [line 2]"},
      {"a+b = 1", "error: bare keys hold only ASCII letters, digits, '-' and '_' [line 1]"},
      {"x = { a+b = 1 }", "error: bare keys hold only ASCII letters, digits, '-' and '_' [line 1]"},
      {"'caf\xC3\xA9' = 'caf\xC3\xA9' # caf\xC3\xA9", "{\"caf\xC3\xA9\":\"caf\xC3\xA9\"}"},
      {"[ #\n", "error: "},
  };
  for (const auto& c : cases) {
    const auto got = describe(c.text);
    if (c.want.empty()) {
      EXPECT_FALSE(got.starts_with("error")) << c.text << " gave " << got;
    } else if (c.want == "error: ") {
      EXPECT_TRUE(got.starts_with("error: ")) << c.text << " gave " << got;
    } else {
      EXPECT_EQ(got, c.want) << c.text;
    }
  }
}

TEST(ReadSpecToml, SyntaxErrorLines) {
  struct Case { std::string text; std::uint32_t line; };
  const Case cases[] = {
      {"=", 1},
      {"a = 1\nb = 2\nc = = 3\n", 3},
      {"a = 1\r\nb = 2\r\nc = = 3\r\n", 3},
      {"a = \"\"\"\n\n\"\"\"\nb = 1\nb = 2\n", 5},
  };
  for (const auto& c : cases) {
    auto read = read_spec_toml(c.text);
    ASSERT_TRUE(std::holds_alternative<ReadError>(read)) << c.text;
    EXPECT_EQ(std::get<ReadError>(read).line, c.line) << c.text;
  }
  EXPECT_EQ(line_at("a\nb\nc", 0), 1u);
  EXPECT_EQ(line_at("a\nb\nc", 2), 2u);
  EXPECT_EQ(line_at("a\nb\nc", 99), 3u);
}

TEST(ReadSpecToml, SizeLimit) {
  // "s = '" and "'\n" add 7 bytes, so the text is exactly the file limit, which the size check
  // allows. The string rule then fires on the 1048576 - 7 = 1048569 characters. One more byte
  // fails the size check first, with no line.
  std::string text = "s = '" + std::string(kMaxSpecTextBytes - 7, 'x') + "'\n";
  ASSERT_EQ(text.size(), kMaxSpecTextBytes);
  // The string itself is above its own limit: the size test let the text through.
  EXPECT_EQ(describe(text), "error: string of 1048569 bytes, the limit is 262144");
  text += " ";
  auto read = read_spec_toml(text);
  const auto& error = std::get<ReadError>(read);
  EXPECT_EQ(error.message, "file is 1048577 bytes, the limit is 1048576");
  EXPECT_FALSE(error.line);
}

TEST(ReadSpecToml, StringLimit) {
  // The string limit is inclusive: 262144 bytes pass and 262145 fail.
  EXPECT_FALSE(describe("s = '" + std::string(262144, 'x') + "'").starts_with("error"));
  EXPECT_EQ(describe("s = '" + std::string(262145, 'x') + "'"),
            "error: string of 262145 bytes, the limit is 262144");
}

TEST(ReadSpecToml, KeyLimitCountsEveryTable) {
  // apiVersion, kind, metadata and spec are the four keys outside [spec], and the loop adds keys -
  // 4 more. So document(10000) has exactly 10000 keys, and the limit counts keys across all
  // tables.
  auto document = [](int keys) {
    // Four top-level keys, the rest inside [spec].
    std::string text = "apiVersion = 'v1'\nkind = 'Journey'\nmetadata = {}\n[spec]\n";
    for (int i = 0; i < keys - 4; ++i) text += "k" + std::to_string(i) + " = 1\n";
    return text;
  };
  EXPECT_FALSE(describe(document(10000)).starts_with("error"));
  EXPECT_EQ(describe(document(10001)), "error: more than 10000 keys");
}

}  // namespace
}  // namespace mvd::spec
