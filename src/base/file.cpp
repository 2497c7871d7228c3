/*
 * Reads whole files through one raw read loop that reports the failing errno instead of throwing.
 * The public readers turn that number into a path_io_error message, treat a missing file as absent
 * where asked, or add a UTF-8 check on top.
 */
#include "base/file.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include <variant>

#include "base/os_error.h"
#include "base/process/fd.h"
#include "base/utf8.h"

namespace mvd::base {

Error path_io_error(const std::filesystem::path& path, int error_number) {
  return fail(path.string() + ": " + os_error_text(error_number));
}

namespace {

// The bytes, or the number of the error that stopped the reading.
std::variant<std::string, int> read_all(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  // errno is returned at once, before any other call can change it.
  if (!fd) return errno;
  std::string bytes;
  char buffer[64 * 1024];
  while (true) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    // A read cut short by a signal is retried; zero means end of file.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  return bytes;
}

}  // namespace

Result<std::string> read_file(const std::filesystem::path& path) {
  auto read = read_all(path);
  if (auto* error_number = std::get_if<int>(&read)) return path_io_error(path, *error_number);
  return std::move(std::get<std::string>(read));
}

Result<std::optional<std::string>> read_file_if_present(const std::filesystem::path& path) {
  auto read = read_all(path);
  if (auto* error_number = std::get_if<int>(&read)) {
    // Only ENOENT counts as absent; other failures, such as a denied permission, are still errors.
    if (*error_number == ENOENT) return std::optional<std::string>{};
    return path_io_error(path, *error_number);
  }
  return std::optional<std::string>(std::move(std::get<std::string>(read)));
}

Result<std::string> read_utf8_file(const std::filesystem::path& path) {
  auto bytes = read_file(path);
  if (!bytes) return std::move(bytes).error();
  if (!is_valid_utf8(*bytes)) return fail(path.string() + ": stream did not contain valid UTF-8");
  return std::move(*bytes);
}

}  // namespace mvd::base
