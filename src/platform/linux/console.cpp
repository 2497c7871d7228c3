/*
 * Turns off echo on a terminal for as long as an EchoOff lives: on saves the terminal's mode and
 * clears only the ECHO flag, and the destructor writes the saved mode back.
 */
#include "platform/console.h"

#include <termios.h>
#include <unistd.h>

#include "base/os_error.h"

namespace mvd::platform {

struct EchoOff::Saved {
  termios mode;
};

bool is_console(int fd) { return ::isatty(fd) == 1; }

base::Result<EchoOff> EchoOff::on(int fd) {
  auto saved = std::make_unique<Saved>();
  if (::tcgetattr(fd, &saved->mode) != 0) return base::fail(base::last_os_error_text());
  termios quiet = saved->mode;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  // TCSANOW keeps what the person already typed ahead.
  if (::tcsetattr(fd, TCSANOW, &quiet) != 0) return base::fail(base::last_os_error_text());
  return EchoOff(fd, std::move(saved));
}

EchoOff::EchoOff(int fd, std::unique_ptr<Saved> saved) : fd_(fd), saved_(std::move(saved)) {}

// The moved-from object keeps no saved mode, so only one destructor restores it.
EchoOff::EchoOff(EchoOff&& other) noexcept : fd_(other.fd_), saved_(std::move(other.saved_)) {}

EchoOff::~EchoOff() {
  if (saved_) ::tcsetattr(fd_, TCSANOW, &saved_->mode);
}

}  // namespace mvd::platform
