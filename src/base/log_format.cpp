// The written line of a log event.

#include <fmt/format.h>

#include "base/log.h"
#include "base/time.h"

namespace mvd::base::log {

namespace {

constexpr std::string_view kDim = "\x1b[2m";
constexpr std::string_view kItalic = "\x1b[3m";
constexpr std::string_view kReset = "\x1b[0m";

// Each level has its own escape sequence; Trace and Off share the default one.
std::string_view level_colour(Level level) {
  switch (level) {
    case Level::Error: return "\x1b[31m";
    case Level::Warn: return "\x1b[33m";
    case Level::Info: return "\x1b[32m";
    case Level::Debug: return "\x1b[34m";
    default: return "\x1b[35m";
  }
}

}  // namespace

// The line is built whole in one string, so StreamSink can write it with a single call.
std::string format_line(const Event& event, bool colour) {
  std::string line;
  auto out = std::back_inserter(line);
  // RFC 3339 in UTC with microseconds: 2026-12-14T05:21:24.123456Z.
  const std::string time = format_rfc3339(std::chrono::time_point_cast<std::chrono::nanoseconds>(event.time), 6);
  if (colour) {
    // Time and target are dimmed and each coloured part ends with a reset, so no colour carries
    // into the next part; {:>5} pads "INFO" and "WARN" to the width of "ERROR".
    fmt::format_to(out, "{}{}{} {}{:>5}{} {}{}:{}", kDim, time, kReset, level_colour(event.level),
                   level_name(event.level), kReset, kDim, event.target, kReset);
  } else {
    fmt::format_to(out, "{} {:>5} {}:", time, level_name(event.level), event.target);
  }
  // An empty message adds nothing, so the fields follow the colon after a single space.
  if (!event.message.empty()) fmt::format_to(out, " {}", event.message);
  for (const auto& field : event.fields) {
    if (colour) {
      fmt::format_to(out, " {}{}{}{}={}{}", kItalic, field.name, kReset, kDim, kReset, field.value);
    } else {
      fmt::format_to(out, " {}={}", field.name, field.value);
    }
  }
  line += '\n';
  return line;
}

}  // namespace mvd::base::log
