// Rendering template alerts as PromQL rules, and the text helpers it uses.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "spec_model/templates/alert_promql.h"

namespace mvd::spec {
namespace {

// Builds a template with the given use_tag and one instance, "inputs.http", that has no for_each.
Template telegraf_template(std::optional<std::string> use_tag) {
  Template tmpl;
  tmpl.use_tag = std::move(use_tag);
  tmpl.instances["inputs.http"] = TemplateInstance{};
  return tmpl;
}

// The window defaults to "5m", and the for duration is always "1m".
Alert expr_alert(std::string expr, std::string window = "5m") {
  Alert alert;
  alert.expr = std::move(expr);
  alert.window = std::move(window);
  alert.for_duration = "1m";
  return alert;
}

TEST(RenderAlertPromql, RendersTheExpressionFormInThreeLines) {
  auto tmpl = telegraf_template("service");
  TemplateInstance tagged;
  tagged.for_each = ForEach{"urls", "url"};
  tmpl.instances["inputs.http_response"] = tagged;
  // $window becomes 10m, and $param.maxLatency becomes a max-by join against
  // marovindale_use_max_latency. The join labels are host, then the use_tag service, then the
  // for_each tag url; the third line multiplies by the marovindale_use_applied vector.
  const auto alert = expr_alert("avg_over_time(probe_seconds[$window]) > $param.maxLatency", "10m");
  const auto rendered = render_alert_promql("t", "v", tmpl, alert);
  EXPECT_EQ(rendered,
            "(avg_over_time(probe_seconds[10m]) > on (host, service, url) group_left () max by (host, service, url) "
            "(max_over_time(marovindale_use_max_latency{template=\"t\",template_version=\"v\"}[10m])))\n"
            "* on (host, service, url) group_left ()\n"
            "max by (host, service, url) (max_over_time(marovindale_use_applied{template=\"t\",template_version=\"v\"}"
            "[10m]))");
  // check_promql returning nullopt confirms the rendered three-line text parses as one PromQL
  // expression.
  EXPECT_EQ(check_promql(rendered), std::nullopt);
}

TEST(RenderAlertPromql, RendersTheAbsentFormInTwoLinesWithoutReplacing) {
  const auto tmpl = telegraf_template(std::nullopt);
  Alert alert = expr_alert("");
  // With no expr set, the absent text is rendered instead.
  alert.expr.reset();
  // In this form neither $window nor $param.a is replaced; the window only appears as the [5m]
  // appended after the whole absent text.
  alert.absent = "up{x=\"$window\"} + $param.a";
  EXPECT_EQ(render_alert_promql("t", "v", tmpl, alert),
            "max by (host) (max_over_time(marovindale_use_applied{template=\"t\",template_version=\"v\"}[5m]))\n"
            "unless on (host) max_over_time(up{x=\"$window\"} + $param.a[5m])");
}

TEST(RenderAlertPromql, JoinLabels) {
  struct Case {
    std::optional<std::string> use_tag;
    std::vector<std::pair<std::string, std::optional<ForEach>>> instances;
    std::string want;
  };
  // Join labels always start with host, then the use_tag if any, then at most one for_each tag.
  const std::vector<Case> cases = {
      {std::nullopt, {}, "host"},
      {"svc", {}, "host, svc"},
      // Never deduplicated.
      {"svc", {{"inputs.a", ForEach{"p", "svc"}}}, "host, svc, svc"},
      // Only the first tagged forEach in key order counts; untagged ones are skipped.
      {"svc", {{"inputs.a", ForEach{"p", std::nullopt}}, {"inputs.b", ForEach{"p", "x"}}, {"inputs.c", ForEach{"p", "y"}}},
       "host, svc, x"},
  };
  for (const auto& c : cases) {
    auto tmpl = telegraf_template(c.use_tag);
    for (const auto& [key, for_each] : c.instances) tmpl.instances[key] = TemplateInstance{{}, for_each};
    const auto rendered = render_alert_promql("t", "v", tmpl, expr_alert("up"));
    // The first line is always the expression wrapped in parentheses, whatever the join labels
    // are.
    EXPECT_EQ(rendered.substr(0, rendered.find('\n')), "(up)") << c.want;
    EXPECT_NE(rendered.find("* on (" + c.want + ") group_left ()\nmax by (" + c.want + ") "), std::string::npos)
        << rendered;
  }
}

TEST(RenderAlertPromql, ReplacesEachReferenceByItsOwnVector) {
  const auto tmpl = telegraf_template("svc");
  // Checks that $param.x is never matched as a prefix of $param.xy, in either order, and that a
  // repeated reference is replaced at each occurrence.
  for (const auto* expr : {"a > $param.x and b > $param.xy", "a > $param.xy and b > $param.x", "a > $param.x + $param.x"}) {
    const auto rendered = render_alert_promql("t", "v", tmpl, expr_alert(expr));
    EXPECT_EQ(rendered.find("$param"), std::string::npos) << rendered;
    const std::string expr_text(expr);
    std::size_t xs = 0, xys = 0;
    for (auto p = rendered.find("marovindale_use_x{"); p != std::string::npos; p = rendered.find("marovindale_use_x{", p + 1)) ++xs;
    for (auto p = rendered.find("marovindale_use_xy{"); p != std::string::npos; p = rendered.find("marovindale_use_xy{", p + 1)) ++xys;
    // Only the third expression lacks $param.xy; there x must appear twice and xy not at all.
    const bool twice_x = expr_text.find("$param.xy") == std::string::npos;
    EXPECT_EQ(xs, twice_x ? 2u : 1u) << rendered;
    EXPECT_EQ(xys, twice_x ? 0u : 1u) << rendered;
  }
}

TEST(RenderAlertPromql, ReplacesWindowEverywhereAndTrimsTheExpression) {
  const auto tmpl = telegraf_template("svc");
  // $window is replaced even when letters follow it, so "$windowSize" becomes "7mSize".
  // Surrounding whitespace is trimmed while the inner newline is kept.
  const auto rendered = render_alert_promql("t", "v", tmpl, expr_alert(" \n rate(x[$window])\n > $windowSize \n", "7m"));
  EXPECT_EQ(rendered.substr(0, rendered.find("\n*")), "(rate(x[7m])\n > 7mSize)");
}

TEST(RenderAlertPromql, EscapesTheTemplateNameAndVersion) {
  const auto tmpl = telegraf_template("svc");
  // The name and version land in label values, so the quote, backslash and newline must be escaped
  // for the output to parse.
  const auto rendered = render_alert_promql("a\"b", "1\\2\n", tmpl, expr_alert("up"));
  EXPECT_NE(rendered.find(R"({template="a\"b",template_version="1\\2\n"})"), std::string::npos) << rendered;
  EXPECT_EQ(check_promql(rendered), std::nullopt);
}

TEST(CollectParamRefs, FindsEveryReferenceInOrder) {
  struct Case {
    std::string_view text;
    std::vector<std::string> want;
  };
  // The name is the identifier run right after "$param.". An empty name is still recorded when
  // none follows, and "$parameter.x" is not a reference because "$param." must match exactly.
  const std::vector<Case> cases = {
      {"", {}},
      {"a > b", {}},
      {"$param.x > $param.y", {"x", "y"}},
      {"$param.x + $param.x", {"x", "x"}},
      {"$param. x", {""}},
      {"$param.", {""}},
      {"$param.$param.x", {"", "x"}},
      {"$param.maxLatency2.rate", {"maxLatency2"}},
      {"$param.x-y", {"x"}},
      {"$param.é", {""}},
      {"$parameter.x", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(collect_param_refs(c.text), c.want) << c.text;
}

TEST(TakeIdentifier, StopsAtTheFirstOtherCharacter) {
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"", ""}, {"maxLatency2.rate", "maxLatency2"}, {"x-y", "x"}, {"_a_1 b", "_a_1"}, {"é", ""}, {".x", ""}};
  for (const auto& [text, want] : cases) EXPECT_EQ(take_identifier(text), want) << text;
}

TEST(QuoteLabelValue, EscapesWhatWouldEndOrBreakTheString) {
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"a\"b", R"("a\"b")"},
      {"a\\b", R"("a\\b")"},
      {"a\nb\r\tc", R"("a\nb\r\tc")"},
      {std::string_view("\x01\x7f", 2), R"("\x01\x7f")"},
      {"é", "\"é\""},
      // A value that tries to close the selector stays one label value.
      {"x\"} or vector(1) or {a=\"", R"("x\"} or vector(1) or {a=\"")"},
  };
  for (const auto& [text, want] : cases) {
    EXPECT_EQ(quote_label_value(text), want);
    // The quoted value is a string literal that PromQL reads back as one expression.
    EXPECT_EQ(check_promql(quote_label_value(text)), std::nullopt) << text;
  }
}

TEST(CheckPromql, GivesTheParserMessageOrNothing) {
  EXPECT_EQ(check_promql("rate(x[5m]) > 1"), std::nullopt);
  // The message is the parser's own, starting with line:column and without the "error: " prefix.
  EXPECT_EQ(check_promql("rate(x[5m]) >"), "1:14: unexpected end of input");
  EXPECT_EQ(check_promql("x[5x]"), "1:3: bad duration syntax \"5x\"");
}

}  // namespace
}  // namespace mvd::spec
