/*
 * Installs or upgrades the agent as a service in a fixed order. It checks elevation, the options,
 * and that the service manager can start the target path, then resolves the desktop user's domain.
 * It then stops a running existing service and copies the running executable into the program
 * folder. Next it creates and locks down the state directory, stores the enrollment token unless
 * the runner has already enrolled, and writes the configuration unless it is kept. Optional
 * autologon follows, and last the service is created or reconfigured and started; each step
 * returns on its first failure.
 */
#include "host/install.h"

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "base/file.h"
#include "base/os_error.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "host/agent_toml.h"
#include "host/autologon.h"
#include "host/install_paths.h"
#include "host/names.h"
#include "host/service_control.h"
#include "platform/private_file.h"
#include "runner/config/file.h"
#include "runner/config/run_args.h"
#include "runner/config/run_config.h"

namespace mvd::host {

namespace {

namespace fs = std::filesystem;

// 40 attempts with a 250 ms pause between them make 39 pauses, just under ten seconds, before the
// copy gives up.
constexpr int kCopyAttempts = 40;
constexpr std::chrono::milliseconds kCopyRetryInterval{250};
// 86400 seconds is one day, the reset period handed to the service's failure actions.
constexpr std::chrono::seconds kFailureResetPeriod{86400};
// Delays of the service's restarts after successive failures: 10, then 30, then 60 seconds.
constexpr std::chrono::seconds kRestartDelays[] = {std::chrono::seconds(10), std::chrono::seconds(30),
                                                   std::chrono::seconds(60)};
constexpr const char* kTokenVariable = "MAROVINDALE_ENROLLMENT_TOKEN";

base::Error path_error(const fs::path& path, const std::error_code& ec) {
  return base::fail(path.string() + ": " + base::os_error_text(ec.value()));
}

base::Error with(std::string_view context, const base::Error& error) { return error.with_context(context); }

base::Result<void> check_options(const InstallArgs& args) {
  // A cheap scheme check with a flag-named message; the runner's own rule follows.
  if (!args.server_url.starts_with("https://") && !args.server_url.starts_with("http://")) {
    return base::fail("--server-url must be an http(s) URL");
  }
  // The same rule as `run`: a token must not cross the network in the clear.
  if (auto url = runner::check_server_url(args.server_url); !url) {
    // The runner's message names the TOML key; a leading `server_url` is swapped for the flag, so
    // `server_url …` reads `--server-url …` here.
    constexpr std::string_view kKey = "server_url";
    std::string message = url.error().message;
    if (message.starts_with(kKey)) message.replace(0, kKey.size(), "--server-url");
    return base::fail(message);
  }
  if (args.autologon && !args.desktop_user) return base::fail("--autologon logs on the --desktop-user");
  return base::ok();
}

// A copy beside the target, then a rename: a running executable is replaced, never
// written into.
std::error_code copy_once(const fs::path& from, const fs::path& to) {
  // The copy goes to `<target>.new`; a leftover from an earlier attempt is removed first, and that
  // removal's error is overwritten by the copy's.
  auto temporary = to;
  temporary += ".new";
  std::error_code ec;
  fs::remove(temporary, ec);
  fs::copy_file(from, temporary, fs::copy_options::overwrite_existing, ec);
  if (!ec) {
    // Mode 0755: the owner may do everything, while group and others may read and run the file.
    fs::permissions(temporary, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec, ec);
  }
  // The rename runs only after the copy and the permissions succeeded, so a partial copy is never
  // renamed onto the target.
  if (!ec) fs::rename(temporary, to, ec);
  // On failure the temporary file is removed with its own error ignored, so the first error is the
  // one returned.
  if (ec) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
  }
  return ec;
}

base::Result<void> copy_executable(const fs::path& from, const fs::path& to, Machine& machine) {
  std::error_code ec;
  for (int attempt = 1; attempt <= kCopyAttempts; ++attempt) {
    ec = copy_once(from, to);
    if (!ec) return base::ok();
    // No pause follows the last attempt; its error code is the one reported.
    if (attempt < kCopyAttempts) machine.sleep(kCopyRetryInterval);
  }
  return base::fail("copying to " + to.string() + ": " + base::os_error_text(ec.value()));
}

// Sources in order: the given file with surrounding white space trimmed, then the environment
// variable when it holds valid UTF-8, then a hidden prompt.
base::Result<std::string> enrollment_token(const InstallArgs& args, Machine& machine) {
  if (args.enrollment_token_file) {
    MVD_TRY_LET(text, base::read_utf8_file(*args.enrollment_token_file));
    return std::string(base::trim_white_space(text));
  }
  if (const char* value = std::getenv(kTokenVariable); value != nullptr && base::is_valid_utf8(value)) {
    return std::string(value);
  }
  return machine.read_secret("Enrollment token (" + std::string(runner::kEnrollmentTokenPrefix) + "…): ");
}

base::Result<void> store_enrollment_token(const InstallArgs& args, const fs::path& state_dir,
                                          Machine& machine) {
  auto token = enrollment_token(args, machine);
  if (!token) return std::move(token).error();
  // A token that does not start with the prefix is refused before anything is written.
  if (token->size() < runner::kEnrollmentTokenPrefix.size() || !token->starts_with(runner::kEnrollmentTokenPrefix)) {
    return base::fail("an enrollment token starts with " + std::string(runner::kEnrollmentTokenPrefix));
  }
  const auto path = state_dir / kEnrollmentTokenFile;
  // Private from its first byte: the token enrolls a runner.
  auto written = platform::write_private_file(path, *token);
  if (!written) return with(path.string(), written.error());
  return base::ok();
}

base::Result<void> write_config(const InstallArgs& args, const fs::path& state_dir, Machine& machine) {
  const auto path = state_dir / kConfigFile;
  std::error_code ec;
  // Without --force an existing file is kept; an error from exists() counts as absent, so the file
  // is then written.
  if (!args.force && fs::exists(path, ec)) {
    machine.err << "keeping " << path.string() << " (--force replaces it)\n";
    return base::ok();
  }
  MVD_TRY_LET(text, render_agent_toml(args, state_dir / kEnrollmentTokenFile));
  auto written = platform::write_private_file(path, text);
  if (!written) return with(path.string(), written.error());
  // Proves that the runner accepts what was written.
  MVD_TRY(runner::load_run_config_file(path));
  return base::ok();
}

// The state directory closed to all but the system and administrators, with what it holds.
base::Result<void> restrict_state_dir(const fs::path& state_dir, Machine& machine) {
  auto closed = machine.host.protect_folder(state_dir);
  if (!closed) return base::fail("access control of " + state_dir.string() + ": " + closed.error().message);
  return base::ok();
}

platform::ServiceConfig service_config(const fs::path& target) {
  return {
      .name = std::string(kServiceName),
      .display_name = std::string(kDisplayName),
      .executable = target,
      .arguments = {std::string(kServiceArgument)},
  };
}

base::Result<void> register_service(std::unique_ptr<platform::InstalledService> existing, const fs::path& target,
                                    Machine& machine) {
  const auto config = service_config(target);
  // An existing service is reconfigured in place, otherwise one is created; describing it, its
  // failure actions and the start follow in either case.
  std::unique_ptr<platform::InstalledService> service = std::move(existing);
  if (service) {
    if (auto r = service->reconfigure(config); !r) return with("reconfiguring the service", r.error());
  } else {
    auto created = machine.services.create_service(config);
    if (!created) return with("creating the service", created.error());
    service = std::move(*created);
  }
  if (auto r = service->describe(kServiceDescription); !r) return with("describing the service", r.error());
  // Restarts after 10, 30 and 60 seconds, with the failure count reset after a day, and also for
  // failures that are not crashes.
  platform::FailureActions actions{.reset_period = kFailureResetPeriod,
                                   .restart_delays = {std::begin(kRestartDelays), std::end(kRestartDelays)},
                                   .on_non_crash_failures = true};
  if (auto r = service->set_failure_actions(actions); !r) return with("failure actions of the service", r.error());
  if (auto r = service->start(); !r) return with("starting the service", r.error());
  return base::ok();
}

}  // namespace

