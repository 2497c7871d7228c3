// Label selectors read from their JSON value form: a selector written back reads back
// equal.

#include "base/json_reader.h"
#include "core/label_selector.h"
#include "property.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mvd;
  auto value = base::parse_json_text(fuzz::as_text(data, size));
  if (!value) return 0;
  auto selector = core::LabelSelector::from_value(*value);
  if (!selector) {
    fuzz::require(!selector.error().message.empty(), "an error has a message");
    return 0;
  }
  const auto written = selector->to_value();
  auto again = core::LabelSelector::from_value(written);
  fuzz::require(again.has_value(), "a written selector reads back", written.dump());
  fuzz::require(*again == *selector, "a written selector reads back equal", written.dump());
  return 0;
}
