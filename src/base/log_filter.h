#pragma once
// The log filter: comma-separated directives, each a level ("warn"), a target
// ("marovindale_agent::service") or both ("marovindale_agent::service=debug"). The
// directive with the longest target that the event's target begins with decides; an
// event that no directive matches is dropped.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace mvd::base::log {

enum class Level : int { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// "ERROR", "WARN", "INFO", "DEBUG", "TRACE" ("OFF" for Off).
std::string_view level_name(Level level);

struct Directive {
  std::string target;  // empty: every target
  Level level = Level::Trace;
  friend bool operator==(const Directive&, const Directive&) = default;
};

class Filter {
 public:
  Filter() = default;  // no directives: every event is dropped
  explicit Filter(std::vector<Directive> directives);

  bool enabled(Level level, std::string_view target) const;
  // The most verbose level any directive lets through.
  Level max_level() const { return max_level_; }
  const std::vector<Directive>& directives() const { return directives_; }

 private:
  std::vector<Directive> directives_;
  Level max_level_ = Level::Off;
};

// A level name in any letter case (off, error, warn, info, debug, trace) or 0 to 5.
std::optional<Level> parse_level(std::string_view text);

// One directive, or why it is not one.
Result<Directive> parse_directive(std::string_view text);

// Every directive of the text (empty entries between commas are skipped), or the first
// that does not parse.
Result<Filter> parse_filter(std::string_view text);

struct FilterBuild {
  Filter filter;
  // "ignoring `{directive}`: {reason}" for each bad directive of the default text.
  std::vector<std::string> warnings;
};

// The filter from the value of MAROVINDALE_LOG (nullopt when unset) when it is valid
// UTF-8 and every directive in it parses; else from the default directives, skipping bad
// ones with a warning, and "error" when none remains.
FilterBuild build_log_filter_from(std::optional<std::string_view> env_value, std::string_view default_directives);

// build_log_filter_from with the environment's MAROVINDALE_LOG; the warnings go to
// standard error.
Filter build_log_filter(std::string_view default_directives);

}  // namespace mvd::base::log
