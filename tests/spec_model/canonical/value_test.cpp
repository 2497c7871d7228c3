/*
 * Checks the pieces of the canonical TOML writer against exact expected text: floats, strings,
 * keys, inline values, which tables count as inline reference tables, key ordering, and the rules
 * for keeping a table inline. Each test builds a table of cases and passes each one through a
 * single function. The result is compared byte for byte, and the input is streamed into the
 * failure message. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "spec_model/canonical/toml_table.h"
#include "spec_model/canonical/toml_value.h"

namespace mvd::spec {
namespace {

using base::Json;

// The cases expect plain notation for magnitudes from 0.0001 up to just under 1e16, and exponent
// notation outside that range. For example, 1e15 becomes "1000000000000000.0" but 1e16 becomes
// "1e16", and 0.0001 stays plain while 0.00001 becomes "1e-5". Plain whole numbers gain ".0",
// negative zero keeps its sign, and exponents carry no "+" and no leading zeros.
TEST(CanonicalFloat, ShortestFormInEitherNotation) {
  struct Case { double value; std::string_view want; };
  const Case cases[] = {
      {1e16, "1e16"},          {1e15, "1000000000000000.0"}, {1.5e16, "1.5e16"},
      {0.0001, "0.0001"},      {0.00001, "1e-5"},            {-2.5e-7, "-2.5e-7"},
      {-0.0, "-0.0"},          {0.0, "0.0"},                 {1.0, "1.0"},
      {0.5, "0.5"},            {100.0, "100.0"},             {123456789012345.0, "123456789012345.0"},
      {0.1, "0.1"},            {1e308, "1e308"},             {-1.25, "-1.25"},
      {9999999999999998.0, "9999999999999998.0"},            {5e-324, "5e-324"},
  };
  for (const auto& c : cases) EXPECT_EQ(write_toml_float(c.value), c.want) << c.value;
}

TEST(CanonicalString, QuotedOrMultiLineLiteral) {
  struct Case { std::string_view text; std::string_view want; };
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"", R"("")"},
      {"say \"hi\" \\ now", R"("say \"hi\" \\ now")"},
      {"\b\t\f\r", R"("\b\t\f\r")"},
      {"\x1B", R"("\u001B")"},
      {"\x7F", R"("\u007F")"},
      {"\xC2\x85", R"("\u0085")"},
      {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
      {"a\nb", "'''\na\nb'''"},
      {"a\n\tb\n", "'''\na\n\tb\n'''"},
      {"it's\nhere", "'''\nit's\nhere'''"},
      {"ends with\n'", R"("ends with\n'")"},
      {"has\r\nreturn", R"("has\r\nreturn")"},
      {"three '''\nquotes", R"("three '''\nquotes")"},
      {"bell\n\x07", R"("bell\n\u0007")"},
  };
  for (const auto& c : cases) EXPECT_EQ(write_toml_string(c.text), c.want) << c.text;
}

// A key is written bare only when it is non-empty and holds just ASCII letters, digits, '-' and
// '_'. Any other key, including the empty key and keys with a dot, a space or non-ASCII bytes, is
// quoted like a string.
TEST(CanonicalKey, BareOrQuoted) {
  struct Case { std::string_view key; std::string_view want; };
  const Case cases[] = {
      {"interval", "interval"}, {"a-b_C9", "a-b_C9"}, {"", R"("")"},
      {"a b", R"("a b")"},      {"a.b", R"("a.b")"},  {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
  };
  for (const auto& c : cases) EXPECT_EQ(key_text(c.key), c.want) << c.key;
}

// Null is written as the empty string, the largest unsigned 64-bit integer is written in full, and
// 2.0 keeps its ".0". Arrays use ", " between items, and an empty object is "{}". Object keys come
// out in byte order, except in the param/format case, where "param" is written before "format".
TEST(CanonicalValue, InlineForms) {
  struct Case { Json value; std::string_view want; };
  const Case cases[] = {
      {Json(nullptr), R"("")"},
      {Json(true), "true"},
      {Json(-42), "-42"},
      {Json(18446744073709551615ull), "18446744073709551615"},
      {Json(2.0), "2.0"},
      {Json::array(), "[]"},
      {Json::array({1, "a", Json::array({true})}), R"([1, "a", [true]])"},
      {Json::object(), "{}"},
      {Json{{"b", 1}, {"a", 2}}, "{ a = 2, b = 1 }"},
      {Json{{"format", "x"}, {"param", "p"}}, R"({ param = "p", format = "x" })"},
      {Json{{"each", false}, {"format", "f"}}, R"({ each = false, format = "f" })"},
      {Json{{"where", "w"}, {"targets", "t"}}, R"({ targets = "t", where = "w" })"},
      {Json{{"targets", 1}, {"a", 1}}, "{ a = 1, targets = 1 }"},
      {Json{{"secretRef", "DB"}}, R"({ secretRef = "DB" })"},
      {Json{{"a b", Json::object()}}, R"({ "a b" = {} })"},
  };
  for (const auto& c : cases) EXPECT_EQ(write_canonical_value(c.value), c.want) << c.value;
}

// A table counts as a reference table when it holds secretRef (even alongside other keys) or
// param, when "each" is true, when label is its only key, or when targets is a string. "each" set
// to false, label with a second key, an integer targets, and the empty table all fail.
TEST(CanonicalValue, ReferenceTables) {
  struct Case { Json table; bool want; };
  const Case cases[] = {
      {Json{{"secretRef", "X"}, {"x", 1}}, true},
      {Json{{"param", "p"}}, true},
      {Json{{"each", true}}, true},
      {Json{{"each", false}}, false},
      {Json{{"label", "l"}}, true},
      {Json{{"label", "l"}, {"x", 1}}, false},
      {Json{{"targets", "t"}}, true},
      {Json{{"targets", 1}}, false},
      {Json::object(), false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_inline_table(c.table), c.want) << c.table;
}

// Names from the order come first, in the order's sequence; "missing" is skipped because the table
// lacks it. The remaining keys follow in byte order, and with no order at all, every key is in
// byte order.
TEST(CanonicalTable, OrderedKeysPutTheOrderFirst) {
  const Json table{{"z", 1}, {"b", 1}, {"a", 1}, {"c", 1}};
  constexpr std::string_view order[] = {"c", "missing", "z"};
  EXPECT_EQ(ordered_keys(table, KeyOrder(order)),
            (std::vector<std::string>{"c", "z", "a", "b"}));
  EXPECT_EQ(ordered_keys(table, std::nullopt), (std::vector<std::string>{"a", "b", "c", "z"}));
}

// A table under "browser", a reference table or an empty table always stays inline. A plain table
// stays inline only in compact mode, and then only with at most four keys, an inline form of at
// most 80 bytes, and no plain table nested directly or inside an array. Nested reference tables do
// not block inlining.
TEST(CanonicalTable, InlineRules) {
  // The frame `{ k = "" }` is 10 bytes, so long80 holds 70 x's and makes the inline form exactly
  // 80 bytes; long81 makes it 81.
  const std::string long80(80 - std::string_view("{ k = \"\" }").size(), 'x');
  const std::string long81 = long80 + "x";
  struct Case { std::string_view key; Json table; bool compact; bool want; };
  const Case cases[] = {
      {"browser", Json{{"startUrl", "https://x"}, {"viewport", Json{{"w", 1}}}}, false, true},
      {"anything", Json{{"secretRef", "X"}}, false, true},
      {"anything", Json{{"targets", "t"}}, false, true},
      {"anything", Json::object(), false, true},
      {"anything", Json{{"a", 1}}, false, false},
      {"anything", Json{{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}}, true, true},
      {"anything", Json{{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}, {"e", 5}}, true, false},
      {"anything", Json{{"k", long80}}, true, true},
      {"anything", Json{{"k", long81}}, true, false},
      {"anything", Json{{"k", Json{{"a", 1}}}}, true, false},
      {"anything", Json{{"k", Json{{"param", "p"}}}}, true, true},
      {"anything", Json{{"k", Json::array({Json{{"a", 1}}})}}, true, false},
      {"anything", Json{{"k", Json::array({Json{{"param", "p"}}})}}, true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(keep_table_inline(c.key, c.table, c.compact), c.want) << c.key << " " << c.table;
  }
}

TEST(CanonicalTable, ParameterFitsInlineUpTo120Bytes) {
  // The lambda measures the written form with an empty description, then pads the description with
  // 'd's, which need no escaping, so the written form is exactly `length` bytes. For 120 and a
  // base of b bytes, it adds 120 - b characters.
  auto param_of_length = [](std::size_t length) {
    Json p{{"type", "string"}, {"description", ""}};
    const auto base = write_canonical_value(p).size();
    p["description"] = std::string(length - base, 'd');
    return p;
  };
  EXPECT_TRUE(param_fits_inline(param_of_length(120)));
  EXPECT_FALSE(param_fits_inline(param_of_length(121)));
  // A default holding a reference table, or an array of plain tables, keeps the parameter out of
  // inline form; an array of integers does not.
  EXPECT_FALSE(param_fits_inline(Json{{"default", Json{{"param", "p"}}}}));
  EXPECT_FALSE(param_fits_inline(Json{{"default", Json::array({Json{{"a", 1}}})}}));
  EXPECT_TRUE(param_fits_inline(Json{{"default", Json::array({1, 2})}}));
}

}  // namespace
}  // namespace mvd::spec
