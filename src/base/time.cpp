#include "base/time.h"

#include <fmt/format.h>

namespace mvd::base {
namespace {

int fewest_digits(long long nanos) {
  if (nanos == 0) return 0;
  if (nanos % 1'000'000 == 0) return 3;
  if (nanos % 1'000 == 0) return 6;
  return 9;
}

}  // namespace

std::string format_rfc3339(UtcTime time, int fraction_digits) {
  using namespace std::chrono;
  const auto day_start = floor<days>(time);
  const year_month_day date{day_start};
  const auto in_day = time - day_start;  // never negative: floor keeps times before 1970 right
  const auto secs = duration_cast<seconds>(in_day);
  const long long nanos = (in_day - secs).count();
  const long long s = secs.count();

  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(date.year()),
                                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                                s / 3600, (s / 60) % 60, s % 60);
  int digits = fraction_digits <= 0 ? 0 : fraction_digits <= 3 ? 3 : fraction_digits <= 6 ? 6 : 9;
  if (digits > 0) {
    long long shown = nanos;
    for (int i = digits; i < 9; ++i) shown /= 10;
    out += fmt::format(".{:0{}}", shown, digits);
  }
  out.push_back('Z');
  return out;
}

std::string format_rfc3339(UtcTime time) {
  using namespace std::chrono;
  const auto nanos = (time - floor<seconds>(time)).count();
  return format_rfc3339(time, fewest_digits(nanos));
}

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
