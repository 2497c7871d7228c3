#pragma once
// Whole files read as text, and the form of every I/O failure on a named file.

#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"

namespace mvd::base {

// "{path}: {os message} (os error {n})", the form of every I/O failure on a named file.
Error path_io_error(const std::filesystem::path& path, int error_number);

// Reads a whole file's bytes; failures are path_io_error.
Result<std::string> read_file(const std::filesystem::path& path);

// The same, with none for a file that does not exist.
Result<std::optional<std::string>> read_file_if_present(const std::filesystem::path& path);

// Reads a whole file as UTF-8 text; failures are path_io_error or "{path}: stream did not
// contain valid UTF-8".
Result<std::string> read_utf8_file(const std::filesystem::path& path);

}  // namespace mvd::base
