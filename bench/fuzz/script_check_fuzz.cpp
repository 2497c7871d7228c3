// The checks run on a journey script before it starts: any text gives a list of
// problems, each with a message.

#include "journey/verbs/verbs.h"
#include "property.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mvd;
  for (const auto& problem : journey::check_script(fuzz::as_text(data, size)))
    fuzz::require(!problem.empty(), "a problem has a message");
  return 0;
}
