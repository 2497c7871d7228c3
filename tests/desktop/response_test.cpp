/*
 * Checks the response line format. write_response_json writes the id, then either ok or err.
 * decode_response together with outcome_of turns a line into its id plus an outcome holding either
 * a value or a failure. outcome_text condenses this to "id ok value", "id fail message", "id error
 * message" or the fault without its position, so the tables compare plain strings.
 */
#include "desktop/response.h"

#include <gtest/gtest.h>

namespace mvd::desktop {
namespace {

using Json = base::Json;

TEST(WriteResponse, OkOrErrAfterTheId) {
  std::string out;
  // A null value is still written as "ok":null rather than left out.
  write_response_json(Response{4, Json(nullptr), std::nullopt}, out);
  EXPECT_EQ(out, R"({"id":4,"ok":null})");
  out.clear();
  // With a failure only err is written, holding the kind in lowercase and then the message.
  write_response_json(Response{0, std::nullopt, Failure::error("unreadable request: x")}, out);
  EXPECT_EQ(out, R"({"id":0,"err":{"kind":"error","message":"unreadable request: x"}})");
  out.clear();
  // Keys inside the value come out sorted, and the newline is escaped.
  write_response_json(Response{2, Json{{"b", 1}, {"a", "x\ny"}}, std::nullopt}, out);
  EXPECT_EQ(out, R"({"id":2,"ok":{"a":"x\ny","b":1}})");
  out.clear();
  // write_failure_json writes the same kind and message object that appears under err.
  write_failure_json(Failure::fail("gone"), out);
  EXPECT_EQ(out, R"({"kind":"fail","message":"gone"})");
}

// "ok {value}" or "fail/error {message}" for the outcome; else the fault without position.
std::string outcome_text(std::string_view line) {
  auto response = decode_response(line);
  if (!response) {
    const auto& message = response.error().message;
    return message.substr(0, message.find(" at line 1 column "));
  }
  // The id is taken before the response is moved into outcome_of.
  const auto id = std::to_string(response->id);
  auto outcome = outcome_of(std::move(*response));
  if (outcome.failure)
    return id + " " + std::string(outcome.failure->kind == FailureKind::fail ? "fail " : "error ") +
           outcome.failure->message;
  return id + " ok " + outcome.value.dump();
}

TEST(DecodeResponse, OutcomesAndFaults) {
  struct Case {
    std::string_view line;
    std::string_view want;
  };
  // A missing ok and "ok":null both read as a null value, and "err":null counts as absent. When
  // both are present, err wins over ok. Keys may come in any order and unknown keys are skipped,
  // but "ID" does not count as id. kind may also be given as an object such as {"fail":null}.
  // Trailing "\r\n" or spaces are accepted, while a second record is trailing characters.
  const Case cases[] = {
      {R"({"id":3,"ok":{"a":1}})", R"(3 ok {"a":1})"},
      {R"({"id":3})", "3 ok null"},
      {R"({"id":3,"ok":null})", "3 ok null"},
      {R"({"id":3,"err":null,"ok":5})", "3 ok 5"},
      {R"({"id":3,"ok":5,"err":{"kind":"fail","message":"m"}})", "3 fail m"},
      {R"({"id":3,"err":{"message":"m","kind":"error"}})", "3 error m"},
      {R"({"id":3,"err":{"kind":"fail","message":"m","extra":[1]}})", "3 fail m"},
      {R"({"id":3,"err":{"kind":{"fail":null},"message":"m"}})", "3 fail m"},
      {R"({"id":3,"Id":4,"other":{"x":[]}})", "3 ok null"},
      {"{\"id\":3,\"ok\":1}\r\n", "3 ok 1"},
      {R"({"id":18446744073709551615,"ok":1})", "18446744073709551615 ok 1"},
      {R"({"ID":3,"ok":1})", "missing field `id`"},
      {R"({"id":-1,"ok":1})", "invalid value: integer `-1`, expected u64"},
      {R"({"id":1.5,"ok":1})", "invalid type: floating point `1.5`, expected u64"},
      {R"({"id":1,"id":2})", "duplicate field `id`"},
      {R"({"id":1,"ok":1,"ok":2})", "duplicate field `ok`"},
      {R"({"id":3,"err":{"kind":"Fail","message":"m"}})", "unknown variant `Fail`, expected `fail` or `error`"},
      {R"({"id":3,"err":"boom"})", "invalid type: string \"boom\", expected adjacently tagged enum Failure"},
      {R"({"id":3,"err":{"kind":"fail"}})", "missing field `message`"},
      {R"({"id":3,"err":{"message":"m"}})", "missing field `kind`"},
      {R"({"id":3,"err":{"kind":"fail","kind":"error","message":"m"}})", "duplicate field `kind`"},
      {R"({"id":3,"err":{"message":5,"kind":"fail"}})", "invalid type: integer `5`, expected a string"},
      {R"({"id":3,"ok":1}{"id":4})", "trailing characters"},
      {R"({"id":3,"ok":1} )", "3 ok 1"},
      // The array form of a record is read too; no worker writes it.
      {"[3]", "3 ok null"},
      {"7", "invalid type: integer `7`, expected struct Response"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome_text(c.line), c.want) << c.line;
  // An empty line is an error, not a default response.
  EXPECT_FALSE(decode_response(""));
}

TEST(DecodeResponse, NestingLimit) {
  const auto nested = [](int levels) {
    // As for requests, the ok value holds levels-1 nested arrays inside the object; 127 levels
    // decode and 128 fail.
    return R"({"id":1,"ok":)" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
  };
  EXPECT_TRUE(decode_response(nested(127)));
  EXPECT_EQ(outcome_text(nested(128)), "recursion limit exceeded");
}

}  // namespace
}  // namespace mvd::desktop
