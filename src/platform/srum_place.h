#pragma once
// Where the system keeps its resource usage database and the tool that copies it. The
// tool is always started by its absolute path, never looked up.

#include <filesystem>

namespace mvd::platform {

std::filesystem::path srum_source_dir();
std::filesystem::path esentutl_path();

}  // namespace mvd::platform
