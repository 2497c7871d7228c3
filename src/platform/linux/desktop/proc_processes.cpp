#include "platform/linux/desktop/proc_processes.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <sstream>

#include "base/process/child.h"
#include "base/file.h"
#include "base/process/fd.h"
#include "platform/linux/sessions_logind.h"

namespace mvd::platform::linux_desktop {

namespace {

std::optional<std::string> exe_of(std::uint32_t pid) {
  std::error_code ec;
  auto target = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
  if (ec) return std::nullopt;
  return target.string();
}

std::optional<std::vector<std::string>> command_line_of(std::uint32_t pid) {
  auto text = base::read_file("/proc/" + std::to_string(pid) + "/cmdline");
  // A kernel thread or a process that has ended has none.
  if (!text || text->empty()) return std::nullopt;
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < text->size()) {
    auto end = text->find('\0', start);
    if (end == std::string::npos) end = text->size();
    args.emplace_back(text->substr(start, end - start));
    start = end + 1;
  }
  return args;
}

// The effective user id from the status file: /proc's own folder owner turns to root for
// a process that made itself undumpable.
bool runs_as_this_account(std::uint32_t pid) {
  auto text = base::read_file("/proc/" + std::to_string(pid) + "/status");
  if (!text) return false;
  const auto at = text->find("\nUid:");
  if (at == std::string::npos) return false;
  std::istringstream line(text->substr(at + 5, text->find('\n', at + 1) - at - 5));
  unsigned long real = 0, effective = 0;
  if (!(line >> real >> effective)) return false;
  return effective == ::geteuid();
}

// A child this worker started: dropping it or terminating it kills its process group.
class StartedProcess final : public desktop::Process {
 public:
  explicit StartedProcess(base::Child child) : child_(std::move(child)) {}
  std::uint32_t id() const override { return static_cast<std::uint32_t>(child_.pid()); }
  bool running() override { return child_.is_running(); }
  std::optional<std::string> image_path() override { return running() ? exe_of(id()) : std::nullopt; }
  std::optional<std::vector<std::string>> command_line() override {
    return running() ? command_line_of(id()) : std::nullopt;
  }
  bool same_account() override { return runs_as_this_account(id()); }
  std::uint32_t session() override { return session_id_of(id()); }
  void terminate() override {
    child_.kill();
    child_.wait_blocking();
  }

 private:
  base::Child child_;
};

// Any process of the machine, held by its pidfd.
class ListedProcess final : public desktop::Process {
 public:
  ListedProcess(std::uint32_t pid, base::Fd pidfd) : pid_(pid), pidfd_(std::move(pidfd)) {}
  std::uint32_t id() const override { return pid_; }
  bool running() override {
    // A pidfd signalled with 0 fails once the process has ended.
    return ::syscall(SYS_pidfd_send_signal, pidfd_.get(), 0, nullptr, 0) == 0;
  }
  std::optional<std::string> image_path() override {
    auto path = exe_of(pid_);
    // The id may have moved on to another process between the read and now.
    if (!path || !running()) return std::nullopt;
    return path;
  }
  std::optional<std::vector<std::string>> command_line() override {
    auto args = command_line_of(pid_);
    if (!args || !running()) return std::nullopt;
    return args;
  }
  bool same_account() override { return runs_as_this_account(pid_) && running(); }
  std::uint32_t session() override { return session_id_of(pid_); }
  void terminate() override { ::syscall(SYS_pidfd_send_signal, pidfd_.get(), SIGKILL, nullptr, 0); }

 private:
  std::uint32_t pid_;
  base::Fd pidfd_;
};

}  // namespace

base::Result<std::unique_ptr<desktop::Process>> ProcProcesses::start(const desktop::LaunchSpec& spec) {
  base::ChildOptions options;
  options.program = spec.path;
  options.args = spec.args;
  options.workdir = spec.workdir;
  auto child = base::Child::spawn(options);
  if (!child) return std::move(child).error();
  return std::unique_ptr<desktop::Process>(new StartedProcess(std::move(*child)));
}

base::Result<std::unique_ptr<desktop::Process>> ProcProcesses::activate_packaged(const std::string&) {
  return base::fail("packaged apps do not exist on this system");
}

std::vector<std::unique_ptr<desktop::Process>> ProcProcesses::list() {
  std::vector<std::unique_ptr<desktop::Process>> out;
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const auto name = it->path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return std::isdigit((unsigned char)c); }))
      continue;
    const auto pid = static_cast<std::uint32_t>(std::stoul(name));
    base::Fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (!pidfd) continue;
    out.push_back(std::make_unique<ListedProcess>(pid, std::move(pidfd)));
  }
  return out;
}

}  // namespace mvd::platform::linux_desktop
