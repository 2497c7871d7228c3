#pragma once
// What `journey run` takes from the command line.

#include <filesystem>
#include <optional>
#include <string>

namespace mvd::local {

struct JourneyRunArgs {
  std::filesystem::path file;
  std::optional<std::filesystem::path> out;
  bool headed = false;
  std::optional<std::string> step;
  std::optional<std::filesystem::path> chromium;
  bool no_sandbox = false;
  std::optional<std::filesystem::path> secrets;
};

}  // namespace mvd::local
