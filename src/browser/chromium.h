#pragma once
// The browser that browser runs and exploration pages share: found, started with a
// fixed argument list, a private throw-away profile directory and a minimal environment,
// spoken to over the DevTools pipe it inherits, and asked for its version. Dropping a
// Chromium ends the process and removes the profile directory; Chromium::close is the
// polite way.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/async/runtime.h"
#include "base/process/child.h"
#include "base/result.h"
#include "browser/cdp/connection.h"
#include "browser/cdp/protocol/browser.h"

namespace mvd::browser {

struct ChromiumOptions {
  std::optional<std::string> chromium;     // the configured executable
  std::vector<std::string> chromium_args;  // appended after the program's own
  bool headed = false;
  bool no_sandbox = false;
  // Start the browser under the unprivileged service account, with the sandbox off and
  // its profile owned by that account. A runner with full rights always does, whatever
  // this says.
  bool as_local_service = false;
  // The account's name; the one configured for the machine when not given.
  std::optional<std::string> service_account;
};

// Limits on the launch and on closing, so a wedged browser cannot hang the runner.
struct LaunchLimits {
  std::chrono::milliseconds first_answer = std::chrono::seconds(30);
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

// The whole environment the browser starts with: nothing of the runner's own (its
// secrets least of all) beyond the search path, the language and, for a headed browser,
// the display; home, temporary and XDG folders inside the browser's own folders.
// `runner_env` looks up the runner's variables.
using EnvLookup = std::function<std::optional<std::string>(const std::string&)>;
std::map<std::string, std::string> chromium_environment(const ChromiumOptions& options, const std::string& profile_dir,
                                                        const std::string& browser_temp, const EnvLookup& runner_env);

// The folder the browser's profile and temporary folders go in: `temp_dir`, or the
// system's own when `temp_dir` is so long that the browser's socket paths would not fit.
std::string browser_base_dir(const std::string& temp_dir);
inline constexpr std::size_t kMaxBrowserBaseLength = 40;

// The version from the browser's product (the part after its last "/").
std::string version_from_product(const cdp::browser::GetVersion::Reply& reply);

// Removes the directory, retrying while the ending browser still holds it (at most 20
// attempts, 250 ms apart). Blocks: run it on a thread of its own.
void remove_profile_dir(const std::string& path);

// Removes the folders on the runtime's blocking pool; the runtime's shutdown waits for
// removals still under way.
void remove_browser_dirs_later(const base::Executor& executor, std::vector<std::string> paths);

}  // namespace mvd::browser
