#pragma once
// The GTK fixture "Fixture Notes" made known to the desktop benchmarks: a private XDG data
// folder whose applications/ holds the fixture's desktop entry, and nothing else, so the
// worker's app list is the fixture alone.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace mvd::bench {

// Makes the folder under the temporary folder (named with `prefix` and this process's id),
// points XDG_DATA_HOME and XDG_DATA_DIRS at it and returns it; the caller removes it.
inline std::filesystem::path install_fixture_notes_entry(const std::string& prefix) {
  auto data = std::filesystem::temp_directory_path() / (prefix + std::to_string(::getpid()));
  std::filesystem::create_directories(data / "applications");
  std::filesystem::create_directories(data / "system");
  std::ofstream(data / "applications/fixture-notes.desktop")
      << "[Desktop Entry]\nType=Application\nName=Fixture Notes\nExec=" << MVD_FIXTURE_NOTES << "\n";
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  ::setenv("XDG_DATA_DIRS", (data / "system").c_str(), 1);
  return data;
}

}  // namespace mvd::bench
