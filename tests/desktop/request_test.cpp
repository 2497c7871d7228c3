/*
 * Checks the request line format in both directions. write_request_json writes one compact line
 * with id and op first and the operation's fields after in a fixed order. parse_request reads such
 * lines back and reports faults in the order it meets them. fault_of strips the position suffix so
 * the tables compare only the fault text; one test checks a full message with its column.
 */
#include "desktop/request.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace mvd::desktop {
namespace {

TEST(WriteRequest, OneCompactLineWithIdAndOpFirst) {
  struct Case {
    Op op;
    std::string_view want;
  };
  const Case cases[] = {
      {op::Hello{}, R"({"id":10,"op":"hello"})"},
      {op::Click{3, 1}, R"({"id":10,"op":"click","element":3,"count":1})"},
      {op::ClickAt{120, 7.5, 1}, R"({"id":10,"op":"click_at","x":120.0,"y":7.5,"count":1})"},
      {op::ClickAt{std::nan(""), 1, 1}, R"({"id":10,"op":"click_at","x":null,"y":1.0,"count":1})"},
      {op::Open{"notepad", std::nullopt}, R"({"id":10,"op":"open","app":"notepad"})"},
      {op::Open{"notepad", "journey a"}, R"({"id":10,"op":"open","app":"notepad","context":"journey a"})"},
      {op::Find{Query{}}, R"({"id":10,"op":"find","query":{}})"},
      {op::Find{Query{"edit", "Name", std::nullopt, "15", std::nullopt, std::nullopt, "Main"}},
       R"({"id":10,"op":"find","query":{"role":"edit","name":"Name","automationId":"15","window":"Main"}})"},
      {op::Screenshot{}, R"({"id":10,"op":"screenshot","jpeg_quality":null})"},
      {op::Screenshot{60}, R"({"id":10,"op":"screenshot","jpeg_quality":60})"},
      {op::ReadText{}, R"({"id":10,"op":"read_text","element":null})"},
      {op::ReadText{4}, R"({"id":10,"op":"read_text","element":4})"},
      {op::ReadText{std::nullopt, 2500}, R"({"id":10,"op":"read_text","element":null,"timeout_ms":2500})"},
      {op::Find{Query{}, 0}, R"({"id":10,"op":"find","query":{},"timeout_ms":0})"},
      {op::Type{"a\"b\\\n\x01é"}, "{\"id\":10,\"op\":\"type\",\"text\":\"a\\\"b\\\\\\n\\u0001é\"}"},
      {op::Drag{1, 2}, R"({"id":10,"op":"drag","from":1,"to":2})"},
      {op::Fill{1, "x"}, R"({"id":10,"op":"fill","element":1,"value":"x"})"},
      {op::Clear{1}, R"({"id":10,"op":"clear","element":1})"},
      {op::Press{"ctrl+s"}, R"({"id":10,"op":"press","key":"ctrl+s"})"},
      {op::Snapshot{}, R"({"id":10,"op":"snapshot"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(write_request_json(Request{10, c.op}), c.want);
  // The largest uint64 id is written in full; it never passes through a double, which would round
  // it.
  EXPECT_EQ(write_request_json(Request{std::numeric_limits<std::uint64_t>::max(), op::Apps{}}),
            R"({"id":18446744073709551615,"op":"apps"})");
}

TEST(ParseRequest, ReadsWhatTheWriterWrites) {
  const Op ops[] = {op::Hello{},        op::Apps{},      op::Open{"a", "b"}, op::Close{},
                    op::Find{Query{"r", "n", "t", "i", "c", "o", "w"}},   op::Windows{},
                    op::Click{1, 2},    op::ClickAt{5, 7.5, 1}, op::Drag{1, 2}, op::Fill{3, "v"},
                    op::Clear{3},       op::Press{"Enter"}, op::Type{"x"}, op::Screenshot{90},
                    op::Snapshot{},     op::ReadText{9}};
  // Each op is written with id 77, parsed and written again; identical lines show that the parser
  // keeps every field the writer emits.
  for (const auto& op : ops) {
    const auto line = write_request_json(Request{77, op});
    auto read = parse_request(line);
    ASSERT_TRUE(read) << line << ": " << read.error().message;
    EXPECT_EQ(read->id, 77u);
    EXPECT_EQ(write_request_json(*read), line);
  }
}

// The description is "{fault} at line 1 column {n}"; the cases compare the fault alone.
std::string fault_of(std::string_view line) {
  // On success the rewritten line is returned, so ok cases also show how the parser normalized the
  // input.
  auto read = parse_request(line);
  if (read) return "ok: " + write_request_json(*read);
  const auto& message = read.error().message;
  // If the suffix is missing, find returns npos and substr keeps the whole message.
  return message.substr(0, message.find(" at line 1 column "));
}

TEST(ParseRequest, FaultsInReadingOrder) {
  struct Case {
    std::string_view line;
    std::string_view want;
  };
  // The parser accepts keys in any order and skips unknown keys however deeply nested. It treats
  // null as absent for optional fields such as context and jpeg_quality, allows trailing spaces,
  // and matches key names case-sensitively, so "Op" and "OP" are ignored. An integer x is widened
  // to 5.0. Integers are checked against the u8, u32 and u64 ranges, and a float, string or null
  // is refused where a number is expected. Null x is refused even though the writer emits NaN as
  // null, which matches the client refusing non-finite points before writing. In the last case the
  // unknown variant is reported before the trailing "x", because reading stops at the first fault.
  const Case cases[] = {
      {R"({"count":1,"element":3,"op":"click","id":10})", R"(ok: {"id":10,"op":"click","element":3,"count":1})"},
      {R"({"id":1,"op":"click","element":3,"count":1,"x":[{"deep":[1]}],"app":7})",
       R"(ok: {"id":1,"op":"click","element":3,"count":1})"},
      {R"({"id":1,"op":"open","app":"a","context":null})", R"(ok: {"id":1,"op":"open","app":"a"})"},
      {R"({"id":1,"op":"screenshot"})", R"(ok: {"id":1,"op":"screenshot","jpeg_quality":null})"},
      {R"({"id":1,"op":"read_text","element":null})", R"(ok: {"id":1,"op":"read_text","element":null})"},
      {R"({"id":1,"op":"click_at","x":5,"y":7.5,"count":1})", R"(ok: {"id":1,"op":"click_at","x":5.0,"y":7.5,"count":1})"},
      {R"({"id":5,"op":"hello"}   )", R"(ok: {"id":5,"op":"hello"})"},
      {R"({"id":18446744073709551615,"op":"hello"})", R"(ok: {"id":18446744073709551615,"op":"hello"})"},
      {R"({"id":1,"op":"hello","Op":"x","OP":1})", R"(ok: {"id":1,"op":"hello"})"},
      {"[1]", "invalid type: sequence, expected struct Request"},
      {"7", "invalid type: integer `7`, expected struct Request"},
      {R"({"id":1,"op":"open"})", "missing field `app`"},
      {R"({"op":"hello"})", "missing field `id`"},
      {R"({"id":1})", "missing field `op`"},
      {R"({"id":1,"id":2,"op":"hello"})", "duplicate field `id`"},
      {R"({"id":1,"op":"hello","op":"apps"})", "duplicate field `op`"},
      {R"({"id":1,"op":"Hello"})",
       "unknown variant `Hello`, expected one of `hello`, `apps`, `open`, `close`, `find`, `windows`, `click`, "
       "`click_at`, `drag`, `fill`, `clear`, `press`, `type`, `screenshot`, `snapshot`, `read_text`"},
      {R"({"id":1,"op":3})", "invalid type: integer `3`, expected variant identifier"},
      {R"({"id":1,"op":"click","element":3})", "missing field `count`"},
      {R"({"id":1,"op":"fill","element":1,"value":"x","value":"y"})", "duplicate field `value`"},
      {R"({"id":1,"op":"find","query":{"role":"a","role":"b"}})", "duplicate field `role`"},
      {R"({"id":1,"op":"find","query":"edit"})", "invalid type: string \"edit\", expected struct Query"},
      {R"({"id":1,"op":"screenshot","jpeg_quality":256})", "invalid value: integer `256`, expected u8"},
      {R"({"id":1,"op":"click","element":4294967296,"count":1})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"id":1,"op":"click","element":-1,"count":1})", "invalid value: integer `-1`, expected u32"},
      {R"({"id":1,"op":"click","element":3.0,"count":1})", "invalid type: floating point `3.0`, expected u32"},
      {R"({"id":1,"op":"click","element":null,"count":1})", "invalid type: null, expected u32"},
      {R"({"id":1,"op":"click_at","x":null,"y":1.0,"count":1})", "invalid type: null, expected f64"},
      {R"({"id":1,"op":"type","text":5})", "invalid type: integer `5`, expected a string"},
      {R"({"id":-1,"op":"hello"})", "invalid value: integer `-1`, expected u64"},
      {R"({"id":1.0,"op":"hello"})", "invalid type: floating point `1.0`, expected u64"},
      {R"({"id":"1","op":"hello"})", "invalid type: string \"1\", expected u64"},
      {R"({"id":5,"op":"hello"}{"id":6,"op":"hello"})", "trailing characters"},
      {R"({"id":1,"op":"Hello"} x)", "unknown variant `Hello`, expected one of `hello`, `apps`, `open`, `close`, "
                                     "`find`, `windows`, `click`, `click_at`, `drag`, `fill`, `clear`, `press`, "
                                     "`type`, `screenshot`, `snapshot`, `read_text`"},
  };
  // Each failed expectation is labelled with its input line.
  for (const auto& c : cases) EXPECT_EQ(fault_of(c.line), c.want) << c.line;
}

// The time limit of a recognition is optional, so that an older runner's requests are
// still read (and carried out without a limit).
TEST(ParseRequest, TheTimeLimitOfARecognition) {
  struct Case {
    std::string_view line;
    std::string_view want;
  };
  // A null timeout means unset and is not written back. 0 and the u32 maximum 4294967295 are kept,
  // while 4294967296 and -1 fall outside u32. A read_text with no element reads element as null.
  const Case cases[] = {
      {R"({"id":1,"op":"find","query":{"ocr":"Save"}})", R"(ok: {"id":1,"op":"find","query":{"ocr":"Save"}})"},
      {R"({"id":1,"op":"find","query":{"ocr":"Save"},"timeout_ms":null})",
       R"(ok: {"id":1,"op":"find","query":{"ocr":"Save"}})"},
      {R"({"timeout_ms":1500,"id":1,"op":"find","query":{}})", R"(ok: {"id":1,"op":"find","query":{},"timeout_ms":1500})"},
      {R"({"id":1,"op":"find","query":{},"timeout_ms":0})", R"(ok: {"id":1,"op":"find","query":{},"timeout_ms":0})"},
      {R"({"id":1,"op":"read_text","element":3,"timeout_ms":4294967295})",
       R"(ok: {"id":1,"op":"read_text","element":3,"timeout_ms":4294967295})"},
      {R"({"id":1,"op":"read_text","timeout_ms":7})", R"(ok: {"id":1,"op":"read_text","element":null,"timeout_ms":7})"},
      // Other operations have no limit to read; the key is passed over like any unknown one.
      {R"({"id":1,"op":"snapshot","timeout_ms":7})", R"(ok: {"id":1,"op":"snapshot"})"},
      {R"({"id":1,"op":"find","query":{},"timeout_ms":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"id":1,"op":"find","query":{},"timeout_ms":4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"id":1,"op":"read_text","timeout_ms":1.5})", "invalid type: floating point `1.5`, expected u32"},
      {R"({"id":1,"op":"read_text","timeout_ms":"5"})", "invalid type: string \"5\", expected u32"},
      {R"({"id":1,"op":"find","query":{},"timeout_ms":1,"timeout_ms":2})", "duplicate field `timeout_ms`"},
  };
  for (const auto& c : cases) EXPECT_EQ(fault_of(c.line), c.want) << c.line;
}

TEST(ParseRequest, NestingAndPositions) {
  // nested(n) places n-1 empty arrays inside the request object, so the document nests n levels;
  // nested(2), for example, is the request plus "x":[].
  const auto nested = [](int levels) {
    return R"({"id":1,"op":"hello","x":)" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
  };
  // 127 levels parse; one more hits the limit.
  EXPECT_TRUE(parse_request(nested(127)));
  EXPECT_EQ(fault_of(nested(128)), "recursion limit exceeded");
  auto read = parse_request(R"({"id":1,"op":"hello"} x)");
  ASSERT_FALSE(read);
  // Column 23 is the "x": the object ends at column 21 and a space follows.
  EXPECT_EQ(read.error().message, "trailing characters at line 1 column 23");
}

}  // namespace
}  // namespace mvd::desktop
