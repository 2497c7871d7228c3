/*
 * Starts a program as a child process in its own process group and owns it until it is reaped.
 * Before fork, spawn resolves the program on PATH, wires each standard stream to /dev/null, the
 * parent's own descriptor or a new pipe, and builds argv and the merged environment. In the child,
 * run_child resets signals, switches account and directory and places descriptors, then calls
 * execve. A failure there comes back as an errno value over a report pipe that spawn reads. State
 * keeps the pid, a pidfd and the reaped status behind a mutex shared by kill, the reap paths and
 * status.
 */
#include "base/process/child.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cerrno>
#include <cstring>
#include <mutex>

extern char** environ;

namespace mvd::base {

struct Child::State {
  pid_t pid = -1;
  Fd pidfd;
  std::mutex mutex;
  std::optional<int> status;  // set once reaped; the pid may be reused from then on

  // Reaps without blocking when `block` is false. Returns whether the child is reaped.
  bool reap(bool block) {
    std::lock_guard lock(mutex);
    if (status) return true;
    int wait_status = 0;
    pid_t got;
    // Retrying on EINTR keeps an interrupting signal from being taken as the child being gone.
    do {
      got = ::waitpid(pid, &wait_status, block ? 0 : WNOHANG);
    } while (got < 0 && errno == EINTR);
    if (got == pid) {
      status = wait_status;
      return true;
    }
    if (got < 0) {  // not our child any more (reaped elsewhere): treat as gone
      status = -1;
      return true;
    }
    return false;
  }
};

namespace {

bool is_executable_file(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::vector<std::string> build_environment(const ChildOptions& options) {
  std::map<std::string, std::string> merged;
  if (!options.clear_env) {
    // Entries without '=' are skipped, and the first of duplicate names is kept because emplace
    // does not overwrite; options.env then overrides any inherited value.
    for (char** entry = environ; entry && *entry; ++entry) {
      std::string_view text(*entry);
      auto eq = text.find('=');
      if (eq == std::string_view::npos) continue;
      merged.emplace(std::string(text.substr(0, eq)), std::string(text.substr(eq + 1)));
    }
  }
  for (const auto& [key, value] : options.env) merged[key] = value;
  std::vector<std::string> out;
  out.reserve(merged.size());
  for (const auto& [key, value] : merged) out.push_back(key + "=" + value);
  return out;
}

constexpr std::size_t kMaxExtraFds = 8;

// Only async-signal-safe calls from here on: the parent may have other threads.
[[noreturn]] void run_child(const char* program, char* const* argv, char* const* envp, int stdio[3],
                            int error_fd, pid_t parent, const ChildOptions& options) {
  // Writes the errno value as raw bytes to the report pipe, which spawn reads as a failure, then
  // exits with 127.
  auto fail_with = [&error_fd](int error) {
    [[maybe_unused]] auto written = ::write(error_fd, &error, sizeof error);
    ::_exit(127);
  };
  ::setpgid(0, 0);
  // A blocked signal mask and ignored dispositions would otherwise carry over into the new
  // program.
  sigset_t all;
  sigemptyset(&all);
  ::sigprocmask(SIG_SETMASK, &all, nullptr);
  for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);
  // Another account never keeps the runner's supplementary groups, only its own.
  if (options.uid || options.gid) {
    // Groups and gid are set before setuid, because dropping the user id first could remove the
    // right to change them.
    if (::setgroups(options.groups.size(), options.groups.data()) != 0) fail_with(errno);
  }
  if (options.gid) {
    if (::setgid(*options.gid) != 0) fail_with(errno);
  }
  if (options.uid) {
    if (::setuid(*options.uid) != 0) fail_with(errno);
  }
  if (options.workdir && ::chdir(options.workdir->c_str()) != 0) fail_with(errno);
  // After the switch of account, which clears it.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(127);  // the parent went before the backstop was set
  // Every source that is itself a low descriptor moves out of the way first, so that one
  // dup2 cannot clobber the source of the next; so does the error report.
  const int first_free = 3 + static_cast<int>(options.extra_fds.size());
  // Fixed arrays, since nothing may allocate here; spawn refuses more than kMaxExtraFds extra
  // descriptors before it forks.
  int* sources[3 + kMaxExtraFds];
  int extra[kMaxExtraFds];
  int count = 0;
  for (int target = 0; target < 3; ++target) sources[count++] = &stdio[target];
  for (std::size_t i = 0; i < options.extra_fds.size(); ++i) {
    extra[i] = options.extra_fds[i];
    sources[count++] = &extra[i];
  }
  for (int i = 0; i < count; ++i) {
    // With extra_fds {1} and stdout inherited, target 3's source is 1, which is below first_free 4
    // and not 3, so it moves to 4 or above.
    if (*sources[i] < first_free && *sources[i] != i) {
      *sources[i] = ::fcntl(*sources[i], F_DUPFD_CLOEXEC, first_free);
      if (*sources[i] < 0) fail_with(errno);
    }
  }
  if (error_fd < first_free) {
    error_fd = ::fcntl(error_fd, F_DUPFD_CLOEXEC, first_free);
    if (error_fd < 0) ::_exit(127);
  }
  for (int target = 0; target < count; ++target) {
    if (*sources[target] == target) {
      // dup2 onto itself would keep a close-on-exec flag.
      int flags = ::fcntl(target, F_GETFD);
      if (flags >= 0) ::fcntl(target, F_SETFD, flags & ~FD_CLOEXEC);
    } else if (::dup2(*sources[target], target) < 0) {
      fail_with(errno);
    }
  }
  // Only the descriptors asked for and the error report reach the program.
  if (error_fd > first_free) ::close_range(first_free, error_fd - 1, 0);
  ::close_range(error_fd + 1, ~0U, 0);
  ::execve(program, argv, envp);
  fail_with(errno);
  ::_exit(127);
}

}  // namespace

std::optional<std::string> find_on_path(const std::string& program, const char* path_value) {
  // A name containing a slash is returned as given, without checking that it exists.
  if (program.find('/') != std::string::npos) return program;
  std::string_view path = path_value ? path_value : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    auto colon = path.find(':');
    std::string dir(path.substr(0, colon));
    // An empty PATH element means the current directory: "/bin::" also tries "./program".
    if (dir.empty()) dir = ".";
    auto candidate = dir + "/" + program;
    if (is_executable_file(candidate)) return candidate;
    if (colon == std::string_view::npos) return std::nullopt;
    path.remove_prefix(colon + 1);
  }
}

