#pragma once
// What the usage worker observes of its own session: how long the user has been idle, the
// foreground window and the process behind it, and a browser window's address bar.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"

namespace mvd::platform {

struct ForegroundWindow {
  std::uint64_t handle = 0;
  std::uint32_t process_id = 0;
};

struct AddressBar {
  bool focused = false;  // the user is editing the address
  std::string text;
};

class UsageProbes {
 public:
  virtual ~UsageProbes() = default;
  // Time since the last keyboard or mouse input; nullopt when it cannot be told.
  virtual std::optional<std::chrono::milliseconds> idle_time() = 0;
  virtual std::optional<ForegroundWindow> foreground_window() = 0;
  // The full path of a process's image; nullopt when the process cannot be queried.
  virtual std::optional<std::string> process_image(std::uint32_t process_id) = 0;
  // The process of the first child window of `window` that belongs to another process
  // (the application a frame host shows).
  virtual std::optional<std::uint32_t> hosted_process(std::uint64_t window, std::uint32_t host_process) = 0;
  // The window's address bar; an error when it cannot be found or read. Implementations
  // may keep what they found per window; `forget` drops that for one window.
  virtual base::Result<AddressBar> address_bar(std::uint64_t window) = 0;
  virtual void forget(std::uint64_t window) = 0;
};

// The probes of the session this process runs in. Error: why none can be made.
base::Result<std::unique_ptr<UsageProbes>> session_usage_probes();

}  // namespace mvd::platform
