/*
 * Tests for the JSON records the listener exchanges while exploring: the status and answer it
 * writes, the poll it reads, op names, open options and a step's outcome. Writers are checked
 * against exact compact text, with UUIDs always printed lower-case and hyphenated whatever form
 * they were parsed from. Readers are checked through small lambdas that return either the decoded
 * value re-encoded or "error: " plus the message, so success and failure compare as plain strings.
 * A single bad request or field fails the whole poll.
 */
#include <gtest/gtest.h>

#include "listener/explore_records.h"

namespace mvd::listener {
namespace {

// Unwraps a parsed UUID. The tests feed it upper-case and unhyphenated text to show that every
// form yields the same value.
base::Uuid id(std::string_view text) { return base::Uuid::parse(text).value(); }

// An empty session list is still written as "sessions":[], and a capacity of 0 is written rather
// than omitted.
TEST(ExploreStatus, WritesHeldIdsAndCapacity) {
  EXPECT_EQ(base::to_json_text(ExploreStatus{.capacity = 2}), R"({"sessions":[],"capacity":2})");
  ExploreStatus full{.sessions = {id("0193C0DE-0000-7000-8000-00000000000A"), id("0193c0de00007000800000000000000b")},
                     .capacity = 0};
  EXPECT_EQ(base::to_json_text(full),
            R"({"sessions":["0193c0de-0000-7000-8000-00000000000a","0193c0de-0000-7000-8000-00000000000b"],"capacity":0})");
}

// The answer is arbitrary JSON placed after the id. Object members come out in byte order of their
// keys, not in insertion order (url, title, app were inserted in that order). Integers up to
// 18446744073709551615 print exactly, and 1e21 keeps its exponent form.
TEST(ExploreAnswer, WritesTheAnswerWithSortedMembers) {
  const auto request = id("0193C0DE00007000800000000000000A");
  struct Case {
    std::string name;
    base::Json answer;
    std::string want;
  };
  base::Json page = base::Json::object();
  page["url"] = "https://x";
  page["title"] = "T";
  page["app"] = nullptr;
  const Case cases[] = {
      {"object members in byte order", page, R"({"app":null,"title":"T","url":"https://x"})"},
      {"plain text", "the request has no journey", R"("the request has no journey")"},
      {"null keeps its key", nullptr, "null"},
      {"numbers", base::Json::array({1, -2, 0.5, 1e21, 18446744073709551615ull}), "[1,-2,0.5,1e21,18446744073709551615]"},
      {"escapes", "quote \" backslash \\ tab \t", R"("quote \" backslash \\ tab \t")"},
      {"error object", base::Json{{"error", "this runner runs no journeys"}}, R"({"error":"this runner runs no journeys"})"},
  };
  // Every expected text wraps the row's rendering in the same id/answer envelope, so only the
  // answer part differs between rows.
  for (const auto& c : cases)
    EXPECT_EQ(base::to_json_text(ExploreAnswer{.id = request, .answer = c.answer}),
              R"({"id":"0193c0de-0000-7000-8000-00000000000a","answer":)" + c.want + "}")
        << c.name;
}

// Unknown keys such as extra are dropped, and members are re-emitted in id, session, op, body
// order, with body left out when absent. A missing field, a duplicate key or a wrong type fails
// the whole poll, and the message gives the line and column where reading stopped.
TEST(ExplorePoll, ReadsRequestsOrFailsAsAWhole) {
  auto poll = [](std::string_view text) -> std::string {
    auto got = decode_explore_poll(text);
    if (!got) return "error: " + got.error().message;
    return base::to_json_text(*got);
  };
  struct Case {
    std::string name;
    std::string text, want;
  };
  const Case cases[] = {
      {"no requests", R"({"requests":[]})", R"({"requests":[]})"},
      {"request with and without body, keys in any order",
       R"({"requests":[{"op":"open","session":"0193c0de-0000-7000-8000-00000000000b","id":"0193C0DE-0000-7000-8000-00000000000A","body":{"start_url":"https://x"},"extra":1},)"
       R"({"id":"0193c0de-0000-7000-8000-00000000000c","session":"0193c0de-0000-7000-8000-00000000000b","op":"close"}]})",
       R"({"requests":[{"id":"0193c0de-0000-7000-8000-00000000000a","session":"0193c0de-0000-7000-8000-00000000000b","op":"open","body":{"start_url":"https://x"}},)"
       R"({"id":"0193c0de-0000-7000-8000-00000000000c","session":"0193c0de-0000-7000-8000-00000000000b","op":"close"}]})"},
      {"second request lacks its op",
       R"({"requests":[{"id":"0193c0de-0000-7000-8000-00000000000a","session":"0193c0de-0000-7000-8000-00000000000b","op":"close"},)"
       R"({"id":"0193c0de-0000-7000-8000-00000000000c","session":"0193c0de-0000-7000-8000-00000000000b"}]})",
       "error: missing field `op` at line 1 column 215"},
      {"id twice", R"({"requests":[{"id":"0193c0de-0000-7000-8000-00000000000a","id":"0193c0de-0000-7000-8000-00000000000a"}]})",
       "error: duplicate field `id` at line 1 column 63"},
      {"requests not a list", R"({"requests":{}})", "error: invalid type: map, expected a sequence at line 1 column 13"},
      {"no requests key", "{}", "error: missing field `requests` at line 1 column 2"},
  };
  for (const auto& c : cases) EXPECT_EQ(poll(c.text), c.want) << c.name;
}

// Matching is exact and case-sensitive with no trimming. The enumerators do_ and try_ carry an
// underscore because do and try are C++ keywords.
TEST(ExploreOp, MatchesTheSixNamesExactly) {
  struct Case {
    std::string_view text;
    std::optional<ExploreOp> want;
  };
  const Case cases[] = {
      {"open", ExploreOp::open}, {"do", ExploreOp::do_},  {"observe", ExploreOp::observe}, {"close", ExploreOp::close},
      {"try", ExploreOp::try_},  {"run", ExploreOp::run}, {"Open", std::nullopt},          {" open", std::nullopt},
      {"open ", std::nullopt},   {"", std::nullopt},      {"scroll", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_explore_op(c.text), c.want) << c.text;
}

// The lambda flattens OpenOptions into pipe-separated fields. It uses '-' for an absent app or
// viewport and puts a comma after each host, so "|-||-|" is the all-default value: empty
// start_url, no app, no hosts, no viewport, no screenshot. Unknown top-level keys are skipped, but
// the viewport object rejects extra keys and needs both dimensions.
TEST(OpenOptions, ReadsEveryKeyOrReportsTheReader) {
  auto open = [](std::string_view text) -> std::string {
    auto got = decode_open_options(base::Json::parse(text));
    if (!got) return "error: " + got.error().message;
    std::string out = got->start_url + "|" + got->app.value_or("-") + "|";
    for (const auto& h : got->allow_hosts) out += h + ",";
    out += "|" + (got->viewport ? std::to_string(got->viewport->width) + "x" + std::to_string(got->viewport->height)
                                : std::string("-"));
    out += got->screenshot ? "|shot" : "|";
    return out;
  };
  struct Case {
    std::string name, text, want;
  };
  const Case cases[] = {
      {"empty object gives the defaults", "{}", "|-||-|"},
      {"every key", R"({"start_url":"https://a","allow_hosts":["b","c"],"viewport":{"width":640,"height":480},"screenshot":true})",
       "https://a|-|b,c,|640x480|shot"},
      {"null app and viewport are none", R"({"app":null,"viewport":null})", "|-||-|"},
      {"an app", R"({"app":"Notepad"})", "|Notepad||-|"},
      {"unknown key beside viewport is skipped", R"({"scroll":3})", "|-||-|"},
      {"viewport without height", R"({"viewport":{"width":1}})", "error: missing field `height`"},
      {"viewport with a third key", R"({"viewport":{"width":1,"height":2,"depth":3}})",
       "error: unknown field `depth`, expected `width` or `height`"},
  };
  for (const auto& c : cases) EXPECT_EQ(open(c.text), c.want) << c.name;

  // Wrong types name what was found; their exact wording is the reader's.
  for (std::string_view text : {"null", "\"x\"", "3", R"({"screenshot":null})", R"({"start_url":null})",
                                R"({"allow_hosts":null})"}) {
    auto got = decode_open_options(base::Json::parse(text));
    EXPECT_FALSE(got) << text;
  }
  // Only the type name OpenOptions is pinned in the error for a null document; the rest of its
  // wording is left to the reader.
  EXPECT_NE(open("null").find("OpenOptions"), std::string::npos) << open("null");
}

// Every optional field is written as null except app, which is left out when absent. Keys are
// sorted, the snapshot's quotes and newline are escaped, and a default outcome has an empty url
// and title.
TEST(ExploreOutcome, WritesSortedKeysWithNullsAndNoAbsentApp) {
  ExploreOutcome bare;
  bare.result = journey::RunOutcome::passed;
  bare.snapshot = "- heading \"Hi\"\n";
  EXPECT_EQ(base::write_json_text(bare.to_value(), base::JsonStyle::compact),
            R"({"line":null,"message":null,"output":null,"result":"passed","screenshot":null,"snapshot":"- heading \"Hi\"\n","title":"","url":""})");

  ExploreOutcome full = bare;
  full.result = journey::RunOutcome::failed;
  full.message = "boom";
  full.line = 3;
  full.output = "hi\n";
  full.url = "https://a/";
  full.title = "A";
  full.app = "Notepad";
  full.screenshot = "iVBO";
  EXPECT_EQ(base::write_json_text(full.to_value(), base::JsonStyle::compact),
            R"({"app":"Notepad","line":3,"message":"boom","output":"hi\n","result":"failed","screenshot":"iVBO","snapshot":"- heading \"Hi\"\n","title":"A","url":"https://a/"})");
}

}  // namespace
}  // namespace mvd::listener
