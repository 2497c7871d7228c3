#pragma once
// Small file helpers for the runner's state tests; folders come from the shared ScratchDir.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/scratch_dir.h"
#include "support/test_pki.h"

namespace mvd::runner::testing {

using mvd::testing::ScratchDir;

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const std::filesystem::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

}  // namespace mvd::runner::testing
