/*
 * Checks that an agent journey record reads the same way from raw JSON text and from an already
 * parsed JSON value, and that both readers refuse the same bad input. Each case is read and then
 * written back, so the expected strings show the written form: keys in a fixed order, evidence
 * filled in as true when absent, and absent sections left out. A record may come as an object with
 * named keys or as an array of exactly nine positions. The last test reads a journey from the
 * middle of a larger document through a shared reader.
 */
#include <gtest/gtest.h>

#include "listener/agent_journey.h"

namespace mvd::listener {
namespace {

// Returns the written JSON of what was read, or the read error prefixed with "error: ", so one
// string comparison covers success and failure alike.
std::string from_text(std::string_view text) {
  auto got = base::from_json_text<MarovindaleAgentJourney>(text);
  if (!got) return "error: " + got.error().message;
  return base::to_json_text(*got);
}

// Does the same as from_text, but parses the whole text into a base::Json value first and reads
// the record from that value; its errors carry no line and column.
std::string from_value(std::string_view text) {
  auto got = agent_journey_from_value(base::Json::parse(text));
  if (!got) return "error: " + got.error().message;
  return base::to_json_text(*got);
}

// Written form of a record given only the required keys: evidence appears as true, and browser,
// desktop and secrets are left out.
constexpr std::string_view kBare = R"({"name":"j","interval":"1m","timeout":"5s","evidence":true,"script":"s","script_hash":"h"})";

TEST(AgentJourney, ReadsObjectAndArrayShapes) {
  struct Case {
    std::string name;
    std::string text;
    std::string want;
  };
  // Array form: positions 0 to 2 are name, interval and timeout, 3 is browser, 5 is secrets, 6
  // evidence, 7 script and 8 script_hash, matching the written key order; the null at position 4
  // leaves that section out.
  const std::string nine = R"(["j","1m","5s",{"startUrl":"https://x","allowHosts":[]},null,{"u":"db@v2"},false,"s","h"])";
  // The browser object comes back with allowHosts before startUrl, so its keys are sorted by bytes
  // rather than kept in input order.
  const std::string nine_written =
      R"({"name":"j","interval":"1m","timeout":"5s","browser":{"allowHosts":[],"startUrl":"https://x"},)"
      R"("secrets":{"u":"db@v2"},"evidence":false,"script":"s","script_hash":"h"})";
  // Browser and desktop values are kept whatever their shape, even a plain string. In the last
  // case an empty secrets map is written as absent, so the result matches kBare even though the
  // array gave {}.
  const Case cases[] = {
      {"only the required keys", R"({"name":"j","interval":"1m","timeout":"5s","script":"s","script_hash":"h"})",
       std::string(kBare)},
      {"browser null is absent",
       R"({"browser":null,"name":"j","interval":"1m","timeout":"5s","script":"s","script_hash":"h"})",
       std::string(kBare)},
      {"unknown key skipped whatever its value",
       R"({"selector":{"css":["#a"]},"name":"j","interval":"1m","timeout":"5s","script":"s","script_hash":"h"})",
       std::string(kBare)},
      {"both sections read; preparing decides",
       R"({"name":"j","interval":"1m","timeout":"5s","browser":"just text","desktop":["calc"],"script":"s","script_hash":"h"})",
       R"({"name":"j","interval":"1m","timeout":"5s","browser":"just text","desktop":["calc"],"evidence":true,"script":"s","script_hash":"h"})"},
      {"section objects keep their last repeated key, keys in byte order",
       R"({"name":"j","interval":"1m","timeout":"5s","browser":{"z":1,"a":2,"z":3},"script":"s","script_hash":"h"})",
       R"({"name":"j","interval":"1m","timeout":"5s","browser":{"a":2,"z":3},"evidence":true,"script":"s","script_hash":"h"})"},
      {"repeated alias keeps its last reference",
       R"({"name":"j","interval":"1m","timeout":"5s","secrets":{"u":"a","u":"b"},"script":"s","script_hash":"h"})",
       R"({"name":"j","interval":"1m","timeout":"5s","secrets":{"u":"b"},"evidence":true,"script":"s","script_hash":"h"})"},
      {"array of nine", nine, nine_written},
      {"array of nine with defaults in the middle", R"(["j","1m","5s",null,null,{},true,"s","h"])", std::string(kBare)},
  };
  // Each case runs through both readers against the same expected text, so the two readers must
  // agree.
  for (const auto& c : cases) {
    EXPECT_EQ(from_text(c.text), c.want) << c.name;
    EXPECT_EQ(from_value(c.text), c.want) << c.name << " (value)";
  }
}

// Text-path errors end with the line and column where reading stopped, while value-path errors
// carry only the message. A from_value of "-" marks a case that is checked against the text reader
// only.
TEST(AgentJourney, RefusesWhatBreaksTheRecord) {
  struct Case {
    std::string name;
    std::string text;
    std::string from_text, from_value;
  };
  // A missing field names the first absent key in declaration order and points at the closing
  // brace: in {"script":"s","timeout":"5s"} that brace is column 29. A repeated name is reported
  // at column 19, the colon after the second key. With ten elements, the text reader reports the
  // tenth value, at column 42, as trailing characters, while the value reader reports the length
  // instead.
  const Case cases[] = {
      {"name twice, even with equal values",
       R"({"name":"j","name":"j","interval":"1m","timeout":"5s","script":"s","script_hash":"h"})",
       "duplicate field `name` at line 1 column 19", "-"},
      {"first missing key in declaration order", R"({"script":"s","timeout":"5s"})",
       "missing field `name` at line 1 column 29", "missing field `name`"},
      {"script_hash after the others", R"({"name":"j","interval":"1m","timeout":"5s","script":"s"})",
       "missing field `script_hash` at line 1 column 56", "missing field `script_hash`"},
      {"evidence null", R"({"name":"j","interval":"1m","timeout":"5s","evidence":null,"script":"s","script_hash":"h"})",
       "invalid type: null, expected a boolean at line 1 column 58", "invalid type: null, expected a boolean"},
      {"secret reference not a string",
       R"({"name":"j","interval":"1m","timeout":"5s","secrets":{"u":1},"script":"s","script_hash":"h"})",
       "invalid type: integer `1`, expected a string at line 1 column 59", "invalid type: integer `1`, expected a string"},
      {"secrets null", R"({"name":"j","interval":"1m","timeout":"5s","secrets":null,"script":"s","script_hash":"h"})",
       "invalid type: null, expected a map at line 1 column 57", "invalid type: null, expected a map"},
      {"array of seven", R"(["j","1m","5s",null,null,{},true])",
       "invalid length 7, expected struct MarovindaleAgentJourney with 9 elements at line 1 column 33",
       "invalid length 7, expected struct MarovindaleAgentJourney with 9 elements"},
      {"array of three", R"(["j","1m","5s"])",
       "invalid length 7, expected struct MarovindaleAgentJourney with 9 elements at line 1 column 15",
       "invalid length 7, expected struct MarovindaleAgentJourney with 9 elements"},
      {"array of two", R"(["j","1m"])",
       "invalid length 2, expected struct MarovindaleAgentJourney with 9 elements at line 1 column 10",
       "invalid length 2, expected struct MarovindaleAgentJourney with 9 elements"},
      {"array of ten", R"(["j","1m","5s",null,null,{},true,"s","h",1])", "trailing characters at line 1 column 42",
       "invalid length 10, expected fewer elements in array"},
      {"a string", R"("journey")", "invalid type: string \"journey\", expected struct MarovindaleAgentJourney at line 1 column 9",
       "invalid type: string \"journey\", expected struct MarovindaleAgentJourney"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(from_text(c.text), "error: " + c.from_text) << c.name;
    if (c.from_value != "-") {
      EXPECT_EQ(from_value(c.text), "error: " + c.from_value) << c.name << " (value)";
    }
  }
}

// read_agent_journey reads one record at the reader's current position, after the caller has
// opened the array and stepped to an element. Errors keep positions counted from the start of the
// whole text, so the integer in the second element is reported at column 86.
TEST(AgentJourney, ReadsAtTheCursorOfALargerDocument) {
  base::JsonReader reader(R"([{"name":"j","interval":"1m","timeout":"5s","script":"s","script_hash":"h"}, {"name":1}])");
  ASSERT_TRUE(reader.begin_array());
  ASSERT_TRUE(*reader.next_element());
  auto first = read_agent_journey(reader);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->name, "j");
  // The first read must leave the cursor just after its object so that next_element finds the
  // second one.
  ASSERT_TRUE(*reader.next_element());
  auto second = read_agent_journey(reader);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message, "invalid type: integer `1`, expected a string at line 1 column 86");
}

}  // namespace
}  // namespace mvd::listener
