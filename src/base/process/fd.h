#pragma once
// An owned file descriptor, and pipes whose ends are close-on-exec so that no child
// inherits them by accident.

#include <utility>

#include "base/os_error.h"
#include "base/result.h"

namespace mvd::base {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    reset(std::exchange(other.fd_, -1));
    return *this;
  }
  ~Fd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1);
  // Closes now, for writers that must know whether the close failed (an NFS write can
  // report its error only there); 0 when nothing was open.
  int close();

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read;
  Fd write;
};

// Both ends close-on-exec.
Result<Pipe> make_pipe();

// Makes a write to a pipe whose reader has gone fail with EPIPE instead of ending the
// process with SIGPIPE; for the process-wide disposition, called by whoever writes to a
// child's pipe. Safe to call any number of times.
void ignore_broken_pipe_signal();

}  // namespace mvd::base
