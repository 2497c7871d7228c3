#include "platform/paths.h"

#include <cstdlib>

namespace mvd::platform {

namespace {
// Where Linux services keep their state, the counterpart of the ProgramData folder.
constexpr const char* kDefaultProgramData = "/var/lib";
// Where self-contained programs are installed, the counterpart of Program Files.
constexpr const char* kDefaultProgramFiles = "/opt";
}  // namespace

std::filesystem::path program_data_dir() {
  if (const char* value = std::getenv("ProgramData")) return std::filesystem::path(value);
  return std::filesystem::path(kDefaultProgramData);
}

std::filesystem::path program_files_dir() {
  if (const char* value = std::getenv("ProgramFiles")) return std::filesystem::path(value);
  return std::filesystem::path(kDefaultProgramFiles);
}

}  // namespace mvd::platform
