/*
 * Undoes an install in a fixed order: checks for elevation, stops and deletes the service, deletes
 * the installed executable unless it is the one running, reverts autologon using the state
 * directory's config file, and deletes the state directory only with purge. A service that cannot
 * be opened or an executable already gone counts as done, so a second run reports instead of
 * failing.
 */
#include "host/uninstall.h"

#include <filesystem>

#include "base/os_error.h"
#include "host/autologon.h"
#include "host/install_paths.h"
#include "host/names.h"
#include "host/service_control.h"
#include "runner/config/run_config.h"

namespace mvd::host {

namespace {

namespace fs = std::filesystem;

base::Result<void> remove_service(Machine& machine) {
  if (auto connected = machine.services.connect(false); !connected) {
    return connected.error().with_context("service manager");
  }
  auto opened = machine.services.open_service(kServiceName);
  // Any failure to open the service is read as not installed and is not an error.
  if (!opened) {
    machine.out << "the service " << kServiceName << " is not installed\n";
    return base::ok();
  }
  auto& service = **opened;
  auto state = service.query_state();
  if (!state) return state.error().with_context("querying the service");
  // A service not yet stopped is stopped before it is removed.
  if (*state != platform::ServiceState::stopped) stop_and_wait(service, machine);
  if (auto removed = service.remove(); !removed) return removed.error().with_context("removing the service");
  machine.out << "removed the service " << kServiceName << "\n";
  return base::ok();
}

base::Result<void> remove_executable(Machine& machine) {
  const auto folder = install_dir();
  const auto target = folder / kExecutableName;
  std::error_code ec;
  if (!fs::exists(target, ec)) return base::ok();
  auto running = machine.host.current_executable();
  if (!running) return running.error().with_context("the running executable");
  // The running program cannot take itself away; it stays, with its folder.
  if (same_file(*running, target)) return base::ok();
  // fs::remove returns false with no error code when the file vanished meanwhile; only a set code
  // fails the step.
  if (!fs::remove(target, ec) && ec) return base::fail(target.string() + ": " + base::os_error_text(ec.value()));
  fs::remove(folder, ec);  // only when empty; a folder with other files stays
  return base::ok();
}

}  // namespace

base::Result<void> uninstall_agent(bool purge, Machine& machine) {
  if (!machine.host.is_elevated()) return base::fail("run uninstall from an elevated prompt (Run as administrator)");
  MVD_TRY(remove_service(machine));
  MVD_TRY(remove_executable(machine));

  const auto state_dir = runner::default_state_dir();
  MVD_TRY(revert_autologon(machine, state_dir / kConfigFile));

  if (!purge) {
    machine.out << "kept " << state_dir.string() << " (--purge removes the enrollment, config and logs)\n";
    return base::ok();
  }
  std::error_code ec;
  // remove_all of a missing folder succeeds; the state directory must have been there.
  if (!fs::exists(state_dir, ec)) {
    // A failing exists check reports its own error code; a plain absence reports ENOENT.
    return base::fail(state_dir.string() + ": " + base::os_error_text(ec ? ec.value() : ENOENT));
  }
  fs::remove_all(state_dir, ec);
  if (ec) return base::fail(state_dir.string() + ": " + base::os_error_text(ec.value()));
  machine.out << "removed " << state_dir.string() << "\n";
  return base::ok();
}

}  // namespace mvd::host
