/*
 * Runs a dbus-daemon of its own on a Unix socket in a short temporary folder and serves
 * org.freedesktop.login1 on it: GetSession turns a known session name into an object path, and
 * each session known at construction gets an object whose LockedHint reads the shared map. The
 * constructor starts the daemon, reads its address, connects, registers the objects and takes the
 * name, and only then starts the serving thread. set_locked on the test's thread and the handlers
 * on that thread share the map under a mutex.
 */
#pragma once
// A private D-Bus bus of the test's own (a dbus-daemon it starts) with a stand-in for logind
// on it: org.freedesktop.login1 answers GetSession for the sessions the test names and
// shows each one's LockedHint, which the test may change at any time. Point
// DBUS_SYSTEM_BUS_ADDRESS at `address()` and the program's logind client talks to it as it
// would to the real one. Header-only so that any test binary linking the platform library
// (and so libsystemd) can use it.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/process/child.h"
#include "support/scratch_dir.h"

namespace mvd::testing {

class LogindStandIn {
 public:
  // Starts the bus and the stand-in; `ok()` says whether both answer.
  explicit LogindStandIn(std::map<std::string, bool> locked) : locked_(std::move(locked)) {
    // An empty path means the temporary folder could not be made; the constructor stops here with
    // no bus, so ok() is false.
    if (dir_.path().empty()) return;
    const auto config = dir_.path() / "bus.conf";
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig><type>session</type><listen>unix:path="
                          << (dir_.path() / "bus").string()
                          << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                             "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/><allow own=\"*\"/>"
                             "</policy></busconfig>\n";
    base::ChildOptions options;
    options.program = "dbus-daemon";
    // --print-address=1 writes the bus address to descriptor 1, the pipe read below; --nofork
    // keeps the daemon itself as the child, so kill() in the destructor reaches it.
    options.args = {"--config-file=" + config.string(), "--nofork", "--nopidfile", "--print-address=1"};
    options.stdout_mode = base::Stdio::Pipe;
    auto daemon = base::Child::spawn(options);
    if (!daemon) return;
    daemon_ = std::move(*daemon);
    // The daemon prints its address once it listens.
    std::string line;
    char c = 0;
    while (::read(daemon_->stdout_pipe.get(), &c, 1) == 1 && c != '\n') line += c;
    if (line.empty()) return;
    address_ = line;
    wake_ = ::eventfd(0, EFD_CLOEXEC);
    if (!connect_and_own()) return;
    serving_ = std::thread([this] { serve(); });
  }

  ~LogindStandIn() {
    if (serving_.joinable()) {
      // The eventfd write ends serve()'s poll; the join must come before the bus is closed, since
      // serve() uses bus_ until it returns.
      const std::uint64_t one = 1;
      (void)::write(wake_, &one, sizeof one);
      serving_.join();
    }
    if (bus_) sd_bus_flush_close_unref(bus_);
    if (wake_ >= 0) ::close(wake_);
    if (daemon_) {
      daemon_->kill();
      daemon_->wait_blocking();
    }
  }

  bool ok() const { return bus_ != nullptr; }
  const std::string& address() const { return address_; }

  // Sends no change signal: a client sees the new value on its next read. A name first added here
  // is answered by GetSession, but has no Session object.
  void set_locked(const std::string& session, bool locked) {
    std::lock_guard lock(mutex_);
    locked_[session] = locked;
  }

 private:
  // For example "c1" gives "/org/freedesktop/login1/session/_c1"; get_locked matches paths built
  // the same way.
  static std::string object_of(const std::string& session) { return "/org/freedesktop/login1/session/_" + session; }

  bool connect_and_own() {
    sd_bus* bus = nullptr;
    if (sd_bus_new(&bus) < 0) return false;
    if (sd_bus_set_address(bus, address_.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_start(bus) < 0) {
      sd_bus_unref(bus);
      return false;
    }
    bus_ = bus;
    if (sd_bus_add_object_vtable(bus_, nullptr, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                 manager_vtable, this) < 0)
      return false;
    for (const auto& [session, _] : locked_) {
      if (sd_bus_add_object_vtable(bus_, nullptr, object_of(session).c_str(), "org.freedesktop.login1.Session",
                                   session_vtable, this) < 0)
        return false;
    }
    if (sd_bus_request_name(bus_, "org.freedesktop.login1", 0) < 0) {
      sd_bus_flush_close_unref(bus_);
      bus_ = nullptr;
      return false;
    }
    return true;
  }

  // Handles queued messages until sd_bus_process reports none left, then waits on the bus and the
  // wake eventfd; EINTR loops, while a wake or another poll error ends the thread.
  void serve() {
    for (;;) {
      while (sd_bus_process(bus_, nullptr) > 0) {
      }
      pollfd fds[2] = {{sd_bus_get_fd(bus_), static_cast<short>(sd_bus_get_events(bus_)), 0}, {wake_, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
      if (fds[1].revents & POLLIN) return;
    }
  }

  static int get_session(sd_bus_message* m, void* self, sd_bus_error* error) {
    auto* me = static_cast<LogindStandIn*>(self);
    const char* name = nullptr;
    if (sd_bus_message_read(m, "s", &name) < 0 || !name) return -EINVAL;
    {
      std::lock_guard lock(me->mutex_);
      if (!me->locked_.contains(name))
        return sd_bus_error_setf(error, "org.freedesktop.login1.NoSuchSession", "No session '%s' known", name);
    }
    return sd_bus_reply_method_return(m, "o", object_of(name).c_str());
  }

  // A path matching no known session reads as unlocked.
  static int get_locked(sd_bus*, const char* path, const char*, const char*, sd_bus_message* reply, void* self,
                        sd_bus_error*) {
    auto* me = static_cast<LogindStandIn*>(self);
    int locked = 0;
    {
      std::lock_guard lock(me->mutex_);
      for (const auto& [session, value] : me->locked_)
        if (object_of(session) == path) locked = value;
    }
    return sd_bus_message_append(reply, "b", locked);
  }

  static constexpr sd_bus_vtable manager_vtable[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_METHOD("GetSession", "s", "o", get_session, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_VTABLE_END,
  };
  static constexpr sd_bus_vtable session_vtable[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_PROPERTY("LockedHint", "b", get_locked, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
      SD_BUS_VTABLE_END,
  };

  // Declared first, so the folder exists before the constructor writes to it and is removed only
  // after every other member is gone.
  ShortTempDir dir_;
  std::optional<base::Child> daemon_;
  std::string address_;
  int wake_ = -1;
  sd_bus* bus_ = nullptr;
  std::mutex mutex_;
  std::map<std::string, bool> locked_;
  std::thread serving_;
};

}  // namespace mvd::testing
