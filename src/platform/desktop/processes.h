#pragma once
// Processes of the desktop session. A started or opened process is held through a
// handle (a pidfd on Linux) from start to termination, so a reused process id never
// makes the worker act on a stranger.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace mvd::platform::desktop {

class Process {
 public:
  virtual ~Process() = default;
  virtual std::uint32_t id() const = 0;
  // False once the process has ended (its id may then belong to another process).
  virtual bool running() = 0;
  virtual std::optional<std::string> image_path() = 0;
  // The arguments it was started with, its program name first; nothing when they cannot
  // be read.
  virtual std::optional<std::vector<std::string>> command_line() = 0;
  // Whether it runs under the account the worker runs under.
  virtual bool same_account() = 0;
  virtual std::uint32_t session() = 0;
  // Ends the process with exit code 1; a process that has already gone is no error.
  virtual void terminate() = 0;
};

struct LaunchSpec {
  std::string path;
  std::vector<std::string> args;
  std::optional<std::string> workdir;
};

class Processes {
 public:
  virtual ~Processes() = default;
  // Starts an executable with its standard streams on the null device. The error is the
  // system's text.
  virtual base::Result<std::unique_ptr<Process>> start(const LaunchSpec& spec) = 0;
  // Starts a packaged app by its app id.
  virtual base::Result<std::unique_ptr<Process>> activate_packaged(const std::string& app_id) = 0;
  // Every process of the machine whose handle could be opened.
  virtual std::vector<std::unique_ptr<Process>> list() = 0;
};

}  // namespace mvd::platform::desktop
