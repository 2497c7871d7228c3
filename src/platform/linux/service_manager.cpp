/*
 * Installs and controls services as systemd unit files. SystemdManager checks the unit folder and
 * opens or creates a SystemdService, which keeps an in-memory UnitModel and rewrites the whole
 * unit file from it on every change. Queries, start, stop and removal call systemctl only while
 * the running marker folder exists. Without it, start links the unit into multi-user.target.wants
 * by hand and fails to say the unit is not running.
 */
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "base/file.h"
#include "base/os_error.h"
#include "platform/linux/run_tool.h"
#include "platform/linux/systemd.h"
#include "platform/linux/systemd_unit.h"
#include "platform/private_file.h"

namespace mvd::platform {

namespace {

namespace fs = std::filesystem;

// The folder of links systemd follows for multi-user.target at boot. Enabling a unit adds a link
// named after it here.
constexpr std::string_view kWantedBy = "multi-user.target.wants";

class SystemdService final : public InstalledService {
 public:
  SystemdService(const SystemdPlaces& places, std::string name, UnitModel model)
      : places_(places), unit_(std::move(name) + ".service"), model_(std::move(model)) {}

  base::Result<ServiceState> query_state() override {
    // When systemd is not running, every unit reads as stopped and systemctl is never called.
    if (!systemd_running()) return ServiceState::stopped;  // nothing runs without a service manager
    const std::vector<std::string> args = {"is-active", unit_};
    MVD_TRY_LET(run, run_tool(places_.systemctl, args));
    // is-active prints one state word and exits non-zero for inactive units, so the status alone
    // is not a failure. Only an empty first line together with a failing status is.
    std::string_view state = run.output;
    state = state.substr(0, state.find('\n'));
    if (state == "active" || state == "reloading") return ServiceState::running;
    if (state == "activating") return ServiceState::start_pending;
    if (state == "deactivating") return ServiceState::stop_pending;
    if (state == "inactive" || state == "failed") return ServiceState::stopped;
    if (state.empty() && run.status != 0) return tool_failure(places_.systemctl, args, run);
    // Any other word, such as a future state, maps to other.
    return ServiceState::other;
  }

  base::Result<void> stop() override {
    if (!systemd_running()) return base::ok();
    // --no-block returns once the stop is queued, not when the unit has stopped; query_state
    // follows its progress.
    return systemctl({"stop", "--no-block", unit_});
  }

  // The command is checked before the model changes, so a rejected config leaves both model and
  // file as they were.
  base::Result<void> reconfigure(const ServiceConfig& config) override {
    MVD_TRY_LET(exec, exec_start_of(config));
    model_.display_name = config.display_name;
    model_.exec_start = std::move(exec);
    return write();
  }

  base::Result<void> describe(std::string_view description) override {
    model_.description = std::string(description);
    return write();
  }

  // reconfigure, describe and set_failure_actions each rewrite the file. A running systemd sees
  // the change only at its next daemon-reload, which start and remove issue.
  base::Result<void> set_failure_actions(const FailureActions& actions) override {
    model_.failure_actions = actions;
    return write();
  }

  base::Result<void> start() override {
    // Even while failing, the unit is enabled on disk so it will start at the next boot.
    if (!systemd_running()) {
      MVD_TRY(enable_on_disk());
      return base::fail("the unit " + unit_path().string() + " was written but could not be started: systemd is not " +
                        "running (" + places_.running_marker.string() + " is absent)");
    }
    // The daemon-reload comes first so systemd reads the file as last written before enabling and
    // starting it.
    MVD_TRY(systemctl({"daemon-reload"}));
    MVD_TRY(systemctl({"enable", unit_}));
    return systemctl({"start", unit_});
  }

  base::Result<void> remove() override {
    if (systemd_running()) MVD_TRY(systemctl({"disable", unit_}));
    std::error_code ec;
    // fs::remove reports no error for a missing link, and disable has usually removed it already.
    // This removal covers a machine where systemd is down.
    fs::remove(places_.unit_dir / kWantedBy / unit_, ec);
    if (ec) return base::fail(wants_link().string() + ": " + base::os_error_text(ec.value()));
    // A missing unit file is no error either: remove returns false without setting ec.
    if (!fs::remove(unit_path(), ec) && ec) return base::fail(unit_path().string() + ": " + base::os_error_text(ec.value()));
    if (systemd_running()) return systemctl({"daemon-reload"});
    return base::ok();
  }

