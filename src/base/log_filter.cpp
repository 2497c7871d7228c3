/*
 * Parses the comma-separated directive language of log filters and decides, per event, whether it
 * passes. for_each_entry splits on commas and trims each entry, and parse_directive turns one
 * entry into a target and a level. parse_filter fails on the first bad entry, while
 * build_log_filter_from falls back from the environment value to the default text, dropping bad
 * defaults with a warning. Filter caches the most verbose level so that enabled can reject most
 * events before it scans any directive.
 */
#include "base/log_filter.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "base/utf8.h"

namespace mvd::base::log {

namespace {

constexpr std::string_view kLevelNames[] = {"off", "error", "warn", "info", "debug", "trace"};

std::string_view trim_ascii(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  // Empty or all-white-space text gives an empty view, which for_each_entry then skips.
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

// Span and field filters are not part of our grammar; a directive that tries one is
// refused rather than read as a target that could never match.
Result<void> check_target(std::string_view target) {
  if (target.empty()) return fail("empty target");
  // Refuses forms such as `a[span]` or `a{f=1}`, and any space or tab inside a target.
  if (target.find_first_of("[]{} \t") != std::string_view::npos) {
    return fail(fmt::format("invalid target `{}`: span and field filters are not supported", target));
  }
  return ok();
}

template <class Fn>
void for_each_entry(std::string_view text, Fn fn) {
  while (true) {
    // For "a,,b" the entries are "a", "" (skipped) and "b"; a trailing comma yields one more empty
    // entry, also skipped.
    const auto comma = text.find(',');
    const auto entry = trim_ascii(text.substr(0, comma));
    if (!entry.empty()) fn(entry);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
}

}  // namespace

std::string_view level_name(Level level) {
  static constexpr std::string_view kUpper[] = {"OFF", "ERROR", "WARN", "INFO", "DEBUG", "TRACE"};
  return kUpper[static_cast<int>(level)];
}

Filter::Filter(std::vector<Directive> directives) : directives_(std::move(directives)) {
  // Off is 0, so a filter with no directives, or only off ones, keeps max_level_ at Off and
  // rejects everything at the first check in enabled.
  for (const auto& d : directives_) max_level_ = std::max(max_level_, d.level);
}

bool Filter::enabled(Level level, std::string_view target) const {
  if (level > max_level_) return false;
  const Directive* deciding = nullptr;
  for (const auto& d : directives_) {
    // Among directives of equal target length the later one decides.
    if (target.starts_with(d.target) && (!deciding || d.target.size() >= deciding->target.size())) deciding = &d;
  }
  // Off events never pass, and a directive at off drops its targets, since no level but Off is at
  // most Off.
  return deciding && level != Level::Off && level <= deciding->level;
}

std::optional<Level> parse_level(std::string_view text) {
  // A single digit gives the level directly: "4" is Debug, while "6" or "04" fall through to the
  // name check and fail.
  if (text.size() == 1 && text[0] >= '0' && text[0] <= '5') return static_cast<Level>(text[0] - '0');
  for (int i = 0; i < 6; ++i) {
    if (equals_ignoring_case(text, kLevelNames[i])) return static_cast<Level>(i);
  }
  return std::nullopt;
}

Result<Directive> parse_directive(std::string_view text) {
  text = trim_ascii(text);
  const auto equals = text.find('=');
  if (equals == std::string_view::npos) {
    // A bare level applies to every target; a bare target gets Trace, so everything from it
    // passes.
    if (auto level = parse_level(text)) return Directive{"", *level};
    MVD_TRY(check_target(text));
    return Directive{std::string(text), Level::Trace};
  }
  if (text.find('=', equals + 1) != std::string_view::npos) return fail("more than one `=`");
  const auto target = trim_ascii(text.substr(0, equals));
  const auto level_text = trim_ascii(text.substr(equals + 1));
  MVD_TRY(check_target(target));
  const auto level = parse_level(level_text);
  if (!level) {
    return fail(fmt::format("invalid level `{}`, expected off, error, warn, info, debug, trace or 0 to 5",
                            level_text));
  }
  return Directive{std::string(target), *level};
}

Result<Filter> parse_filter(std::string_view text) {
  std::vector<Directive> directives;
  std::optional<Error> error;
  for_each_entry(text, [&](std::string_view entry) {
    // After the first error the remaining entries are still visited but ignored, so the error
    // names the first bad entry.
    if (error) return;
    auto directive = parse_directive(entry);
    if (!directive) {
      error = Error{fmt::format("`{}`: {}", entry, directive.error().message)};
      return;
    }
    directives.push_back(std::move(*directive));
  });
  if (error) return *error;
  return Filter(std::move(directives));
}

FilterBuild build_log_filter_from(std::optional<std::string_view> env_value, std::string_view default_directives) {
  // Invalid UTF-8 or any bad directive makes the whole environment value ignored without a
  // warning; only the defaults produce warnings.
  if (env_value && is_valid_utf8(*env_value)) {
    if (auto filter = parse_filter(*env_value)) return {std::move(*filter), {}};
  }
  FilterBuild build;
  std::vector<Directive> directives;
  for_each_entry(default_directives, [&](std::string_view entry) {
    auto directive = parse_directive(entry);
    if (directive) {
      directives.push_back(std::move(*directive));
    } else {
      build.warnings.push_back(fmt::format("ignoring `{}`: {}", entry, directive.error().message));
    }
  });
  // When every default entry was bad, errors still get through instead of nothing.
  if (directives.empty()) directives.push_back(Directive{"", Level::Error});
  build.filter = Filter(std::move(directives));
  return build;
}

Filter build_log_filter(std::string_view default_directives) {
  const char* env = std::getenv("MAROVINDALE_LOG");
  auto build = build_log_filter_from(env ? std::optional<std::string_view>(env) : std::nullopt, default_directives);
  for (const auto& warning : build.warnings) std::fprintf(stderr, "%s\n", warning.c_str());
  return std::move(build.filter);
}

}  // namespace mvd::base::log
