#include "base/file.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "base/os_error.h"
#include "base/utf8.h"

namespace mvd::base {

Error path_io_error(const std::filesystem::path& path, int error_number) {
  return fail(path.string() + ": " + os_error_text(error_number));
}

Result<std::string> read_utf8_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return path_io_error(path, errno);
  std::string bytes;
  char buffer[64 * 1024];
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int error_number = errno;
      ::close(fd);
      return path_io_error(path, error_number);
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  if (!is_valid_utf8(bytes)) return fail(path.string() + ": stream did not contain valid UTF-8");
  return bytes;
}

}  // namespace mvd::base
