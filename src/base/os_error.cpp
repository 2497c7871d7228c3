#include "base/os_error.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

namespace mvd::base {

std::string os_error_text(int code) {
  char buffer[256];
  // The GNU strerror_r returns its text, which may or may not be the buffer.
  const char* message = strerror_r(code, buffer, sizeof buffer);
  return os_error_text(message, code);
}

std::string os_error_text(std::string_view message, long long code) {
  return fmt::format("{} (os error {})", message, code);
}

std::string last_os_error_text() { return os_error_text(errno); }

}  // namespace mvd::base
