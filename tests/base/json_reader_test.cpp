/*
 * Reads JSON text with parse_json_text and the pull-style JsonReader, checking values, number
 * kinds, the nesting limit and the exact fault messages. Each fault message carries a line and
 * column. Successful reads are written back compactly, so one string compares either outcome.
 */
#include "base/json_reader.h"

#include <string>

#include <gtest/gtest.h>

#include "base/json_writer.h"

namespace mvd::base {
namespace {

// The value written back compactly, or the exact fault.
std::string outcome(std::string_view text) {
  // Returns the fault message on failure and the compact rewrite on success, so the table below
  // needs only strings.
  auto value = parse_json_text(text);
  if (!value) return value.error().message;
  return write_json_text(*value);
}

struct Case {
  std::string_view input;
  std::string_view want;
};

TEST(JsonReader, ReadsValuesAndReportsFaultsWithPositions) {
  // The rewrite sorts keys and keeps the last of duplicate keys. "1e2" and "-0" read as floating
  // and are written with a fraction. "1e-400" underflows to 0.0, while "1e400" is refused as out
  // of range. Columns count the characters consumed: "[1,]" faults at 4 on the ']', and empty
  // input faults at column 0.
  const Case cases[] = {
      {R"({"b":1,"a":[true,null,-5,2.5,"x"]})", R"({"a":[true,null,-5,2.5,"x"],"b":1})"},
      {" \t\r\n[ ] ", "[]"},
      {R"({"a":1,"a":2})", R"({"a":2})"},
      {R"("\u00e9\ud83d\ude00\/\b\f\n\r\t")", "\"\xc3\xa9\xf0\x9f\x98\x80/\\b\\f\\n\\r\\t\""},
      {"\"\xc3\xa9\"", "\"\xc3\xa9\""},
      {"18446744073709551615", "18446744073709551615"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"1e2", "100.0"},
      {"-0", "-0.0"},
      {"1e-400", "0.0"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {R"({"a")", "EOF while parsing an object at line 1 column 4"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {R"({"a":1,})", "trailing comma at line 1 column 8"},
      {R"({"a" 1})", "expected `:` at line 1 column 6"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {R"({"a":})", "expected value at line 1 column 6"},
      {"x", "expected value at line 1 column 1"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"trux", "expected ident at line 1 column 4"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {R"("a\qb")", "invalid escape at line 1 column 4"},
      {R"("\u12x4")", "invalid escape at line 1 column 6"},
      {R"("\ud800")", "unexpected end of hex escape at line 1 column 7"},
      {R"("\udc00")", "lone leading surrogate in hex escape at line 1 column 7"},
      {R"("\ud800\u0041")", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 2"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-x", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.e5", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e400", "number out of range at line 1 column 5"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"{}\n\n  x", "trailing characters at line 3 column 3"},
      {"[1,\n 2,\n x]", "expected value at line 3 column 2"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.input), c.want) << c.input;
}

// Integers that fit 64 unsigned bits are non_negative, and negative ones that fit 64 signed bits
// are negative. A larger magnitude, a fraction or an exponent makes the value floating, even when
// the value is whole, as with "1.0".
TEST(JsonReader, KeepsIntegerSignAndFloatApart) {
  struct KindCase {
    std::string_view input;
    JsonKind want;
  };
  const KindCase cases[] = {
      {"0", JsonKind::non_negative},
      {"18446744073709551615", JsonKind::non_negative},
      {"18446744073709551616", JsonKind::floating},
      {"-1", JsonKind::negative},
      {"-9223372036854775809", JsonKind::floating},
      {"1.0", JsonKind::floating},
      {"1E0", JsonKind::floating},
  };
  for (const auto& c : cases) {
    JsonReader reader(c.input);
    auto kind = reader.peek();
    ASSERT_TRUE(kind) << c.input;
    EXPECT_EQ(*kind, c.want) << c.input;
  }
}

TEST(JsonReader, LimitsNesting) {
  // 127 levels are read; the 128th is refused where it opens.
  std::string deep = std::string(127, '[') + std::string(127, ']');
  EXPECT_TRUE(parse_json_text(deep));
  std::string deeper = std::string(128, '[') + std::string(128, ']');
  // The 128th '[' sits at column 128 and is where the limit is reported.
  EXPECT_EQ(outcome(deeper), "recursion limit exceeded at line 1 column 128");
  std::string objects;
  for (int i = 0; i < 128; ++i) objects += R"({"a":)";
  // Each `{"a":` is 5 characters, so 127 of them fill 635 columns and the 128th '{' opens at
  // column 636.
  EXPECT_EQ(outcome(objects), "recursion limit exceeded at line 1 column 636");
}

// Unlike parse_json_text, which keeps only the last duplicate, the pull reader reports the
// repeated key "b" each time, in document order.
TEST(JsonReader, PullsMembersInDocumentOrderWithRepeats) {
  JsonReader reader(R"({"b": 1, "a": [2, 3], "b": {"x": null}})");
  ASSERT_TRUE(reader.begin_object());
  std::string keys;
  while (true) {
    auto key = reader.next_key();
    ASSERT_TRUE(key);
    // next_key yields an optional key inside the result; an empty optional means the object has no
    // more members.
    if (!*key) break;
    keys += **key + ";";  // values are skipped by the reader when not read
  }
  ASSERT_TRUE(reader.end_object());
  EXPECT_TRUE(reader.finish());
  EXPECT_EQ(keys, "b;a;b;");
}

}  // namespace
}  // namespace mvd::base
