#pragma once
// The console a person types into: whether an input is one, and its echo switched off for
// a secret for as long as a guard lives.

#include <memory>

#include "base/result.h"

namespace mvd::platform {

bool is_console(int fd);

// Echo off on the console `fd` until the guard goes; the previous mode comes back on every
// path, a thrown exception included.
class EchoOff {
 public:
  static base::Result<EchoOff> on(int fd);
  EchoOff(EchoOff&& other) noexcept;
  EchoOff& operator=(EchoOff&&) = delete;
  ~EchoOff();

 private:
  struct Saved;
  explicit EchoOff(int fd, std::unique_ptr<Saved> saved);
  int fd_;
  std::unique_ptr<Saved> saved_;
};

}  // namespace mvd::platform
