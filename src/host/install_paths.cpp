/*
 * Places the installed program under the program-files folder, and compares paths by their
 * canonical forms so that links and different spellings of one file compare equal.
 */
#include "host/install_paths.h"

#include "host/names.h"
#include "platform/paths.h"

namespace mvd::host {

std::filesystem::path install_dir() { return platform::program_files_dir() / kProgramFolder; }

bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ec_a, ec_b;
  const auto resolved_a = std::filesystem::canonical(a, ec_a);
  const auto resolved_b = std::filesystem::canonical(b, ec_b);
  return !ec_a && !ec_b && resolved_a == resolved_b;
}

}  // namespace mvd::host
