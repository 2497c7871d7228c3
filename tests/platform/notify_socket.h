#pragma once
// A stand-in for systemd's notification socket: a datagram socket in a private folder
// whose messages a test reads one by one.

#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "support/scratch_dir.h"

namespace mvd::testing {

class NotifySocket {
 public:
  NotifySocket() {
    path_ = (dir_.path() / "notify").string();
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  ~NotifySocket() {
    ::close(fd_);
  }
  const std::string& path() const { return path_; }
  // Blocks until the next message.
  std::string receive() {
    char buffer[512];
    const auto n = ::recv(fd_, buffer, sizeof buffer, 0);
    return n < 0 ? std::string() : std::string(buffer, static_cast<size_t>(n));
  }

 private:
  mvd::testing::ShortTempDir dir_;
  std::string path_;
  int fd_ = -1;
};

}  // namespace mvd::testing
