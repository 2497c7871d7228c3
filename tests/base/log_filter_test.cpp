/*
 * Builds log filters from the MAROVINDALE_LOG variable or from the run's default directives, then
 * probes enabled() with levels and targets. A valid variable replaces the defaults, and one bad
 * directive voids the whole variable. A bad default directive is skipped with a warning instead.
 * It also checks how single directives parse and the messages for each fault.
 */
#include "base/log_filter.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace mvd::base::log {
namespace {

// One enabled() query and the answer the filter must give.
struct Probe {
  Level level;
  std::string_view target;
  bool passes;
};

struct FilterCase {
  std::string_view name;
  std::optional<std::string_view> env;  // MAROVINDALE_LOG; nullopt when unset
  std::string_view defaults;
  std::vector<Probe> probes;
  // Defaults to empty, meaning the build must report no warnings.
  std::vector<std::string> warnings = {};
};

constexpr std::string_view kService = "marovindale_agent::service";
constexpr std::string_view kPaired = "marovindale_agent::paired";
constexpr std::string_view kBrowser = "mvd_journey::browser";

// Targets match as plain string prefixes, so "mvd" covers "mvd_usage". The longest matching target
// decides, and of equal ones the later wins. A variable that is set but empty shows nothing,
// unlike an unset one. When no default directive survives, only errors pass. Levels are numbered 0
// (off) to 5 (trace).
const FilterCase kCases[] = {
    {"unset, run's default", std::nullopt, "info",
     {{Level::Error, kService, true}, {Level::Warn, kBrowser, true}, {Level::Info, kPaired, true},
      {Level::Debug, kService, false}}},
    {"unset, journey run's default", std::nullopt, "warn",
     {{Level::Warn, kBrowser, true}, {Level::Error, kService, true}, {Level::Info, kBrowser, false}}},
    {"a module at debug, the rest at warn", "marovindale_agent::service=debug,warn", "info",
     {{Level::Debug, kService, true}, {Level::Debug, "marovindale_agent::service::loop", true},
      {Level::Trace, kService, false}, {Level::Debug, kPaired, false}, {Level::Info, kPaired, false},
      {Level::Warn, kPaired, true}}},
    {"one bad directive voids the variable", "debug,marovindale_agent=verbose", "warn",
     {{Level::Warn, kService, true}, {Level::Info, kService, false}, {Level::Debug, kService, false}}},
    {"more than one equals sign voids the variable", "a=b=c", "info",
     {{Level::Info, kService, true}, {Level::Debug, "a", false}}},
    {"set but empty shows nothing", "", "info", {{Level::Error, kService, false}, {Level::Error, "", false}}},
    {"only empty entries show nothing", " , ,", "info", {{Level::Error, kService, false}}},
    {"not UTF-8 voids the variable", "\xFF", "warn",
     {{Level::Warn, kService, true}, {Level::Info, kService, false}}},
    {"level names in any case", "DeBuG", "warn", {{Level::Debug, kBrowser, true}, {Level::Trace, kBrowser, false}}},
    {"levels as numbers", "5", "warn", {{Level::Trace, kBrowser, true}}},
    {"number 0 is off", "0", "warn", {{Level::Error, kBrowser, false}}},
    {"off drops everything", "off", "info", {{Level::Error, kService, false}}},
    {"a target alone lets every level through", "mvd_journey", "info",
     {{Level::Trace, kBrowser, true}, {Level::Error, kService, false}}},
    {"targets match as plain prefixes", "mvd=info,mvd_journey=off", "warn",
     {{Level::Info, "mvd_usage::srum::read", true}, {Level::Error, kBrowser, false}, {Level::Debug, "mvd_usage", false}}},
    {"the longest target decides", "mvd_journey::browser=error,mvd_journey=trace,warn", "info",
     {{Level::Warn, kBrowser, false}, {Level::Error, kBrowser, true}, {Level::Debug, "mvd_journey::page", true},
      {Level::Info, kService, false}}},
    {"the later of two equal directives decides", "warn,debug", "info", {{Level::Debug, kService, true}}},
    {"spaces around directives", " mvd_journey = debug , error ", "info",
     {{Level::Debug, kBrowser, true}, {Level::Warn, kService, false}}},
    {"bad default directives are skipped with a warning", std::nullopt, "info,x=bogus,a[b]",
     {{Level::Info, kService, true}, {Level::Debug, kService, false}},
     {"ignoring `x=bogus`: invalid level `bogus`, expected off, error, warn, info, debug, trace or 0 to 5",
      "ignoring `a[b]`: invalid target `a[b]`: span and field filters are not supported"}},
    {"no default directive left means error", std::nullopt, "=info",
     {{Level::Error, kService, true}, {Level::Warn, kService, false}},
     {"ignoring `=info`: empty target"}},
    {"an empty default means error", std::nullopt, "", {{Level::Error, kService, true}, {Level::Warn, kService, false}}},
};

TEST(LogFilter, BuildsFromTheVariableOrTheDefault) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The variable is passed as an optional so that an unset variable and an empty one can behave
    // differently.
    const auto build = build_log_filter_from(c.env, c.defaults);
    EXPECT_EQ(build.warnings, c.warnings);
    for (const auto& p : c.probes) {
      EXPECT_EQ(build.filter.enabled(p.level, p.target), p.passes)
          << level_name(p.level) << " " << p.target;
    }
  }
}

struct DirectiveCase {
  std::string_view text;
  std::string_view want;  // "target=LEVEL" or the message
};

// A bare level parses with an empty target, and a bare target gets TRACE. Level names ignore case.
// A number above 5 is not a level, so "6" is taken as a target.
constexpr DirectiveCase kDirectives[] = {
    {"info", "=INFO"},
    {"WARN", "=WARN"},
    {"3", "=INFO"},
    {"6", "6=TRACE"},  // not a level, so a target
    {"marovindale_agent::service", "marovindale_agent::service=TRACE"},
    {"marovindale_agent::service=Debug", "marovindale_agent::service=DEBUG"},
    {"a=0", "a=OFF"},
    {"a=b=c", "more than one `=`"},
    {"a=", "invalid level ``, expected off, error, warn, info, debug, trace or 0 to 5"},
    {"a=verbose", "invalid level `verbose`, expected off, error, warn, info, debug, trace or 0 to 5"},
    {"=warn", "empty target"},
    {"a{x}", "invalid target `a{x}`: span and field filters are not supported"},
    {"a[span]=info", "invalid target `a[span]`: span and field filters are not supported"},
};

TEST(LogFilter, ParsesDirectives) {
  for (const auto& c : kDirectives) {
    const auto d = parse_directive(c.text);
    const std::string got = d ? d->target + "=" + std::string(level_name(d->level)) : d.error().message;
    EXPECT_EQ(got, c.want) << c.text;
  }
  // parse_filter puts the failing directive in front of the message. It skips empty entries
  // between commas, so "info,,a=debug" keeps 2 directives.
  EXPECT_EQ(parse_filter("info,a==b").error().message, "`a==b`: more than one `=`");
  EXPECT_EQ(parse_filter("info,,a=debug")->directives().size(), 2u);
  // max_level is the most verbose level any directive allows, and a filter with no directives is
  // Off.
  EXPECT_EQ(parse_filter("a=debug,warn")->max_level(), Level::Debug);
  EXPECT_EQ(Filter().max_level(), Level::Off);
}

}  // namespace
}  // namespace mvd::base::log
