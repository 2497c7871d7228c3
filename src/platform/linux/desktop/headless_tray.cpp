/*
 * Reads menu choices as lines from a named pipe and passes each to the tray owner, until remove()
 * tells run() to stop. run() polls the eventfd and the pipe together. Without a pipe or eventfd,
 * it instead waits on the condition variable for removed_.
 */
#include "platform/linux/desktop/headless_tray.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "base/process/fd.h"
#include "base/unicode.h"

namespace mvd::platform::linux_desktop {

bool choose_by_text(desktop::TrayOwner& owner, std::string_view line) {
  const auto wanted = base::ascii_lower(base::trim_white_space(line));
  if (wanted.empty()) return false;
  for (const auto& item : owner.menu()) {
    // Items with id 0, separators and disabled items never match.
    if (item.id == 0 || item.separator || item.disabled) continue;
    if (base::ascii_lower(item.text) == wanted) {
      owner.chosen(item.id);
      return true;
    }
  }
  return false;
}

HeadlessTray::HeadlessTray(std::string control)
    : control_(std::move(control)), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

HeadlessTray::~HeadlessTray() {
  if (wake_ >= 0) ::close(wake_);
}

void HeadlessTray::remove() {
  {
    std::lock_guard lock(mutex_);
    removed_ = true;
  }
  cv_.notify_all();
  const std::uint64_t one = 1;
  // Raising the eventfd counter makes it readable, which ends run()'s poll.
  if (wake_ >= 0) [[maybe_unused]] auto written = ::write(wake_, &one, sizeof one);
}

void HeadlessTray::run(desktop::TrayOwner& owner) {
  // Opened for reading and writing, so that a writer closing its end is no end of file.
  base::Fd control(control_.empty() ? -1 : ::open(control_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
  // With no pipe to read, run() has nothing to do but block until remove().
  if (!control || wake_ < 0) {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return removed_; });
    return;
  }
  std::string pending;
  for (;;) {
    pollfd fds[2] = {{wake_, POLLIN, 0}, {control.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // The wake descriptor is checked first, so a remove() ends the loop even when input is
    // waiting.
    if (fds[0].revents) break;
    char buffer[512];
    const auto got = ::read(control.get(), buffer, sizeof buffer);
    if (got <= 0) continue;
    pending.append(buffer, static_cast<std::size_t>(got));
    // Text after the last newline stays in pending until the rest of its line arrives.
    for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
      choose_by_text(owner, std::string_view(pending).substr(0, end));
      pending.erase(0, end + 1);
    }
  }
}

}  // namespace mvd::platform::linux_desktop