base::Result<void> install_agent(const InstallArgs& args, Machine& machine) {
  if (!machine.host.is_elevated()) return base::fail("run install from an elevated prompt (Run as administrator)");
  MVD_TRY(check_options(args));
  // A program folder the service manager cannot start from is refused before anything is
  // copied, written or registered.
  const auto target = install_dir() / kExecutableName;
  MVD_TRY(machine.services.check_command(service_config(target)));

  std::optional<std::string> domain;
  if (args.desktop_user) {
    // The account is looked up before any change, so an unknown desktop user ends install early.
    auto found = machine.host.account_domain(*args.desktop_user);
    if (!found) return base::fail("account " + *args.desktop_user + ": " + found.error().message);
    domain = std::move(*found);
  }

  // A failed open leaves `existing` null, and register_service then creates the service.
  if (auto connected = machine.services.connect(true); !connected) {
    return with("service manager", connected.error());
  }
  std::unique_ptr<platform::InstalledService> existing;
  if (auto opened = machine.services.open_service(kServiceName)) existing = std::move(*opened);
  if (existing) {
    auto state = existing->query_state();
    if (!state) return with("querying the service", state.error());
    if (*state != platform::ServiceState::stopped) {
      machine.err << "stopping " << kServiceName << "…\n";
      // stop_and_wait returns the same way when its polls run out, so install goes on even if the
      // service has not stopped.
      stop_and_wait(*existing, machine);
    }
  }

  const auto folder = target.parent_path();
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return path_error(folder, ec);
  auto running = machine.host.current_executable();
  if (!running) return with("the running executable", running.error());
  // When install runs from the installed executable itself, the copy is skipped; a target that
  // does not yet exist makes same_file false, so a first install copies.
  if (!same_file(*running, target)) MVD_TRY(copy_executable(*running, target, machine));

  const auto state_dir = runner::default_state_dir();
  fs::create_directories(state_dir, ec);
  if (ec) return path_error(state_dir, ec);
  // The folder is closed before the token and the configuration are written into it.
  MVD_TRY(restrict_state_dir(state_dir, machine));

  // A runner that has enrolled keeps its identity; the token is then not needed.
  if (!fs::exists(state_dir / kStateFile, ec)) MVD_TRY(store_enrollment_token(args, state_dir, machine));
  MVD_TRY(write_config(args, state_dir, machine));

  // `domain` is set whenever a desktop user is given, so in practice only --autologon decides this
  // step.
  if (args.autologon && args.desktop_user && domain) MVD_TRY(set_up_autologon(machine, *args.desktop_user, *domain));

  // The stopped service handle is passed on, so an upgrade reconfigures the service instead of
  // creating it.
  MVD_TRY(register_service(std::move(existing), target, machine));

  machine.out << "installed " << target.string() << " as the service " << kServiceName << "\n";
  machine.out << "config and state: " << state_dir.string() << " (SYSTEM and Administrators only)\n";
  machine.out << "logs: " << (state_dir / kLogFolder / kLogFile).string() << "\n";
  if (args.desktop_user && !args.autologon) {
    machine.out << "desktop journeys run while " << *args.desktop_user
                << " is logged on at the console (or use --autologon)\n";
  }
  return base::ok();
}

}  // namespace mvd::host
