// RFC 3339 times: a time that is read is written in a form that reads back as the same
// instant, and with any count of fraction digits in a form that reads back at all;
// nothing outside the held range wraps round.

#include "base/time.h"
#include "property.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mvd;
  const auto text = fuzz::as_text(data, size);
  auto time = base::parse_rfc3339(text);
  if (!time) return 0;
  const auto written = base::format_rfc3339(*time);
  fuzz::require(written.substr(0, 19) == text.substr(0, 19), "the date and time of day are kept",
                std::string(text) + "\n" + written);
  auto again = base::parse_rfc3339(written);
  fuzz::require(again.has_value() && *again == *time, "a written time reads back as the same instant", written);
  for (const int digits : {0, 3, 6, 9}) {
    const auto cut = base::format_rfc3339(*time, digits);
    fuzz::require(base::parse_rfc3339(cut).has_value(), "a time written with any digit count reads back", cut);
  }
  return 0;
}
