/*
 * Tests a declarative codec between structs and JSON. Each struct describes itself through a
 * constexpr record() that names its fields with member pointers and per-field options, and may
 * refuse unknown keys. Decoding has two routes: from_json works on a parsed Json value and
 * prefixes each error with a path such as stages[1].windows[0], while from_json_text reads text
 * directly and ends each error with a line and column instead. A record is read from an object or
 * from a positional array. Writing through a Json value gives keys in byte order; to_json_text
 * keeps declaration order.
 */
#include "base/record.h"

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/text.h"

namespace mvd::base {
namespace {

// The number of names sets the wording of errors: "`low` or `high`" for two, "one of ..." for
// three, and only the name for one.
enum class Level { low, high };
constexpr std::array<std::string_view, 2> enum_names(Level) { return {"low", "high"}; }

enum class Shape { circle, square, line };
constexpr std::array<std::string_view, 3> enum_names(Shape) { return {"circle", "square", "line"}; }

enum class Only { one };
constexpr std::array<std::string_view, 1> enum_names(Only) { return {"one"}; }

// All four fields are required and unknown keys are refused, so the array form needs exactly four
// elements.
struct Window {
  std::vector<std::string> days;
  std::string from;
  std::string to;
  std::string timeZone;
  static constexpr auto record() {
    return base::record("Window", field("days", &Window::days), field("from", &Window::from),
                        field("to", &Window::to), field("timeZone", &Window::timeZone))
        .deny_unknown_keys();
  }
};

// windows and approval may be absent when read and are left out when written if empty or false,
// which is why {"name":"a"} is written back unchanged; name is required.
struct Stage {
  std::string name;
  std::vector<Window> windows;
  bool approval = false;
  static constexpr auto record() {
    return base::record("Stage", field("name", &Stage::name),
                        field("windows", &Stage::windows).defaulted().skip_empty(),
                        field("approval", &Stage::approval).defaulted().skip_false())
        .deny_unknown_keys();
  }
};

struct Policy {
  std::vector<Stage> stages;
  static constexpr auto record() {
    return base::record("Policy", field("stages", &Policy::stages)).deny_unknown_keys();
  }
};

// Positions 0 to 2 defaulted, 3 required: the array form names position 3.
struct Tail {
  std::optional<std::string> a;
  std::uint32_t b = 7;
  std::map<std::string, std::string> c;
  std::string d;
  // When b is absent it keeps 7, as the {"d":"x"} case shows; an absent a is left out when
  // written.
  static constexpr auto record() {
    return base::record("Tail", field("a", &Tail::a), field("b", &Tail::b).defaulted(),
                        field("c", &Tail::c).defaulted(), field("d", &Tail::d))
        .deny_unknown_keys();
  }
};

// Every field is optional, so each case sets one key and every other field is left out when
// written; this probes the range and type checks of each value type one at a time.
struct Values {
  std::optional<std::uint16_t> port;
  std::optional<std::uint32_t> count;
  std::optional<std::int64_t> when;
  std::optional<std::uint8_t> small;
  std::optional<double> ratio;
  std::optional<bool> flag;
  std::optional<std::string> text;
  std::optional<std::vector<std::string>> list;
  std::optional<std::map<std::string, std::uint32_t>> table;
  std::optional<Level> level;
  std::optional<Shape> shape;
  std::optional<Only> only;
  std::optional<Json> any;
  static constexpr auto record() {
    return base::record("Values", field("port", &Values::port), field("count", &Values::count),
                        field("when", &Values::when), field("small", &Values::small),
                        field("ratio", &Values::ratio), field("flag", &Values::flag),
                        field("text", &Values::text), field("list", &Values::list),
                        field("table", &Values::table), field("level", &Values::level),
                        field("shape", &Values::shape), field("only", &Values::only),
                        field("any", &Values::any))
        .deny_unknown_keys();
  }
};

// A record read from text that skips keys it does not know, like the listener's.
struct Totals {
  double active_s = 0;
  double foreground_s = 0;
  static constexpr auto record() {
    // Without deny_unknown_keys, keys such as "extra" and "more" are skipped while decoding,
    // including their nested values.
    return base::record("Totals", field("active_s", &Totals::active_s),
                        field("foreground_s", &Totals::foreground_s));
  }
};

struct State {
  std::map<std::string, Totals> apps;
  std::map<std::string, double> web;
  std::optional<std::int64_t> last_hour;
  static constexpr auto record() {
    // When last_hour is empty it is written as null instead of being left out; required_in_array
    // still demands its position in the array form, so [{},{}] fails with length 2.
    return base::record("State", field("apps", &State::apps), field("web", &State::web),
                        field("last_hour", &State::last_hour).null_if_absent().required_in_array());
  }
};

template <class T>
std::string value_outcome(std::string_view json_text) {
  // Going through a parsed Json value means anything written back shows keys in byte order, not
  // declaration order.
  auto value = parse_json_text(json_text);
  if (!value) return "bad test input: " + value.error().message;
  // A failure is returned as its message, so each case compares a single string whether decoding
  // succeeds or fails.
  auto decoded = from_json<T>(*value);
  if (!decoded) return decoded.error().message;
  return write_json_text(to_json(*decoded));
}

template <class T>
std::string text_outcome(std::string_view json_text) {
  // Decoding straight from text and writing straight to text keeps declaration order and gives
  // line and column in errors.
  auto decoded = from_json_text<T>(json_text);
  if (!decoded) return decoded.error().message;
  return to_json_text(*decoded);
}

struct DecodeCase {
  std::string_view input;
  std::string_view want;  // the record written back, or the exact fault
};

TEST(RecordFromValue, NamesThePathOfTheFailingValue) {
  const DecodeCase cases[] = {
      {R"({"stages":[{"name":"a"},{"name":"b","windows":[{"days":[],"from":"","to":"","timeZone":1}]}]})",
       "stages[1].windows[0].timeZone: invalid type: integer `1`, expected a string"},
      {R"({"stages":[{"name":"a","windows":[{"days":["x",2],"from":"","to":"","timeZone":""}]}]})",
       "stages[0].windows[0].days[1]: invalid type: integer `2`, expected a string"},
      {R"({"stages":[{"name":"a","nme":1}]})",
       "stages[0].nme: unknown field `nme`, expected one of `name`, `windows`, `approval`"},
      {R"({"stages":[{"windows":[]}]})", "stages[0]: missing field `name`"},
      {R"({"stages":[{"name":"a","windows":[{"from":"","to":""}]}]})",
       "stages[0].windows[0]: missing field `days`"},
      {R"({"stages":"x"})", R"(stages: invalid type: string "x", expected a sequence)"},
      {R"({"stages":[3]})", "stages[0]: invalid type: integer `3`, expected struct Stage"},
      {R"([[["a"]]])", R"({"stages":[{"name":"a"}]})"},
      {R"([[["a",[],true]]])", R"({"stages":[{"approval":true,"name":"a"}]})"},
      {R"([[["a",[],true,1]]])", "[0][0]: invalid length 4, expected fewer elements in array"},
      {R"([[[]]])", "[0][0]: invalid length 0, expected struct Stage with 3 elements"},
      {R"([])", "invalid length 0, expected struct Policy with 1 element"},
      {R"("policy")", R"(invalid type: string "policy", expected struct Policy)"},
      {R"({"zz":1,"aa":2})", "aa: unknown field `aa`, expected `stages`"},
      {R"({"zz":1,"stages":5})", "stages: invalid type: integer `5`, expected a sequence"},
      {R"({"Stages":[]})", "Stages: unknown field `Stages`, expected `stages`"},
      {R"({"stages":[{"name":"a","windows":[{"days":[],"from":"","to":"","timeZone":"","x":1}]}]})",
       "stages[0].windows[0].x: unknown field `x`, expected one of `days`, `from`, `to`, `timeZone`"},
  };
  // The path names each step from the root: the bad timeZone lies in the second stage's first
  // window, so the path is stages[1].windows[0].timeZone; array-form positions appear as bare
  // [0][0]. Keys of a Json value are visited in byte order: with {"zz":1,"aa":2}, aa is reported,
  // and with {"zz":1,"stages":5}, the bad stages value wins over the unknown zz.
  for (const auto& c : cases) EXPECT_EQ(value_outcome<Policy>(c.input), c.want) << c.input;
}

TEST(RecordFromValue, CanGiveTheMessageWithoutItsPath) {
  const DecodeCase cases[] = {
      {R"({"stages":[{"name":"a"},{"name":"b","windows":[{"days":[],"from":"","to":"","timeZone":1}]}]})",
       "invalid type: integer `1`, expected a string"},
      {R"({"stages":[{"name":"a","nme":1}]})", "unknown field `nme`, expected one of `name`, `windows`, `approval`"},
      {R"({"stages":[{"windows":[]}]})", "missing field `name`"},
      {R"([[["a",[],true,1]]])", "invalid length 4, expected fewer elements in array"},
      {R"("policy")", R"(invalid type: string "policy", expected struct Policy)"},
  };
  for (const auto& c : cases) {
    // from_json_without_path gives the same messages without the leading path and colon.
    auto decoded = from_json_without_path<Policy>(parse_json_text(c.input).value());
    ASSERT_FALSE(decoded) << c.input;
    EXPECT_EQ(decoded.error().message, c.want) << c.input;
  }
}

TEST(RecordFromValue, ArrayFormNamesTheFirstMissingRequiredPosition) {
  const DecodeCase cases[] = {
      {"[]", "invalid length 3, expected struct Tail with 4 elements"},
      {"[null]", "invalid length 3, expected struct Tail with 4 elements"},
      {R"(["a",1,{}])", "invalid length 3, expected struct Tail with 4 elements"},
      {R"(["a",1,{"k":"v"},"d"])", R"({"a":"a","b":1,"c":{"k":"v"},"d":"d"})"},
      {R"([null,1,{},"d","e"])", "invalid length 5, expected fewer elements in array"},
      {R"({"d":"x"})", R"({"b":7,"c":{},"d":"x"})"},
      {R"({})", "missing field `d`"},
      {R"({"b":-1})", "b: invalid value: integer `-1`, expected u32"},
  };
  // An array that is too short reports the length up to the first required position rather than
  // its real length: [], [null] and ["a",1,{}] all stop short of d, at position 3, so each says
  // length 3. Five elements exceed the four fields.
  for (const auto& c : cases) EXPECT_EQ(value_outcome<Tail>(c.input), c.want) << c.input;
}

TEST(RecordFromValue, ReadsValueTypesWithExactTexts) {
  const DecodeCase cases[] = {
      {R"({"port":65535})", R"({"port":65535})"},
      {R"({"port":65536})", "port: invalid value: integer `65536`, expected u16"},
      {R"({"port":-1})", "port: invalid value: integer `-1`, expected u16"},
      {R"({"port":80.5})", "port: invalid type: floating point `80.5`, expected u16"},
      {R"({"port":"80"})", R"(port: invalid type: string "80", expected u16)"},
      {R"({"count":4294967295})", R"({"count":4294967295})"},
      {R"({"count":4294967296})", "count: invalid value: integer `4294967296`, expected u32"},
      {R"({"count":2.0})", "count: invalid type: floating point `2.0`, expected u32"},
      {R"({"count":1e2})", "count: invalid type: floating point `100.0`, expected u32"},
      {R"({"count":1e21})",
       "count: invalid type: floating point `1000000000000000000000.0`, expected u32"},
      {R"({"count":true})", "count: invalid type: boolean `true`, expected u32"},
      {R"({"when":-9223372036854775808})", R"({"when":-9223372036854775808})"},
      {R"({"when":9223372036854775808})",
       "when: invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"small":256})", "small: invalid value: integer `256`, expected u8"},
      {R"({"ratio":1})", R"({"ratio":1.0})"},
      {R"({"ratio":"1"})", R"(ratio: invalid type: string "1", expected f64)"},
      {R"({"flag":"no"})", R"(flag: invalid type: string "no", expected a boolean)"},
      {R"({"text":true})", "text: invalid type: boolean `true`, expected a string"},
      {R"({"text":"a\"b\\c\td\u0001"})", R"({"text":"a\"b\\c\td\u0001"})"},
      {R"({"text":{}})", "text: invalid type: map, expected a string"},
      {R"({"list":"x"})", R"(list: invalid type: string "x", expected a sequence)"},
      {R"({"table":[]})", "table: invalid type: sequence, expected a map"},
      {R"({"table":{"a.b":"x"}})", R"(table.a.b: invalid type: string "x", expected u32)"},
      {R"({"text":null})", "{}"},
      {R"({"any":{"b":[1,{"z":1,"a":2}],"a":1.5}})", R"({"any":{"a":1.5,"b":[1,{"a":2,"z":1}]}})"},
  };
  // Integers are checked against the range of the target: 65536 is above u16, and -1 is below
  // every unsigned type. A number written with a fraction or an exponent counts as floating point
  // even when whole, so 2.0 and 1e2 are refused for u32, the latter echoed as 100.0. f64 takes
  // integer 1 and writes 1.0, a null optional reads as absent, map keys join the path with a dot
  // unquoted (table.a.b), and a Json field comes back with its keys sorted at every depth.
  for (const auto& c : cases) EXPECT_EQ(value_outcome<Values>(c.input), c.want) << c.input;
}

TEST(RecordFromValue, ReadsEnumerationsAsTextOrOneKeyTable) {
  const DecodeCase cases[] = {
      {R"({"level":"high"})", R"({"level":"high"})"},
      {R"({"level":"High"})", "level: unknown variant `High`, expected `low` or `high`"},
      {R"({"level":""})", "level: unknown variant ``, expected `low` or `high`"},
      {R"({"shape":"oval"})",
       "shape: unknown variant `oval`, expected one of `circle`, `square`, `line`"},
      {R"({"only":"two"})", "only: unknown variant `two`, expected `one`"},
      {R"({"level":1})", "level: invalid type: integer `1`, expected string or map"},
      {R"({"level":["low"]})", "level: invalid type: sequence, expected string or map"},
      {R"({"level":{}})", "level: invalid value: map, expected map with a single key"},
      {R"({"level":{"low":null,"high":null}})",
       "level: invalid value: map, expected map with a single key"},
      {R"({"level":{"hig":null}})", "level: unknown variant `hig`, expected `low` or `high`"},
      {R"({"level":{"high":1}})", "level.high: invalid type: integer `1`, expected unit"},
      {R"({"level":{"high":null}})", R"({"level":"high"})"},
  };
  // An enum is read from a string or from a map with exactly one key whose value is null (the
  // "unit" in the message). Names are case sensitive, and an empty string is just another unknown
  // variant.
  for (const auto& c : cases) EXPECT_EQ(value_outcome<Values>(c.input), c.want) << c.input;
  for (auto shape : {Shape::circle, Shape::square, Shape::line}) {
    EXPECT_EQ(from_json<Shape>(to_json(shape)).value(), shape);
  }
  // parse_enum gives the same message as decoding, without a path.
  EXPECT_EQ(parse_enum<Shape>("line").value(), Shape::line);
  EXPECT_EQ(parse_enum<Shape>("Line").error().message,
            "unknown variant `Line`, expected one of `circle`, `square`, `line`");
}

TEST(RecordFromText, FollowsTheTextRules) {
  const DecodeCase cases[] = {
      {R"({"apps":{},"web":{}})", R"({"apps":{},"web":{},"last_hour":null})"},
      {R"( {"web":{"b":1,"a":2.5},"apps":{"x":{"foreground_s":2,"active_s":1,"extra":[{}]}},"last_hour":5,"more":{"deep":[1,2]}} )",
       R"({"apps":{"x":{"active_s":1.0,"foreground_s":2.0}},"web":{"a":2.5,"b":1.0},"last_hour":5})"},
      {R"({"apps":{"p":{"active_s":1,"foreground_s":1},"p":{"active_s":3,"foreground_s":4}},"web":{}})",
       R"({"apps":{"p":{"active_s":3.0,"foreground_s":4.0}},"web":{},"last_hour":null})"},
      {R"({"apps":{}})", "missing field `web` at line 1 column 11"},
      {R"({"web":{}})", "missing field `apps` at line 1 column 10"},
      {R"({"apps":{},"apps":{},"web":{}})", "duplicate field `apps` at line 1 column 18"},
      {R"({"apps":{},"web":{},"last_hour":1733990400.0})",
       "invalid type: floating point `1733990400.0`, expected i64 at line 1 column 44"},
      {R"({"apps":{},"web":{},"last_hour":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 51"},
      {R"({"apps":[],"web":{}})", "invalid type: sequence, expected a map at line 1 column 9"},
      {R"({"apps":{"x":{"active_s":"1"}},"web":{}})",
       R"(invalid type: string "1", expected f64 at line 1 column 28)"},
      {R"([{},{},null])", R"({"apps":{},"web":{},"last_hour":null})"},
      {R"([{},{}])", "invalid length 2, expected struct State with 3 elements at line 1 column 7"},
      {R"([{}])", "invalid length 1, expected struct State with 3 elements at line 1 column 4"},
      {R"([{},{},null,1])", "trailing characters at line 1 column 13"},
      {R"([{},{},null,])", "trailing comma at line 1 column 13"},
      {R"("state")", R"(invalid type: string "state", expected struct State at line 1 column 7)"},
      {R"({"apps":{},"web":{}} {})", "trailing characters at line 1 column 22"},
      {R"({"apps":{},"web":{})", "EOF while parsing an object at line 1 column 19"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  // Text decoding allows surrounding whitespace. A repeated key inside a map keeps the last value
  // (the "p" case), but a repeated record field is an error. A missing field is reported at the
  // record's closing brace: {"apps":{}} is 11 characters long, so column 11. Empty input reports
  // column 0, and a float is refused for i64 even when whole.
  for (const auto& c : cases) EXPECT_EQ(text_outcome<State>(c.input), c.want) << c.input;
}

TEST(RecordFromText, RefusesUnknownKeysOfDenyingRecordsAndReportsTheFirstFault) {
  const DecodeCase cases[] = {
      {R"({"stages":[{"name":"a","name":"b"}]})", "duplicate field `name` at line 1 column 30"},
      {R"({"stages":[{"name":"a","x":1}]})",
       "unknown field `x`, expected one of `name`, `windows`, `approval` at line 1 column 27"},
      // Text is visited in document order: the bad value before the unknown key wins.
      {R"({"stages":[{"name":1,"zz":1}]})",
       "invalid type: integer `1`, expected a string at line 1 column 20"},
      {R"({"stages":[["a",[],false,1]]})", "trailing characters at line 1 column 26"},
  };
  // The array case shows a difference from value decoding: an extra element in text is reported as
  // trailing characters, not as an invalid length.
  for (const auto& c : cases) EXPECT_EQ(text_outcome<Policy>(c.input), c.want) << c.input;
}

TEST(RecordWriting, FollowsTheWriteRulesAndTheKeyOrderOfTheTarget) {
  Stage stage{.name = "canary", .windows = {}, .approval = false};
  // skip_empty and skip_false leave only the name.
  EXPECT_EQ(write_json_text(to_json(stage)), R"({"name":"canary"})");
  stage.approval = true;
  stage.windows.push_back(Window{.days = {"mon"}, .from = "09:00", .to = "17:00", .timeZone = "UTC"});
  // A value in memory keeps keys in byte order; text keeps the declaration order.
  EXPECT_EQ(write_json_text(to_json(stage)),
            R"({"approval":true,"name":"canary","windows":[{"days":["mon"],"from":"09:00","timeZone":"UTC","to":"17:00"}]})");
  // Text keeps declaration order, so approval comes last here, while the Json value above put it
  // first.
  EXPECT_EQ(to_json_text(stage),
            R"({"name":"canary","windows":[{"days":["mon"],"from":"09:00","to":"17:00","timeZone":"UTC"}],"approval":true})");

  State state;
  state.apps["other"] = Totals{.active_s = 120, .foreground_s = 300.5};
  state.last_hour = 1733990400;
  // Doubles are written with a point even when whole (120 becomes 120.0), while the integer
  // last_hour is not, and the empty web map is still written.
  EXPECT_EQ(to_json_text(state, JsonStyle::pretty),
            "{\n"
            "  \"apps\": {\n"
            "    \"other\": {\n"
            "      \"active_s\": 120.0,\n"
            "      \"foreground_s\": 300.5\n"
            "    }\n"
            "  },\n"
            "  \"web\": {},\n"
            "  \"last_hour\": 1733990400\n"
            "}");
  // Reading back the pretty text gives the same values, so the layout does not change what is
  // decoded.
  auto back = from_json_text<State>(to_json_text(state, JsonStyle::pretty));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->apps["other"].foreground_s, 300.5);
  EXPECT_EQ(back->last_hour, 1733990400);
}

struct Defaults {
  std::string key = "address";
  std::optional<std::uint32_t> max;
  static constexpr auto record() {
    // skip_default leaves key out while it equals its initial "address"; max is left out only when
    // empty, so a 0 is still written.
    return base::record("Defaults", field("key", &Defaults::key).defaulted().skip_default(),
                        field("max", &Defaults::max));
  }
};

TEST(RecordWriting, LeavesOutDefaultsAndAbsentValues) {
  EXPECT_EQ(write_json_text(to_json(Defaults{})), "{}");
  EXPECT_EQ(write_json_text(to_json(Defaults{.key = "name", .max = 0})), R"({"key":"name","max":0})");
  // Decoding an empty object keeps the defaulted key at its initial value.
  EXPECT_EQ(from_json<Defaults>(Json::object())->key, "address");
}

struct Written {
  std::map<std::string, std::string> labels;
  std::optional<double> ratio;
  std::optional<Json> with;
  static constexpr auto record() {
    return base::record("Written", field("labels", &Written::labels).defaulted(),
                        field("ratio", &Written::ratio), field("with", &Written::with));
  }
};

TEST(RecordWriting, WritesValueFormsUnchanged) {
  Written written;
  // std::map orders keys by byte, so "B" sorts before "a" and "b".
  written.labels = {{"b", "1"}, {"B", "2"}, {"a", "3"}};
  written.ratio = 1;
  written.with = Json::parse(R"({"z":[3,{"y":1,"x":2}],"n":-4})");
  EXPECT_EQ(write_json_text(to_json(written)),
            R"({"labels":{"B":"2","a":"3","b":"1"},"ratio":1.0,"with":{"n":-4,"z":[3,{"x":2,"y":1}]}})");
  written.ratio = std::numeric_limits<double>::infinity();
  // A non-finite double becomes null in the Json value.
  EXPECT_TRUE(to_json(written)["ratio"].is_null());
  written.ratio.reset();
  written.with.reset();
  written.labels.clear();
  // labels is defaulted without skip_empty, so an empty map is still written as {}; the empty
  // optionals are left out.
  EXPECT_EQ(write_json_text(to_json(written)), R"({"labels":{}})");
}

// A field codec of its own: whole seconds held as a number, written as text like "90s".
struct SecondsText {
  // A field codec supplies expected, read and write. read reuses the string codec, so a non-string
  // gets the usual string message, and source.error lets the path prefix be added as for built-in
  // codecs. Trace: "90s" loses its last byte and becomes 90.
  static std::string expected() { return "a duration"; }
  static Result<std::int64_t> read(Source& source) {
    MVD_TRY_LET(text, Codec<std::string>::read(source));
    if (text.empty() || text.back() != 's') return source.error("missing unit in " + base::quoted(std::string_view(text)));
    return std::stoll(text.substr(0, text.size() - 1));
  }
  static void write(Sink& sink, std::int64_t seconds) { sink.string(std::to_string(seconds) + "s"); }
};

struct Timed {
  std::int64_t timeout = 0;
  std::vector<std::int64_t> plain;
  static constexpr auto record() {
    // field<SecondsText> picks this codec for timeout, in place of the one the member's type would
    // choose.
    return base::record("Timed", field<SecondsText>("timeout", &Timed::timeout),
                        field("plain", &Timed::plain).defaulted());
  }
};

TEST(Record, FieldsCanNameTheirOwnCodec) {
  const DecodeCase cases[] = {
      {R"({"timeout":"90s","plain":[1]})", R"({"plain":[1],"timeout":"90s"})"},
      {R"({"timeout":"90"})", R"(timeout: missing unit in "90")"},
      {R"({"timeout":90})", "timeout: invalid type: integer `90`, expected a string"},
  };
  for (const auto& c : cases) EXPECT_EQ(value_outcome<Timed>(c.input), c.want) << c.input;
  // The text form writes fields in declaration order and includes the defaulted empty plain list.
  EXPECT_EQ(text_outcome<Timed>(R"({"timeout":"5s"})"), R"({"timeout":"5s","plain":[]})");
}

TEST(Record, DeclaresItsTexts) {
  EXPECT_EQ(Window::record().expected(), "struct Window");
  // The array text counts the fields and uses the singular "element" when there is one, as Policy
  // shows.
  EXPECT_EQ(Window::record().array_text(), "struct Window with 4 elements");
  EXPECT_EQ(Policy::record().array_text(), "struct Policy with 1 element");
  EXPECT_EQ(Codec<std::vector<Window>>::expected(), "a sequence");
  EXPECT_EQ(Codec<std::optional<std::uint16_t>>::expected(), "u16");
}

}  // namespace
}  // namespace mvd::base
