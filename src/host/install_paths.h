#pragma once
// Where the runner is installed, and whether two paths name one file.

#include <filesystem>

namespace mvd::host {

// The program folder: "Marovindale" under the machine's program-files folder.
std::filesystem::path install_dir();

// Both paths resolved to their final absolute form (links followed); true only when both
// resolve and the results are equal.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace mvd::host
