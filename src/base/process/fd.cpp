/*
 * Implements the owned descriptor's closing, pipe creation with both ends close-on-exec and the
 * system's error text on failure, and a once-per-process SIGPIPE ignore.
 */
#include "base/process/fd.h"

#include "base/os_error.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

namespace mvd::base {

void Fd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

int Fd::close() {
  if (fd_ < 0) return 0;
  // The descriptor is marked closed before the close runs, so the destructor never closes it
  // again, even when this close fails.
  return ::close(std::exchange(fd_, -1));
}

Result<Pipe> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(os_error_text(errno));
  return Pipe{Fd(fds[0]), Fd(fds[1])};
}

void ignore_broken_pipe_signal() {
  static std::once_flag once;
  std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

}  // namespace mvd::base
