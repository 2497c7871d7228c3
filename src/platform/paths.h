#pragma once
// Where the program keeps its files on this machine.

#include <filesystem>

namespace mvd::platform {

// The machine-wide folder for program data: the folder named by the environment
// variable ProgramData when it is set, else the platform's own default.
std::filesystem::path program_data_dir();

}  // namespace mvd::platform

namespace mvd::platform {

// The machine-wide folder for installed programs: the folder named by the environment
// variable ProgramFiles when it is set, else the platform's own default.
std::filesystem::path program_files_dir();

}  // namespace mvd::platform
