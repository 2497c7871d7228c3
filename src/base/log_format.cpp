// The written line of a log event.

#include <fmt/format.h>

#include <ctime>

#include "base/log.h"

namespace mvd::base::log {

namespace {

constexpr std::string_view kDim = "\x1b[2m";
constexpr std::string_view kItalic = "\x1b[3m";
constexpr std::string_view kReset = "\x1b[0m";

std::string_view level_colour(Level level) {
  switch (level) {
    case Level::Error: return "\x1b[31m";
    case Level::Warn: return "\x1b[33m";
    case Level::Info: return "\x1b[32m";
    case Level::Debug: return "\x1b[34m";
    default: return "\x1b[35m";
  }
}

// RFC 3339 in UTC with microseconds: 2026-12-14T05:21:24.123456Z.
std::string utc_time(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const auto micros = duration_cast<microseconds>(time.time_since_epoch()).count();
  auto seconds = micros / 1'000'000;
  auto fraction = micros % 1'000'000;
  if (fraction < 0) {
    fraction += 1'000'000;
    seconds -= 1;
  }
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, tm.tm_min, tm.tm_sec, fraction);
}

}  // namespace

std::string format_line(const Event& event, bool colour) {
  std::string line;
  auto out = std::back_inserter(line);
  const std::string time = utc_time(event.time);
  if (colour) {
    fmt::format_to(out, "{}{}{} {}{:>5}{} {}{}:{}", kDim, time, kReset, level_colour(event.level),
                   level_name(event.level), kReset, kDim, event.target, kReset);
  } else {
    fmt::format_to(out, "{} {:>5} {}:", time, level_name(event.level), event.target);
  }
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
