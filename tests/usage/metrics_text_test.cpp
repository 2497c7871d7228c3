#include "usage/metrics_text.h"

#include <gtest/gtest.h>

namespace mvd::usage {
namespace {

constexpr std::string_view kHeaders[] = {
    "# HELP marovindale_app_active_seconds_total Seconds a product was in the foreground with user input.\n"
    "# TYPE marovindale_app_active_seconds_total counter\n",
    "# HELP marovindale_app_foreground_seconds_total Seconds a product was in the foreground.\n"
    "# TYPE marovindale_app_foreground_seconds_total counter\n",
    "# HELP marovindale_app_installed 1 for a product installed on this host.\n"
    "# TYPE marovindale_app_installed gauge\n",
    "# HELP marovindale_web_active_seconds_total Seconds an allowlisted domain was in the active tab.\n"
    "# TYPE marovindale_web_active_seconds_total counter\n",
    "# HELP marovindale_usage_up 1 when a collector last ran without error.\n"
    "# TYPE marovindale_usage_up gauge\n",
    "# HELP marovindale_usage_collection_timestamp_seconds When a collector last succeeded.\n"
    "# TYPE marovindale_usage_collection_timestamp_seconds gauge\n",
};

TEST(MetricsText, RendersTheExampleExactly) {
  State totals;
  totals.apps["other"] = {120, 300.5};
  const auto text = render_metrics(totals, {}, {{"srum", true, 1733990400}});
  EXPECT_EQ(text, std::string(kHeaders[0]) + "marovindale_app_active_seconds_total{product=\"other\"} 120\n" +
                      std::string(kHeaders[1]) + "marovindale_app_foreground_seconds_total{product=\"other\"} 300.5\n" +
                      std::string(kHeaders[2]) + std::string(kHeaders[3]) + std::string(kHeaders[4]) +
                      "marovindale_usage_up{source=\"srum\"} 1\n" + std::string(kHeaders[5]) +
                      "marovindale_usage_collection_timestamp_seconds{source=\"srum\"} 1733990400\n");
}

TEST(MetricsText, EmptyTotalsGiveTheHeadersAndOneUpSample) {
  std::string want;
  for (int i = 0; i < 5; ++i) want += kHeaders[i];
  want += "marovindale_usage_up{source=\"srum\"} 0\n";
  want += kHeaders[5];
  EXPECT_EQ(render_metrics(State{}, {}, {{"srum", false, std::nullopt}}), want);
}

TEST(MetricsText, EscapesLabelsAndWritesNumbersPlainly) {
  EXPECT_EQ(escape_label_value("a\"b\\c\nd\re\tf\u00e9"), "a\\\"b\\\\c\\nd\re\tf\u00e9");
  State totals;
  totals.apps["B"] = {7200, 0.1 + 0.2};
  totals.apps["a"] = {1e21, -3};
  totals.web["x.org"] = 57;
  const auto text = render_metrics(totals, {{"b", "2"}, {"a", ""}, {"b", "2"}}, {{"srum", true, -5}});
  for (std::string_view line : {
           "marovindale_app_active_seconds_total{product=\"B\"} 7200\n"
           "marovindale_app_active_seconds_total{product=\"a\"} 1000000000000000000000\n",
           "marovindale_app_foreground_seconds_total{product=\"B\"} 0.30000000000000004\n"
           "marovindale_app_foreground_seconds_total{product=\"a\"} -3\n",
           "marovindale_app_installed{product=\"b\",version=\"2\"} 1\n"
           "marovindale_app_installed{product=\"a\",version=\"\"} 1\n"
           "marovindale_app_installed{product=\"b\",version=\"2\"} 1\n",
           "marovindale_web_active_seconds_total{domain=\"x.org\"} 57\n",
           "marovindale_usage_collection_timestamp_seconds{source=\"srum\"} -5\n",
       }) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace mvd::usage
