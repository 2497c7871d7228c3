#include "usage/totals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "support/scratch_dir.h"

namespace mvd::usage {
namespace {

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(UsageTotalsFile, IsWrittenExactlyInItsPrettyForm) {
  State state;
  state.apps["other"] = {120.0, 300.5};
  state.last_hour = 1733990400;
  EXPECT_EQ(encode_usage_state(state), R"({
  "apps": {
    "other": {
      "active_s": 120.0,
      "foreground_s": 300.5
    }
  },
  "web": {},
  "last_hour": 1733990400
})");
  EXPECT_EQ(encode_usage_state(State{}), "{\n  \"apps\": {},\n  \"web\": {},\n  \"last_hour\": null\n}");
  State big;
  big.web["example.com"] = 1e16;
  EXPECT_NE(encode_usage_state(big).find("\"example.com\": 1e16"), std::string::npos);
}

TEST(UsageTotalsFile, ReadsWhatItAcceptsAndRefusesTheRestExactly) {
  struct Case {
    std::string_view text, want;
  };
  const Case cases[] = {
      {R"({"apps":{},"web":{}})", "apps=0 web=0 last_hour=none"},
      {R"({"apps":{"A":[1,2],"a":{"active_s":3,"foreground_s":4,"x":[]}},"web":{"w":-1},"last_hour":-3600,"extra":{"y":1}})",
       "apps=2 web=1 last_hour=-3600"},
      {R"({"apps":{"a":{"active_s":1,"foreground_s":1},"a":{"active_s":2,"foreground_s":2}},"web":{}})",
       "apps=1 web=0 last_hour=none"},
      {R"([{},{},null])", "apps=0 web=0 last_hour=none"},
      {R"({"apps":{}})", "missing field `web` at line 1 column 11"},
      {R"({"web":{}})", "missing field `apps` at line 1 column 10"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"({"apps":{},"web":{}} x)", "trailing characters at line 1 column 22"},
      {R"({"apps":{},"web":{},"last_hour":1733990400.0})",
       "invalid type: floating point `1733990400.0`, expected i64 at line 1 column 44"},
      {R"({"apps":{},"web":{},"last_hour":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 51"},
      {R"({"apps":{},"web":{"w":"1"}})", "invalid type: string \"1\", expected f64 at line 1 column 25"},
      {R"({"apps":[],"web":{}})", "invalid type: sequence, expected a map at line 1 column 9"},
      {R"({"apps":{},"apps":{},"web":{}})", "duplicate field `apps` at line 1 column 18"},
      {R"({"apps":{"a":{"active_s":1}},"web":{}})", "missing field `foreground_s` at line 1 column 27"},
      {R"([{},{}])", "invalid length 2, expected struct State with 3 elements at line 1 column 7"},
      {R"([{},{},null,1])", "trailing characters at line 1 column 13"},
      {R"({"apps":{"a":[1]},"web":{}})", "invalid length 1, expected struct Totals with 2 elements at line 1 column 16"},
      {R"("x")", "invalid type: string \"x\", expected struct State at line 1 column 3"},
  };
  for (const auto& c : cases) {
    auto state = decode_usage_state(c.text);
    const auto got = state ? "apps=" + std::to_string(state->apps.size()) + " web=" + std::to_string(state->web.size()) +
                                 " last_hour=" + (state->last_hour ? std::to_string(*state->last_hour) : "none")
                           : state.error().message;
    EXPECT_EQ(got, c.want) << c.text;
  }
}

TEST(UsageTotalsFile, LoadsNothingFromAMissingFileAndSavesIntoNewFolders) {
  mvd::testing::ScratchDir dir;
  const auto path = dir.path() / "deep" / "usage.json";
  auto state = State::load(path);
  ASSERT_TRUE(state) << state.error().message;
  EXPECT_TRUE(state->apps.empty());
  state->add_web_seconds("example.com", 1.5);
  ASSERT_TRUE(state->save(path));
  auto back = State::load(path);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->web.at("example.com"), 1.5);
  EXPECT_EQ(read_all(path), encode_usage_state(*state));
}

TEST(UsageTotalsFile, AddsOnlyPositiveWebSeconds) {
  State state;
  for (double amount : {0.0, -1.0, std::nan("")}) state.add_web_seconds("a", amount);
  EXPECT_TRUE(state.web.empty());
  state.add_web_seconds("a", 1.5);
  state.add_web_seconds("a", 2);
  EXPECT_EQ(state.web.at("a"), 3.5);
}

TEST(UsageTotalsFile, AnUndecodableFileIsSetAsideAndCountingStartsAfresh) {
  mvd::testing::ScratchDir dir;
  const auto path = dir.path() / "usage.json";
  std::ofstream(path) << R"({"apps":{}})";
  EXPECT_EQ(State::load(path).error().message, "missing field `web` at line 1 column 11");
  EXPECT_EQ(read_all(path), R"({"apps":{}})");  // a load never changes the file

  auto loaded = load_or_set_aside(path, 1700000000);
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_TRUE(loaded->state.apps.empty());
  ASSERT_TRUE(loaded->set_aside);
  EXPECT_EQ(*loaded->set_aside,
            "usage totals unreadable, kept as usage.json.unreadable-1700000000 and counting afresh: "
            "missing field `web` at line 1 column 11");
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(read_all(dir.path() / "usage.json.unreadable-1700000000"), R"({"apps":{}})");
}

}  // namespace
}  // namespace mvd::usage
