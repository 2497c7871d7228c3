#pragma once
// The browser that browser runs and exploration pages share: found, started with a
// fixed argument list and a private throw-away profile directory, its DevTools endpoint
// read from its error stream, connected and asked for its version. Dropping a Chromium
// ends the process and removes the profile directory; Chromium::close is the polite way.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/async/runtime.h"
#include "base/process/child.h"
#include "base/process/line_reader.h"
#include "base/result.h"
#include "browser/cdp/connection.h"

namespace mvd::browser {

struct ChromiumOptions {
  std::optional<std::string> chromium;     // the configured executable
  std::vector<std::string> chromium_args;  // appended after the program's own
  bool headed = false;
  bool no_sandbox = false;
  // Start the browser under the unprivileged service account (a runner with full
  // rights sets this), with the sandbox off and its profile owned by that account.
  bool as_local_service = false;
  std::string service_account = "nobody";
};

// Limits on the launch steps and on closing, so a wedged browser cannot hang the runner.
struct LaunchLimits {
  std::chrono::milliseconds devtools_line = std::chrono::seconds(30);
  std::chrono::milliseconds connect = std::chrono::seconds(10);
  std::chrono::milliseconds version = std::chrono::seconds(10);
};
inline constexpr auto kBrowserCloseCallLimit = std::chrono::seconds(5);
inline constexpr auto kBrowserExitLimit = std::chrono::seconds(5);

// The running process, its profile directory and its temporary folder. Going away
// kills the process (with its helpers) and removes both folders on the blocking pool of
// the runtime whose executor it was given.
class ChromiumProcess {
 public:
  ChromiumProcess(base::Executor executor, base::Child child, std::string profile_dir, std::string temp_dir)
      : executor_(std::move(executor)),
        child_(std::move(child)),
        profile_dir_(std::move(profile_dir)),
        temp_dir_(std::move(temp_dir)) {}
  ChromiumProcess(const ChromiumProcess&) = delete;
  ChromiumProcess& operator=(const ChromiumProcess&) = delete;
  ~ChromiumProcess();

  base::Child& child() { return child_; }
  const std::string& profile_dir() const { return profile_dir_; }

 private:
  base::Executor executor_;
  base::Child child_;
  std::string profile_dir_;
  std::string temp_dir_;
};

class Chromium {
 public:
  static base::Awaitable<base::Result<Chromium>> launch(ChromiumOptions options, LaunchLimits limits = {});
  // Asks the browser to close, gives it a few seconds, then ends what still runs. Needs
  // the only handle; never fails.
  static base::Awaitable<void> close(Chromium browser);

  Chromium(Chromium&&) noexcept = default;
  Chromium& operator=(Chromium&&) noexcept = default;

  const CdpConnection& connection() const { return connection_; }
  const std::string& version() const { return version_; }
  const std::string& profile_dir() const { return process_->profile_dir(); }
  pid_t pid() { return process_->child().pid(); }

 private:
  Chromium(std::unique_ptr<ChromiumProcess> process, std::string version, CdpConnection connection)
      : process_(std::move(process)), version_(std::move(version)), connection_(std::move(connection)) {}
  std::unique_ptr<ChromiumProcess> process_;
  std::string version_;
  CdpConnection connection_;
};

// The browser's argument list, in its fixed order.
std::vector<std::string> chromium_args(const ChromiumOptions& options, const std::string& profile_dir);

// Reads the error stream up to the "DevTools listening on " line and gives its URL;
// fails with "chromium exited before listening: " and the last 20 lines before it.
base::Awaitable<base::Result<std::string>> wait_for_devtools_url(base::LineReader& reader);

// The version from Browser.getVersion's "product" (the part after its last "/").
std::string version_from_product(const base::Json& reply);

// Removes the directory, retrying while the ending browser still holds it (at most 20
// attempts, 250 ms apart). Blocks: run it on a thread of its own.
void remove_profile_dir(const std::string& path);

// Removes the folders on the runtime's blocking pool; the runtime's shutdown waits for
// removals still under way.
void remove_browser_dirs_later(const base::Executor& executor, std::vector<std::string> paths);

}  // namespace mvd::browser
