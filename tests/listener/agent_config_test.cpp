/*
 * Tests decoding of the agent configuration text: which shapes and defaults are accepted, and the
 * exact message and position of each refusal. It also tests the applied-file form, which is
 * written without the top-level secret values and read back. Finally it covers the
 * secret-reference helpers, which strip version marks and check a configuration for secrets it
 * does not supply.
 */
#include <gtest/gtest.h>

#include "listener/agent_config.h"

namespace mvd::listener {
namespace {

// Turns a decode into text that can be compared: the re-encoded configuration with its defaults
// filled in, or "error: " and the message.
std::string outcome(std::string_view text) {
  auto got = decode_agent_config(text);
  if (!got) return "error: " + got.error().message;
  return base::to_json_text(*got);
}

// A journey without "evidence", which re-encodes with evidence true.
constexpr std::string_view kJourney =
    R"({"name":"login","interval":"5m","timeout":"30s","script":"run-a","script_hash":"h1"})";

// Unknown keys of any shape are skipped, keys may come in any order, and "usage": null means no
// usage. A journey may also be a positional array, and its null and empty entries are left out of
// the re-encoded text.
TEST(AgentConfig, DecodesWithDefaultsAndSkipsUnknownKeys) {
  struct Case {
    std::string name;
    std::string text, want;
  };
  const std::string minimal = R"({"abi":1,"revision":7,"journeys":[]})";
  // The array form reads abi, revision and journeys by position and defaults the rest. abi takes
  // the full u32 range and revision the full i64 range. A repeated secret name keeps the last
  // value, the usage interval is kept without checking that it is a duration, and missing products
  // become [].
  const Case cases[] = {
      {"minimal", R"({"abi":1,"revision":7,"journeys":[]})", minimal},
      {"keys in any order, unknown containers skipped",
       R"( {"journeys":[],"extra":{"a":[1,{"b":null}]},"revision":7,"more":[[]],"abi":1} )", minimal},
      {"usage null is none", R"({"abi":1,"revision":7,"journeys":[],"usage":null})", minimal},
      {"array form", "[1,7,[]]", minimal},
      {"negative revision", R"({"abi":4294967295,"revision":-9223372036854775808,"journeys":[]})",
       R"({"abi":4294967295,"revision":-9223372036854775808,"journeys":[]})"},
      {"secrets: a repeated name keeps the later value",
       R"({"abi":1,"revision":7,"journeys":[],"secrets":{"db":"one","api":"k","db":"two"}})",
       R"({"abi":1,"revision":7,"journeys":[],"secrets":{"api":"k","db":"two"}})"},
      {"usage with its defaults",
       R"({"abi":1,"revision":7,"journeys":[],"usage":{"object":"u","interval":"not a duration","port":9100,"unmapped":"drop"}})",
       R"({"abi":1,"revision":7,"journeys":[],"usage":{"object":"u","interval":"not a duration","port":9100,"unmapped":"drop","products":[]}})"},
      {"unmapped as a one-key table",
       R"({"abi":1,"revision":7,"journeys":[],"usage":{"object":"u","interval":"1m","port":1,"unmapped":{"bucket":null},"products":[["office",["winword*"]]],"web":{"domains":["*.x.org"],"idle_threshold":"2m"}}})",
       R"({"abi":1,"revision":7,"journeys":[],"usage":{"object":"u","interval":"1m","port":1,"unmapped":"bucket","products":[{"name":"office","match":["winword*"]}],"web":{"domains":["*.x.org"],"idle_threshold":"2m"}}})"},
      {"journeys kept in order", R"({"abi":1,"revision":7,"journeys":[)" + std::string(kJourney) + "," +
                                     R"(["b","1m","5s",null,{"app":"calc"},{},false,"s","h2"]]})",
       R"({"abi":1,"revision":7,"journeys":[)"
       R"({"name":"login","interval":"5m","timeout":"30s","evidence":true,"script":"run-a","script_hash":"h1"},)"
       R"({"name":"b","interval":"1m","timeout":"5s","desktop":{"app":"calc"},"evidence":false,"script":"s","script_hash":"h2"}]})"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.text), c.want) << c.name;
}

// One bad field refuses the whole configuration. The message names the problem and the line and
// column where reading stopped.
TEST(AgentConfig, RefusesWhatBreaksTheRecord) {
  struct Case {
    std::string name;
    std::string text, want;
  };
  // A duplicate key is refused even when both values are null, unlike a repeated secret name.
  // secrets and products may not be null, though usage may. abi must be an integer within u32 and
  // revision within i64. unmapped must be "drop" or "bucket" in exactly that case. The array form
  // needs at least three elements and at most five.
  const Case cases[] = {
      {"no journeys", R"({"abi":1,"revision":7})", "missing field `journeys` at line 1 column 22"},
      {"neither abi nor revision", R"({"journeys":[]})", "missing field `abi` at line 1 column 15"},
      {"abi twice", R"({"abi":1,"abi":1,"revision":7,"journeys":[]})", "duplicate field `abi` at line 1 column 15"},
      {"usage null then again", R"({"usage":null,"usage":null,"abi":1,"revision":7,"journeys":[]})",
       "duplicate field `usage` at line 1 column 22"},
      {"secrets null", R"({"abi":1,"revision":7,"journeys":[],"secrets":null})",
       "invalid type: null, expected a map at line 1 column 50"},
      {"negative abi", R"({"abi":-1,"revision":7,"journeys":[]})",
       "invalid value: integer `-1`, expected u32 at line 1 column 9"},
      {"abi too large", R"({"abi":4294967296,"revision":7,"journeys":[]})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 17"},
      {"abi as a float", R"({"abi":1.0,"revision":7,"journeys":[]})",
       "invalid type: floating point `1.0`, expected u32 at line 1 column 10"},
      {"revision beyond i64", R"({"abi":1,"revision":9223372036854775808,"journeys":[]})",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 39"},
      {"port too large", R"({"abi":1,"revision":7,"journeys":[],"usage":{"object":"u","interval":"1m","port":65536,"unmapped":"drop"}})",
       "invalid value: integer `65536`, expected u16 at line 1 column 86"},
      {"unmapped in another case", R"({"abi":1,"revision":7,"journeys":[],"usage":{"object":"u","interval":"1m","port":1,"unmapped":"Drop"}})",
       "unknown variant `Drop`, expected `drop` or `bucket` at line 1 column 100"},
      {"unmapped neither text nor table", R"({"abi":1,"revision":7,"journeys":[],"usage":{"object":"u","interval":"1m","port":1,"unmapped":1}})",
       "expected value at line 1 column 95"},
      {"products null", R"({"abi":1,"revision":7,"journeys":[],"usage":{"object":"u","interval":"1m","port":1,"unmapped":"drop","products":null}})",
       "invalid type: null, expected a sequence at line 1 column 116"},
      {"array form too short", "[1,7]", "invalid length 2, expected struct MarovindaleAgentConfig with 5 elements at line 1 column 5"},
      {"array form too long", "[1,7,[],null,{},1]", "trailing characters at line 1 column 17"},
      {"null body", "null", "invalid type: null, expected struct MarovindaleAgentConfig at line 1 column 4"},
      {"text after the value", R"({"abi":1,"revision":7,"journeys":[]}x)", "trailing characters at line 1 column 37"},
      {"a broken journey breaks the whole configuration",
       R"({"abi":1,"revision":7,"journeys":[{"name":"a","interval":"1m","timeout":"1s","script":"s"}]})",
       "missing field `script_hash` at line 1 column 90"},
      {"too deep", R"({"abi":1,"revision":7,"journeys":[],"x":)" + std::string(127, '[') + std::string(127, ']') + "}",
       "recursion limit exceeded at line 1 column 167"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.text), "error: " + c.want) << c.name;
  // 127 levels in all still read.
  const auto deep = R"({"abi":1,"revision":7,"journeys":[],"x":)" + std::string(126, '[') + std::string(126, ']') + "}";
  EXPECT_EQ(outcome(deep), R"({"abi":1,"revision":7,"journeys":[]})");
}

TEST(AppliedFile, KeepsNoSecretValuesAndReadsBack) {
  // The served text holds a top-level secret value, a journey that refers to that secret as
  // "db@v3", and a desktop journey with evidence false.
  auto served = decode_agent_config(
      R"({"abi":2,"revision":-3,"secrets":{"db":"hunter2"},"journeys":[)"
      R"({"name":"j","interval":"1m","timeout":"5s","browser":{"startUrl":"https://x","allowHosts":["x"]},)"
      R"("secrets":{"user":"db@v3"},"script":"s","script_hash":"h"},)"
      R"({"name":"k","interval":"1m","timeout":"5s","desktop":{"app":"calc"},"evidence":false,"script":"t","script_hash":"i"}]})");
  ASSERT_TRUE(served) << served.error().message;
  // Applied pairs the decoded configuration with the artifact it came from.
  Applied applied{.artifact = "art-1", .config = *served};
  const std::string want = R"({
  "artifact": "art-1",
  "config": {
    "abi": 2,
    "revision": -3,
    "journeys": [
      {
        "name": "j",
        "interval": "1m",
        "timeout": "5s",
        "browser": {
          "allowHosts": [
            "x"
          ],
          "startUrl": "https://x"
        },
        "secrets": {
          "user": "db@v3"
        },
        "evidence": true,
        "script": "s",
        "script_hash": "h"
      },
      {
        "name": "k",
        "interval": "1m",
        "timeout": "5s",
        "desktop": {
          "app": "calc"
        },
        "evidence": false,
        "script": "t",
        "script_hash": "i"
      }
    ]
  }
})";
  // serialize writes indented JSON and leaves out the top-level secret values. A journey's secret
  // references, which only name a secret, are kept.
  const auto text = applied.serialize();
  EXPECT_EQ(text, want);
  EXPECT_EQ(applied.config.secrets.size(), 1u);  // the applied value itself keeps them

