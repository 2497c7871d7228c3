// agent.toml: any text gives the settings or a report that says where and why.

#include "property.h"
#include "runner/config/file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mvd;
  auto config = runner::parse_file_config(fuzz::as_text(data, size));
  if (!config) fuzz::require(!config.error().message.empty(), "an error has a message");
  return 0;
}
