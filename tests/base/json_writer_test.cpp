/*
 * Checks JsonWriter and write_json_text for number formatting, escaping, compact and pretty
 * layout, and member order. Each float's text is parsed back to confirm it reads as the same
 * value. A Json value is written with sorted keys, while the streaming writer keeps members in the
 * order they were written.
 */
#include "base/json_writer.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "base/json_reader.h"

namespace mvd::base {
namespace {

// Floats always carry a fraction or an exponent, so they read back as floating. The writer picks
// the shortest text that round-trips, which gives "120.0" but "1e16".
TEST(JsonWriter, FormatsFloatsInShortestRoundTripForm) {
  struct Case {
    double value;
    std::string_view want;
  };
  const Case cases[] = {
      {120.0, "120.0"}, {300.5, "300.5"}, {0.25, "0.25"},   {1e16, "1e16"},
      {1e21, "1e21"},   {1e-7, "1e-7"},   {-2.0, "-2.0"},   {0.1, "0.1"},
      {-0.0, "-0.0"},   {1.5e300, "1.5e300"},
  };
  for (const auto& c : cases) {
    JsonWriter writer;
    writer.floating(c.value);
    std::string text = writer.take();
    EXPECT_EQ(text, c.want) << c.value;
    auto back = parse_json_text(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->get<double>(), c.value);
  }
}

TEST(JsonWriter, WritesCompactAndPrettyText) {
  Json value = {{"apps", Json::object()},
                {"list", Json::array({1, "a\"\\\n\x01", nullptr})},
                {"nested", {{"x", true}, {"y", Json::array()}}},
                {"nan", std::numeric_limits<double>::quiet_NaN()}};
  EXPECT_EQ(write_json_text(value),
            R"({"apps":{},"list":[1,"a\"\\\n\u0001",null],"nan":null,"nested":{"x":true,"y":[]}})");
  EXPECT_EQ(write_json_text(value, JsonStyle::pretty),
            "{\n"
            "  \"apps\": {},\n"
            "  \"list\": [\n"
            "    1,\n"
            "    \"a\\\"\\\\\\n\\u0001\",\n"
            "    null\n"
            "  ],\n"
            "  \"nan\": null,\n"
            "  \"nested\": {\n"
            "    \"x\": true,\n"
            "    \"y\": []\n"
            "  }\n"
            "}");
}

// The streaming writer emits members in call order, not sorted. The unsigned maximum is written in
// full.
TEST(JsonWriter, KeepsTheOrderMembersAreWrittenIn) {
  JsonWriter writer;
  writer.begin_object();
  writer.key("zeta");
  writer.integer(-1);
  writer.key("alpha");
  writer.unsigned_integer(18446744073709551615u);
  writer.end_object();
  EXPECT_EQ(writer.take(), R"({"zeta":-1,"alpha":18446744073709551615})");
}

}  // namespace
}  // namespace mvd::base