  // Reading the file back gives the applied value with an empty secrets map.
  auto back = decode_applied_file(text);
  ASSERT_TRUE(back) << back.error().message;
  Applied expected = applied;
  expected.config.secrets.clear();
  EXPECT_EQ(*back, expected);

  // Unset fields take their defaults, so revision is written as 0, journeys as [] and products as
  // [].
  Applied with_usage{.artifact = "a",
                     .config = {.abi = 1,
                                .usage = UsageConfig{.object = "u", .interval = "1m", .port = 9100,
                                                     .unmapped = UsageUnmapped::bucket}}};
  EXPECT_EQ(with_usage.serialize(), R"({
  "artifact": "a",
  "config": {
    "abi": 1,
    "revision": 0,
    "journeys": [],
    "usage": {
      "object": "u",
      "interval": "1m",
      "port": 9100,
      "unmapped": "bucket",
      "products": []
    }
  }
})");
  // A usage section survives the round trip unchanged.
  EXPECT_EQ(decode_applied_file(with_usage.serialize()).value(), with_usage);
  // An applied file without its config is refused.
  EXPECT_EQ(decode_applied_file(R"({"artifact":"a"})").error().message, "missing field `config` at line 1 column 16");
}

TEST(SecretReferences, NameTheirSecretBeforeTheLastVersionMark) {
  struct Case {
    std::string_view reference, want;
  };
  const Case cases[] = {
      {"db_user", "db_user"}, {"db_user@v3", "db_user"}, {"a@vb@v2", "a@vb"}, {"@v12", ""}, {"", ""}, {"x@", "x@"},
  };
  // secret_base_name cuts a reference at its last "@v" mark. So "a@vb@v2" keeps "a@vb" and "@v12"
  // leaves the empty name, while "x@" has no such mark and is kept whole.
  for (const auto& c : cases) EXPECT_EQ(secret_base_name(c.reference), c.want) << c.reference;
}

