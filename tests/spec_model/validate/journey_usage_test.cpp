/*
 * Table-driven tests of the Journey and Usage spec rules: each row patches a passing base spec
 * with a few fields and compares the full finding list. Findings are "code|message|path" strings,
 * and each row lists them in the exact order the validator is expected to emit them. A last test
 * covers malformed glob patterns, where only the fixed start and the element path of each finding
 * are pinned.
 */
#include <gtest/gtest.h>

#include "spec_model/validate/test_support.h"

namespace mvd::spec {
namespace {

using base::Json;
using testing::Findings;
using testing::patched;

// Base spec that yields no findings; every row patches it.
const Json kJourney{{"interval", "5m"},
                    {"timeout", "30s"},
                    {"script", "app.step('x');"},
                    {"browser", Json{{"startUrl", "https://shop.example"}}}};

TEST(ValidateJourney, Findings) {
  struct Case { Json patch; Findings want; };
  // Limits are inclusive: 60s and 262144 bytes (256 × 1024) pass, while 61s and 262145 fail; the
  // table also expects "60.5s" to pass.
  const Case cases[] = {
      {Json::object(), {}},
      {Json{{"timeout", "60s"}}, {}},
      {Json{{"timeout", "60.5s"}}, {}},
      {Json{{"timeout", "61s"}}, {"journey.timeout|timeout is at most 60s|spec.timeout"}},
      {Json{{"timeout", "soon"}}, {"spec.invalid_duration|invalid duration \"soon\"|spec.timeout"}},
      {Json{{"interval", ""}}, {"spec.invalid_duration|invalid duration \"\"|spec.interval"}},
      {Json{{"script", std::string(262144, 'x')}}, {}},
      {Json{{"script", std::string(262145, 'x')}},
       {"journey.script_size|script is larger than 256 KiB|spec.script"}},
      {Json{{"browser", nullptr}}, {"journey.target|a journey has either browser or desktop|spec"}},
      {Json{{"browser", Json{{"startUrl", "ftp://x"}}}, {"desktop", Json{{"app", ""}}}},
       {"journey.target|a journey has either browser or desktop|spec"}},
      {Json{{"browser", nullptr}, {"desktop", Json{{"app", "   "}}}},
       {"journey.app|desktop.app names the app to start|spec.desktop.app"}},
      {Json{{"browser", nullptr}, {"desktop", Json{{"app", "notepad"}}}}, {}},
      {Json{{"browser", Json{{"startUrl", "http://x"}}}}, {}},
      {Json{{"browser", Json{{"startUrl", "HTTPS://x"}}}},
       {"journey.start_url|startUrl must be an http(s) URL|spec.browser.startUrl"}},
      {Json{{"browser", Json{{"startUrl", "shop.example"}}}},
       {"journey.start_url|startUrl must be an http(s) URL|spec.browser.startUrl"}},
      {Json{{"secrets", Json{{"db-main", Json{{"secretRef", "db-main"}}},
                             {"DB", Json{{"secretRef", "DB_MAIN"}}}}}},
       {"journey.secret_name|secret name \"db-main\" must match [A-Za-z0-9_]+|spec.secrets.db-main",
        "journey.secret_name|secretRef \"db-main\" is not a Secret name|spec.secrets.db-main"}},
  };
  for (const auto& c : cases) {
    // Streaming the patch identifies the failing row.
    EXPECT_EQ(testing::findings("Journey", "checkout", patched(kJourney, c.patch)), c.want) << c.patch;
  }
}

// Base Usage spec that passes, with a 1h interval and port 9100.
const Json kUsage{{"interval", "1h"}, {"port", 9100}};

TEST(ValidateUsage, Findings) {
  // Builds a patch whose products array holds the given entries in order, so finding paths index
  // them from 0.
  const auto products = [](std::initializer_list<Json> list) {
    return Json{{"products", Json(list)}};
  };
  // A product with one valid "*.exe" match, so only its name varies between rows.
  const auto product = [](std::string_view name) {
    return Json{{"name", name}, {"match", Json::array({"*.exe"})}};
  };
  struct Case { Json patch; Findings want; };
  // The interval must be at least 1h (59m fails) and the port above 1023 (1024 passes), and
  // unmapped is case-sensitive. A duplicate name is reported at its later index (1), and "other"
  // is reserved. With two "Bad" names the table expects only the pattern finding for each, with no
  // duplicate finding. "*.Intranet", "intranet" and "INTRANET" all report as "intranet", so
  // indexes 1 and 2 each name the entry before them; the empty entry at index 3 gets the same
  // message as "*".
  const Case cases[] = {
      {Json::object(), {}},
      {Json{{"interval", "59m"}},
       {"usage.interval|interval is at least 1h: the source reports whole hours|spec.interval"}},
      {Json{{"interval", "x"}}, {"spec.invalid_duration|invalid duration \"x\"|spec.interval"}},
      {Json{{"port", 1023}}, {"usage.port|port is above 1023|spec.port"}},
      {Json{{"port", 1024}}, {}},
      {Json{{"apps", Json{{"unmapped", "Drop"}}}},
       {"usage.unmapped|unmapped is drop or bucket, not \"Drop\"|spec.apps.unmapped"}},
      {Json{{"apps", Json{{"unmapped", "bucket"}}}}, {}},
      {products({product("cpu"), product("cpu"), product("other")}),
       {"usage.product_name|product \"cpu\" is named twice|spec.products.1.name",
        "usage.product_name|\"other\" is the name unmatched apps are reported under|spec.products.2.name"}},
      {products({product("Bad"), product("Bad")}),
       {"usage.product_name|product name \"Bad\" must match [a-z0-9_-]+|spec.products.0.name",
        "usage.product_name|product name \"Bad\" must match [a-z0-9_-]+|spec.products.1.name"}},
      {products({Json{{"name", "a"}, {"match", Json::array()}}}),
       {"usage.product_match|a product needs at least one match pattern|spec.products.0.match"}},
      {Json{{"web", Json{{"domains", Json::array()}}}},
       {"usage.web_domains|web.domains lists the domains to count; without one, remove web|spec.web.domains"}},
      {Json{{"web", Json{{"domains", Json::array({"*.Intranet", "intranet", "INTRANET", "", "*"})}}}},
       {"usage.web_domains|\"intranet\" and \"*.Intranet\" would both be reported as \"intranet\"|spec.web.domains.1",
        "usage.web_domains|\"INTRANET\" and \"intranet\" would both be reported as \"intranet\"|spec.web.domains.2",
        "usage.web_domains|a domain allowlist cannot be \"*\"|spec.web.domains.3",
        "usage.web_domains|a domain allowlist cannot be \"*\"|spec.web.domains.4"}},
      {Json{{"web", Json{{"domains", Json::array()}, {"idleThreshold", "long"}}}},
       {"usage.web_domains|web.domains lists the domains to count; without one, remove web|spec.web.domains",
        "spec.invalid_duration|invalid idleThreshold \"long\"|spec.web.idleThreshold"}},
  };
  // The last row shows that an empty domain list does not stop the idleThreshold check; both are
  // reported, domains first.
  for (const auto& c : cases) {
    EXPECT_EQ(testing::findings("Usage", "usage", patched(kUsage, c.patch)), c.want) << c.patch;
  }
}

// A bad glob in a product match and one in a web domain are each reported once, with the error
// text between a fixed prefix and the element path.
TEST(ValidateUsage, BadGlobsReportTheGlobError) {
  const Json spec = patched(kUsage, Json{{"products", Json::array({Json{{"name", "a"},
                                                                        {"match", Json::array({"[a"})}}})},
                                         {"web", Json{{"domains", Json::array({"[a"})}}}});
  const auto got = testing::findings("Usage", "usage", spec);
  // ASSERT stops the test before got[0] and got[1] are indexed if the count differs.
  ASSERT_EQ(got.size(), 2u);
  // Only the prefix and path suffix are pinned; the error text in the middle is left open.
  EXPECT_TRUE(got[0].starts_with("usage.product_match|pattern \"[a\": ")) << got[0];
  EXPECT_TRUE(got[0].ends_with("|spec.products.0.match.0")) << got[0];
  // The domain finding follows the product finding, and its path ends at the domain's own index.
  EXPECT_TRUE(got[1].starts_with("usage.web_domains|domain \"[a\": ")) << got[1];
  EXPECT_TRUE(got[1].ends_with("|spec.web.domains.0")) << got[1];
}

}  // namespace
}  // namespace mvd::spec
