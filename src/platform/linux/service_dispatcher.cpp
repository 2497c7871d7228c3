/*
 * Runs a service under systemd. The session reports readiness and stopping as datagrams to the
 * socket named by NOTIFY_SOCKET, and each SIGTERM becomes a stop control. The signal handler only
 * writes a byte to a pipe, and a thread reading that pipe calls the registered handler outside
 * signal context. run installs all this, runs service_main on the calling thread, then undoes it
 * in order and returns the exit code reported with the stopped state.
 */
#include "platform/service_dispatcher.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "base/os_error.h"

namespace mvd::platform {

namespace {

// The write end of the pipe from the signal handler to the control thread.
std::atomic<int> g_control_pipe{-1};

constexpr char kStopByte = 'T';

// Only async-signal-safe calls here; the pipe does not block, so neither does this.
void on_terminate(int) {
  // errno is restored so the interrupted code sees its own value. If the pipe is full, the byte is
  // dropped.
  const int saved = errno;
  const int fd = g_control_pipe.load();
  if (fd >= 0) (void)!::write(fd, &kStopByte, 1);
  errno = saved;
}

// Sends one notification datagram to systemd's socket: a path, or "@" for an abstract
// name.
base::Result<void> notify(const std::string& socket_path, std::string_view message) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (socket_path.size() >= sizeof address.sun_path) return base::fail("notification socket name too long");
  std::memcpy(address.sun_path, socket_path.data(), socket_path.size());
  socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + socket_path.size());
  // An abstract name gets a zero byte in place of '@'. length counts no terminator, so the name is
  // exactly socket_path.size() bytes.
  if (socket_path.front() == '@') address.sun_path[0] = '\0';
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return base::fail(base::last_os_error_text());
  const auto sent = ::sendto(fd, message.data(), message.size(), MSG_NOSIGNAL,
                             reinterpret_cast<const sockaddr*>(&address), length);
  // errno is read before close, which may change it.
  const int error = errno;
  ::close(fd);
  if (sent < 0) return base::fail(base::os_error_text(error));
  return base::ok();
}

class SystemdSession final : public ServiceSession {
 public:
  explicit SystemdSession(std::string socket) : socket_(std::move(socket)) {}

  base::Result<void> register_control_handler(std::function<uint32_t(ServiceControl)> handler) override {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
    return base::ok();
  }

  base::Result<void> report_status(const ServiceStatus& status) override {
    // Only a stopped status records an exit code. Every state other than running is sent as
    // STOPPING=1.
    if (status.state == ServiceRunState::stopped) exit_code_ = status.exit_code;
    return notify(socket_, status.state == ServiceRunState::running ? "READY=1" : "STOPPING=1");
  }

  void control(ServiceControl control) {
    std::function<uint32_t(ServiceControl)> handler;
    {
      std::lock_guard lock(mutex_);
      // The handler is copied under the lock and called outside it, so a handler can call
      // register_control_handler without locking the non-recursive mutex twice.
      handler = handler_;
    }
    if (handler) handler(control);
  }

  uint32_t exit_code() const { return exit_code_; }

 private:
  std::string socket_;
  std::mutex mutex_;
  std::function<uint32_t(ServiceControl)> handler_;
  std::atomic<uint32_t> exit_code_{0};
};

class SystemdDispatcher final : public ServiceDispatcher {
 public:
  base::Result<uint32_t> run(std::string_view, std::function<void(ServiceSession&)> service_main) override {
    const char* socket = std::getenv("NOTIFY_SOCKET");
    if (socket == nullptr || *socket == '\0') {
      return base::fail("not started by the service manager (NOTIFY_SOCKET is not set)");
    }
    SystemdSession session(socket);

    int fds[2];
    // The write end is made non-blocking so the signal handler never waits. The read end stays
    // blocking for the thread.
    if (::pipe2(fds, O_CLOEXEC) != 0) return base::fail(base::last_os_error_text());
    ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
    g_control_pipe.store(fds[1]);
    struct sigaction action {}, previous {};
    action.sa_handler = on_terminate;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets system calls in service_main that SIGTERM interrupts resume instead of
    // failing with EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, &previous);

    // The control thread stands for the dispatcher's: controls reach the handler there.
    std::thread controls([&session, read_end = fds[0]] {
      char byte = 0;
      for (;;) {
        const auto n = ::read(read_end, &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the write end closed: the service has ended
        // Each byte is one stop control, so every SIGTERM reaches the handler.
        session.control(ServiceControl::stop);
      }
    });

    service_main(session);

    ::sigaction(SIGTERM, &previous, nullptr);
    // The handler is unhooked from the pipe before the write end closes, so a late signal cannot
    // write to a closed or reused descriptor. The close then makes the thread's read return 0, and
    // join can finish.
    g_control_pipe.store(-1);
    ::close(fds[1]);
    controls.join();
    ::close(fds[0]);
    return session.exit_code();
  }
};

}  // namespace

std::unique_ptr<ServiceDispatcher> machine_service_dispatcher() { return std::make_unique<SystemdDispatcher>(); }

}  // namespace mvd::platform