TEST(SecretReferences, TellWhenAConfigurationLacksOne) {
  // Builds a journey named "j" whose secrets map local names to references.
  auto journey = [](std::map<std::string, std::string> secrets) {
    return MarovindaleAgentJourney{.name = "j", .secrets = std::move(secrets)};
  };
  struct Case {
    std::string name;
    MarovindaleAgentConfig config;
    bool want;
  };
  // A configuration lacks secrets when any one journey refers to a base name that is not a key of
  // its secrets map. Only the base name counts, so a key "db@v3" does not supply the reference
  // "db@v3". With no journeys, or no references, nothing is lacking.
  const Case cases[] = {
      {"no journeys", {}, false},
      {"no secrets named", {.journeys = {journey({})}}, false},
      {"versioned reference, empty map", {.journeys = {journey({{"u", "db@v3"}})}}, true},
      {"only the whole reference as key", {.journeys = {journey({{"u", "db@v3"}})}, .secrets = {{"db@v3", "x"}}}, true},
      {"base name delivered", {.journeys = {journey({{"u", "db@v3"}})}, .secrets = {{"db", "x"}}}, false},
      {"second journey lacks one",
       {.journeys = {journey({{"u", "db"}}), journey({{"k", "api"}})}, .secrets = {{"db", "x"}}}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(config_lacks_secrets(c.config), c.want) << c.name;
}

}  // namespace
}  // namespace mvd::listener