Result<Child> Child::spawn(const ChildOptions& options) {
  if (options.extra_fds.size() > kMaxExtraFds) return fail("too many descriptors for the child");
  // PATH in options.env wins over the parent's, because that is the environment the program runs
  // with.
  auto path_value = options.env.count("PATH") ? options.env.at("PATH").c_str() : std::getenv("PATH");
  auto program = find_on_path(options.program, path_value);
  if (!program) return fail(os_error_text(ENOENT));

  Fd null_in(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  Fd null_out(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  if (!null_in || !null_out) return fail(os_error_text(errno));

  Child child;
  Fd child_ends[3];
  const Stdio modes[3] = {options.stdin_mode, options.stdout_mode, options.stderr_mode};
  Fd* parent_ends[3] = {&child.stdin_pipe, &child.stdout_pipe, &child.stderr_pipe};
  int stdio[3];
  for (int i = 0; i < 3; ++i) {
    switch (modes[i]) {
      case Stdio::Null:
        stdio[i] = i == 0 ? null_in.get() : null_out.get();
        break;
      case Stdio::Inherit:
        stdio[i] = i;
        break;
      case Stdio::Pipe: {
        MVD_TRY_LET(pipe, make_pipe());
        // For stdin the child reads and the parent writes; for stdout and stderr the roles are
        // reversed.
        if (i == 0) {
          child_ends[i] = std::move(pipe.read);
          *parent_ends[i] = std::move(pipe.write);
        } else {
          child_ends[i] = std::move(pipe.write);
          *parent_ends[i] = std::move(pipe.read);
        }
        stdio[i] = child_ends[i].get();
        break;
      }
    }
  }

  MVD_TRY_LET(report, make_pipe());

  // Everything execve needs is built before fork, since the child may only make async-signal-safe
  // calls; argv[0] is the name as given, not the resolved path.
  std::vector<std::string> args_text;
  args_text.push_back(options.program);
  args_text.insert(args_text.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  for (auto& arg : args_text) argv.push_back(arg.data());
  argv.push_back(nullptr);
  auto env_text = build_environment(options);
  std::vector<char*> envp;
  for (auto& entry : env_text) envp.push_back(entry.data());
  envp.push_back(nullptr);

  pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid < 0) return fail(os_error_text(errno));
  if (pid == 0) run_child(program->c_str(), argv.data(), envp.data(), stdio, report.write.get(), parent, options);

  // Set the group from this side too, so a kill of the group cannot miss a fresh child.
  ::setpgid(pid, pid);
  child.state_ = std::make_unique<State>();
  child.state_->pid = pid;
  // If pidfd_open fails, wait has no descriptor to await and falls back to a blocking reap.
  child.state_->pidfd.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  // The parent drops its copies of the child's pipe ends and the report's write end; while these
  // stay open, reads on the other ends would not see end of file.
  for (auto& end : child_ends) end.reset();
  report.write.reset();

  int error = 0;
  ssize_t got;
  do {
    got = ::read(report.read.get(), &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  // Only a full int counts as a failure report from run_child; anything else is taken as a started
  // child.
  if (got == sizeof error) {
    // The child has already exited with 127 or is about to, so this blocking reap leaves no
    // zombie.
    child.state_->reap(true);
    child.state_.reset();
    return fail(os_error_text(error));
  }
  return child;
}

Child::Child(Child&&) noexcept = default;

// The current child is killed and reaped before this one takes over the other, so no process is
// left without an owner.
Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    kill();
    if (state_) state_->reap(true);
    state_ = std::move(other.state_);
    stdin_pipe = std::move(other.stdin_pipe);
    stdout_pipe = std::move(other.stdout_pipe);
    stderr_pipe = std::move(other.stderr_pipe);
  }
  return *this;
}

Child::~Child() {
  if (!state_) return;
  kill();
  state_->reap(true);
}

pid_t Child::pid() const { return state_ ? state_->pid : -1; }

// Polls without blocking; a child reaped by this call or earlier no longer counts as running.
bool Child::is_running() { return state_ && !state_->reap(false); }

std::optional<int> Child::status() const {
  if (!state_) return std::nullopt;
  std::lock_guard lock(state_->mutex);
  return state_->status;
}

void Child::kill() {
  if (!state_) return;
  std::lock_guard lock(state_->mutex);
  // The whole group, even after the leader was reaped: browsers leave helper processes
  // behind otherwise. A group id stays reserved while any member lives.
  ::kill(-state_->pid, SIGKILL);
  // After reaping, the pid may be reused, so the leader is signalled directly only while it is
  // still unreaped.
  if (!state_->status) ::kill(state_->pid, SIGKILL);
}

int Child::wait_blocking() {
  if (!state_) return -1;
  state_->reap(true);
  return *status();
}

Awaitable<int> Child::wait() {
  if (!state_) co_return -1;
  if (!state_->reap(false) && state_->pidfd) {
    auto executor = co_await asio::this_coro::executor;
    // Waits on a duplicate of the pidfd, which becomes readable when the process exits; the
    // stream_descriptor closes the duplicate when it is destroyed, not the stored pidfd.
    asio::posix::stream_descriptor exited(executor, ::dup(state_->pidfd.get()));
    co_await exited.async_wait(asio::posix::stream_descriptor::wait_read, asio::use_awaitable);
  }
  // Once the pidfd has reported the exit, this reap returns at once; without a pidfd it blocks
  // until the child exits.
  state_->reap(true);
  co_return *status();
}

}  // namespace mvd::base
