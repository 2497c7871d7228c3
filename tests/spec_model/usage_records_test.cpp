/*
 * Usage::from_value reads a parsed JSON value and reports a fault as one message prefixed with its
 * path. serialize writes the record back, and the tests compare that output written as JSON text.
 * The output has sorted keys and always holds apps. It leaves out empty products and absent web.
 * Records may also come as arrays read positionally in field order.
 */
#include "spec_model/usage.h"

#include <string>

#include <gtest/gtest.h>

#include "base/json_reader.h"
#include "base/json_writer.h"

namespace mvd::spec {
namespace {

std::string usage_outcome(std::string_view spec_json) {
  auto value = base::parse_json_text(spec_json);
  // The prefix separates a malformed test literal from a refusal by Usage.
  if (!value) return "bad test input: " + value.error().message;
  auto usage = Usage::from_value(*value);
  if (!usage) return usage.error().message;
  return base::write_json_text(usage->serialize());
}

struct Case {
  std::string_view input;
  std::string_view want;
};

// The three fields every case needs, spliced into the literals by string concatenation.
#define BASE R"("selector":{},"interval":"1h","port":9100)"

TEST(UsageRecords, ReadAndWriteBack) {
  // Missing apps is written as {}, and empty products is dropped. Products keep their order, with
  // fields sorted. 65535 is accepted for port. [{},"1h",80] reads as selector, interval, port. An
  // empty apps array falls back to defaults, and [["a.com"]] fills web's domains.
  const Case cases[] = {
      {"{" BASE "}", R"({"apps":{},"interval":"1h","port":9100,"selector":{}})"},
      {"{" BASE R"(,"apps":{}})", R"({"apps":{},"interval":"1h","port":9100,"selector":{}})"},
      {"{" BASE R"(,"apps":{"unmapped":"bucket"}})",
       R"({"apps":{"unmapped":"bucket"},"interval":"1h","port":9100,"selector":{}})"},
      {"{" BASE R"(,"products":[]})", R"({"apps":{},"interval":"1h","port":9100,"selector":{}})"},
      {"{" BASE R"(,"products":[{"name":"b","match":["x*"]},{"name":"a","match":[]}]})",
       R"({"apps":{},"interval":"1h","port":9100,"products":[{"match":["x*"],"name":"b"},{"match":[],"name":"a"}],"selector":{}})"},
      {"{" BASE R"(,"web":{"domains":["a.com"]}})",
       R"({"apps":{},"interval":"1h","port":9100,"selector":{},"web":{"domains":["a.com"]}})"},
      {"{" BASE R"(,"web":{"domains":[],"idleThreshold":"5m"}})",
       R"({"apps":{},"interval":"1h","port":9100,"selector":{},"web":{"domains":[],"idleThreshold":"5m"}})"},
      {R"({"selector":{},"interval":"1h","port":65535})",
       R"({"apps":{},"interval":"1h","port":65535,"selector":{}})"},
      {R"([{},"1h",80])", R"({"apps":{},"interval":"1h","port":80,"selector":{}})"},
      {"{" BASE R"(,"apps":[],"web":[["a.com"]]})",
       R"({"apps":{},"interval":"1h","port":9100,"selector":{},"web":{"domains":["a.com"]}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(usage_outcome(c.input), c.want) << c.input;
}

TEST(UsageRecords, ReportFaultsWithTheirPaths) {
  // Paths join names with dots and indexes in brackets, e.g. products[0].match[0]. port refuses
  // 65536, -1, floats and strings. Array forms report their length: two elements are too few for
  // Usage here while three were accepted above, and an empty web array is refused while one
  // element was read.
  const Case cases[] = {
      {R"({"interval":"1h","port":1})", "missing field `selector`"},
      {R"({"selector":{},"port":1})", "missing field `interval`"},
      {R"({"selector":{},"interval":"1h"})", "missing field `port`"},
      {R"({"ports":1})",
       "ports: unknown field `ports`, expected one of `selector`, `interval`, `port`, `products`, "
       "`apps`, `web`"},
      {R"({"selector":{},"interval":"1h","port":65536})",
       "port: invalid value: integer `65536`, expected u16"},
      {R"({"selector":{},"interval":"1h","port":70000})",
       "port: invalid value: integer `70000`, expected u16"},
      {R"({"selector":{},"interval":"1h","port":-1})",
       "port: invalid value: integer `-1`, expected u16"},
      {R"({"selector":{},"interval":"1h","port":9100.0})",
       "port: invalid type: floating point `9100.0`, expected u16"},
      {R"({"selector":{},"interval":"1h","port":"9100"})",
       R"(port: invalid type: string "9100", expected u16)"},
      {"{" BASE R"(,"products":[{"name":"a","match":[]},{"name":"b"}]})",
       "products[1]: missing field `match`"},
      {"{" BASE R"(,"products":[{}]})", "products[0]: missing field `name`"},
      {"{" BASE R"(,"products":[{"name":"a","match":[7]}]})",
       "products[0].match[0]: invalid type: integer `7`, expected a string"},
      {"{" BASE R"(,"products":[{"name":"a","match":[],"x":1}]})",
       "products[0].x: unknown field `x`, expected `name` or `match`"},
      {"{" BASE R"(,"products":[["a"]]})",
       "products[0]: invalid length 1, expected struct Product with 2 elements"},
      {"{" BASE R"(,"products":{}})", "products: invalid type: map, expected a sequence"},
      {"{" BASE R"(,"apps":{"mapped":"drop"}})",
       "apps.mapped: unknown field `mapped`, expected `unmapped`"},
      {"{" BASE R"(,"apps":"drop"})", R"(apps: invalid type: string "drop", expected struct UsageApps)"},
      {"{" BASE R"(,"web":{"idleThreshold":"5m"}})", "web: missing field `domains`"},
      {"{" BASE R"(,"web":{"domains":["a"],"idle":"5m"}})",
       "web.idle: unknown field `idle`, expected `domains` or `idleThreshold`"},
      {"{" BASE R"(,"web":["a.com"]})",
       R"(web[0]: invalid type: string "a.com", expected a sequence)"},
      {"{" BASE R"(,"web":[]})", "web: invalid length 0, expected struct UsageWeb with 2 elements"},
      {R"([{},"1h"])", "invalid length 2, expected struct Usage with 6 elements"},
      {R"({"selector":{"matchLabels":[]},"interval":"1h","port":1})",
       "selector: matchLabels must be a table"},
  };
  for (const auto& c : cases) EXPECT_EQ(usage_outcome(c.input), c.want) << c.input;
}

TEST(UsageRecords, RoundTrip) {
  // A record with every field set must read back equal after serialize.
  auto value = base::parse_json_text(
      "{" BASE R"(,"products":[{"name":"p","match":["a","b"]}],"apps":{"unmapped":"drop"},"web":{"domains":["x"],"idleThreshold":"1m"}})");
  ASSERT_TRUE(value);
  auto usage = Usage::from_value(*value);
  ASSERT_TRUE(usage);
  EXPECT_EQ(usage->apps.unmapped, "drop");
  auto again = Usage::from_value(usage->serialize());
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *usage);
}

}  // namespace
}  // namespace mvd::spec
