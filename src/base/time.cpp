#include "base/time.h"

#include <fmt/format.h>

#include <limits>

namespace mvd::base {
namespace {

int fewest_digits(long long nanos) {
  if (nanos == 0) return 0;
  if (nanos % 1'000'000 == 0) return 3;
  if (nanos % 1'000 == 0) return 6;
  return 9;
}

// Splits a time into whole seconds and nanoseconds in the second, both by floor, in plain
// integers: chrono's floor would convert a whole day back into nanoseconds, which
// overflows for the earliest day a time can fall on.
struct SecondsAndNanos {
  std::int64_t seconds;
  std::int64_t nanos;
};
SecondsAndNanos split(UtcTime time) {
  const std::int64_t count = time.time_since_epoch().count();
  std::int64_t seconds = count / 1'000'000'000;
  std::int64_t nanos = count % 1'000'000'000;
  if (nanos < 0) {
    --seconds;
    nanos += 1'000'000'000;
  }
  return {seconds, nanos};
}

}  // namespace

std::string format_rfc3339(UtcTime time, int fraction_digits) {
  using namespace std::chrono;
  const int digits = fraction_digits <= 0 ? 0 : fraction_digits <= 3 ? 3 : fraction_digits <= 6 ? 6 : 9;
  std::int64_t unit = 1;
  for (int i = digits; i < 9; ++i) unit *= 10;
  // Dropping digits moves a time earlier, and for the earliest times that can be held it
  // moves them outside the range, so the text would no longer read back; those are cut
  // upward instead, which keeps every written time readable.
  std::int64_t count = time.time_since_epoch().count();
  std::int64_t below = count % unit;
  if (below < 0) below += unit;
  if (count < std::numeric_limits<std::int64_t>::min() + below) count += unit - below;
  else count -= below;
  const auto [total_seconds, nanos] = split(UtcTime(nanoseconds(count)));
  std::int64_t day_count = total_seconds / 86400;
  std::int64_t s = total_seconds % 86400;
  if (s < 0) {
    --day_count;
    s += 86400;
  }
  const year_month_day date{sys_days(days(day_count))};

  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(date.year()),
                                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                                s / 3600, (s / 60) % 60, s % 60);
  if (digits > 0) out += fmt::format(".{:0{}}", nanos / unit, digits);
  out.push_back('Z');
  return out;
}

Result<UtcTime> parse_rfc3339(std::string_view text) {
  using namespace std::chrono;
  const Error not_rfc3339{std::string(kNotRfc3339)};
  auto number = [&](std::size_t at, std::size_t width, int& out) {
    if (at + width > text.size()) return false;
    out = 0;
    for (std::size_t i = at; i < at + width; ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
      out = out * 10 + (text[i] - '0');
    }
    return true;
  };
  int y, mo, d, h, mi, s;
  if (!number(0, 4, y) || text.size() < 20 || text[4] != '-' || !number(5, 2, mo) || text[7] != '-' ||
      !number(8, 2, d) || text[10] != 'T' || !number(11, 2, h) || text[13] != ':' || !number(14, 2, mi) ||
      text[16] != ':' || !number(17, 2, s))
    return not_rfc3339;
  std::size_t at = 19;
  std::int64_t nanos = 0;
  if (text[at] == '.') {
    std::size_t digits = 0;
    for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++digits) {
      if (digits == 9) return not_rfc3339;
      nanos = nanos * 10 + (text[at] - '0');
    }
    if (digits == 0) return not_rfc3339;
    for (; digits < 9; ++digits) nanos *= 10;
  }
  if (at + 1 != text.size() || text[at] != 'Z') return not_rfc3339;
  const year_month_day date{year(y), month(static_cast<unsigned>(mo)), day(static_cast<unsigned>(d))};
  if (!date.ok() || h > 23 || mi > 59 || s > 59) return not_rfc3339;
  // Years 0000 to 9999 fit easily in seconds; only the step to nanoseconds can leave the
  // 64-bit range, and the earliest second that can be held is itself outside it, so the
  // sum is taken wider and checked as a whole.
  const std::int64_t seconds =
      std::int64_t{sys_days(date).time_since_epoch().count()} * 86400 + h * 3600 + mi * 60 + s;
  const __int128 count = static_cast<__int128>(seconds) * 1'000'000'000 + nanos;
  if (count < std::numeric_limits<std::int64_t>::min() || count > std::numeric_limits<std::int64_t>::max())
    return Error{std::string(kOutsideUtcTimeRange)};
  return UtcTime(nanoseconds(static_cast<std::int64_t>(count)));
}

std::string format_rfc3339(UtcTime time) { return format_rfc3339(time, fewest_digits(split(time).nanos)); }

}  // namespace mvd::base

namespace mvd::base {

MonoTime saturating_add(MonoTime start, std::chrono::nanoseconds span) {
  using Rep = MonoTime::duration::rep;
  const Rep base = start.time_since_epoch().count();
  const Rep add = std::chrono::duration_cast<MonoTime::duration>(span).count();
  Rep sum;
  if (__builtin_add_overflow(base, add, &sum)) return add > 0 ? MonoTime::max() : MonoTime::min();
  return MonoTime(MonoTime::duration(sum));
}

std::uint64_t whole_millis(std::chrono::nanoseconds span) {
  if (span.count() <= 0) return 0;
  return static_cast<std::uint64_t>(span.count() / 1'000'000);
}

}  // namespace mvd::base