  base::Result<void> write() {
    // Unit files are written 0644, in folders made 0755, through a temporary file that is renamed
    // over the old one.
    auto written = write_readable_file(unit_path(), render_unit(model_));
    if (!written) return base::fail(unit_path().string() + ": " + written.error().message);
    return base::ok();
  }

 private:
  fs::path unit_path() const { return places_.unit_dir / unit_; }
  fs::path wants_link() const { return places_.unit_dir / kWantedBy / unit_; }

  bool systemd_running() const {
    std::error_code ec;
    return fs::is_directory(places_.running_marker, ec);
  }

  base::Result<void> systemctl(const std::vector<std::string>& args) const {
    auto run = run_tool(places_.systemctl, args);
    if (!run) return base::fail(places_.systemctl.string() + ": " + run.error().message);
    if (run->status != 0) return tool_failure(places_.systemctl, args, *run);
    return base::ok();
  }

  // What `systemctl enable` does to the files, for a machine whose systemd is not running.
  base::Result<void> enable_on_disk() const {
    std::error_code ec;
    fs::create_directories(places_.unit_dir / kWantedBy, ec);
    if (ec) return base::fail((places_.unit_dir / kWantedBy).string() + ": " + base::os_error_text(ec.value()));
    // An old link is removed first because create_symlink fails on a taken name. Any error from
    // this removal is overwritten by the next call.
    fs::remove(wants_link(), ec);
    fs::create_symlink(unit_path(), wants_link(), ec);
    if (ec) return base::fail(wants_link().string() + ": " + base::os_error_text(ec.value()));
    return base::ok();
  }

  SystemdPlaces places_;
  std::string unit_;
  UnitModel model_;
};

class SystemdManager final : public ServiceManager {
 public:
  explicit SystemdManager(SystemdPlaces places) : places_(std::move(places)) {}

  base::Result<void> connect(bool for_changes) override {
    std::error_code ec;
    // When is_directory reports no error of its own, for example for a missing path, the failure
    // is given as ENOTDIR.
    if (!fs::is_directory(places_.unit_dir, ec)) {
      return base::fail(places_.unit_dir.string() + ": " + base::os_error_text(ec ? ec.value() : ENOTDIR));
    }
    // Only a connection for changes needs this process to be able to write to the unit folder.
    if (for_changes && ::access(places_.unit_dir.c_str(), W_OK) != 0) {
      return base::fail(places_.unit_dir.string() + ": " + base::last_os_error_text());
    }
    return base::ok();
  }

  base::Result<std::unique_ptr<InstalledService>> open_service(std::string_view name) override {
    const auto path = places_.unit_dir / (std::string(name) + ".service");
    // The model is rebuilt from the unit file on disk, so a missing file fails here.
    auto text = base::read_file(path);
    if (!text) return std::move(text).error();
    return std::unique_ptr<InstalledService>(
        std::make_unique<SystemdService>(places_, std::string(name), read_unit(*text)));
  }

  base::Result<void> check_command(const ServiceConfig& config) const override {
    MVD_TRY(exec_start_of(config));
    return base::ok();
  }

  base::Result<std::unique_ptr<InstalledService>> create_service(const ServiceConfig& config) override {
    MVD_TRY_LET(exec, exec_start_of(config));
    UnitModel model;
    model.display_name = config.display_name;
    model.exec_start = std::move(exec);
    auto service = std::make_unique<SystemdService>(places_, config.name, std::move(model));
    // Only the unit file is written. systemd learns of it when start reloads and enables it.
    MVD_TRY(service->write());
    return std::unique_ptr<InstalledService>(std::move(service));
  }

 private:
  SystemdPlaces places_;
};

}  // namespace

std::unique_ptr<ServiceManager> systemd_service_manager(SystemdPlaces places) {
  return std::make_unique<SystemdManager>(std::move(places));
}

std::unique_ptr<ServiceManager> machine_service_manager() { return systemd_service_manager(SystemdPlaces{}); }

}  // namespace mvd::platform
