#include <gtest/gtest.h>

#include "agent/client/explore_records.h"

namespace mvd::agent {
namespace {

base::Uuid id(std::string_view text) { return base::Uuid::parse(text).value(); }

TEST(ExploreStatus, WritesHeldIdsAndCapacity) {
  EXPECT_EQ(base::to_json_text(ExploreStatus{.capacity = 2}), R"({"sessions":[],"capacity":2})");
  ExploreStatus full{.sessions = {id("0193C0DE-0000-7000-8000-00000000000A"), id("0193c0de00007000800000000000000b")},
                     .capacity = 0};
  EXPECT_EQ(base::to_json_text(full),
            R"({"sessions":["0193c0de-0000-7000-8000-00000000000a","0193c0de-0000-7000-8000-00000000000b"],"capacity":0})");
}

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
  for (const auto& c : cases)
    EXPECT_EQ(base::to_json_text(ExploreAnswer{.id = request, .answer = c.answer}),
              R"({"id":"0193c0de-0000-7000-8000-00000000000a","answer":)" + c.want + "}")
        << c.name;
}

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

}  // namespace
}  // namespace mvd::agent
