// Duration texts: a duration that is read stays within its bounds.

#include "core/duration.h"
#include "property.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mvd;
  auto duration = core::parse_duration(fuzz::as_text(data, size));
  if (!duration) {
    fuzz::require(!duration.error().message.empty(), "an error has a message");
    return 0;
  }
  // The parts are normalised: a nanosecond part of one second or more would be an uncarried
  // second.
  fuzz::require(duration->nanos < 1'000'000'000, "nanoseconds stay below a second");
  // kMaxDurationSeconds is an inclusive ceiling: it is allowed only with zero nanoseconds, so one
  // nanosecond more is out of range.
  fuzz::require(duration->seconds < core::kMaxDurationSeconds ||
                    (duration->seconds == core::kMaxDurationSeconds && duration->nanos == 0),
                "a duration is at most 100 years");
  return 0;
}
