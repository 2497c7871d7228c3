// The strict JSON text reader: whatever it accepts, written compactly, reads back as the
// same value.

#include "base/json_reader.h"
#include "property.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mvd;
  auto value = base::parse_json_text(fuzz::as_text(data, size));
  if (!value) {
    fuzz::require(!value.error().message.empty(), "an error has a message");
    return 0;
  }
  const auto text = value->dump();
  auto again = base::parse_json_text(text);
  fuzz::require(again.has_value(), "written JSON reads back", text);
  fuzz::require(*again == *value, "written JSON reads back as the same value", text);
  return 0;
}
