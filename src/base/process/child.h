#pragma once
// Child processes with one owner: dropping the Child kills the child's whole process
// group and reaps it, so nothing is left running and no zombie stays. As a backstop the
// child is also killed when the thread that started it ends (PR_SET_PDEATHSIG), which
// covers a runner that dies without running its destructors.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/async/runtime.h"
#include "base/process/fd.h"
#include "base/result.h"

namespace mvd::base {

enum class Stdio { Null, Pipe, Inherit };

struct ChildOptions {
  std::string program;  // a path, or a name looked up on PATH
  std::vector<std::string> args;  // without the program
  Stdio stdin_mode = Stdio::Null;
  Stdio stdout_mode = Stdio::Null;
  Stdio stderr_mode = Stdio::Null;
  // With `clear_env` the child starts from an empty environment; `env` then adds to or
  // overrides what it inherits.
  bool clear_env = false;
  std::map<std::string, std::string> env;
  // Start under another account (needs the privilege to switch).
  std::optional<uid_t> uid;
  std::optional<gid_t> gid;
  // The supplementary groups under another account; none when not given.
  std::vector<gid_t> groups;
  // The folder the child starts in; the parent's when not given.
  std::optional<std::string> workdir;
  // Descriptors the child gets as 3, 4, … in this order (a pipe to talk over besides the
  // standard streams); the caller keeps and closes its own copies.
  std::vector<int> extra_fds;
};

class Child {
 public:
  Child() = default;
  Child(Child&&) noexcept;
  Child& operator=(Child&& other) noexcept;
  ~Child();

  // Errors carry the system's text, such as "No such file or directory (os error 2)".
  static Result<Child> spawn(const ChildOptions& options);

  pid_t pid() const;
  // The parent's ends of the pipes asked for (empty otherwise); take them to own them.
  Fd stdin_pipe;
  Fd stdout_pipe;
  Fd stderr_pipe;

  // Does not wait; reaps the child when it has ended.
  bool is_running();
  // The wait status once reaped (as waitpid gives it).
  std::optional<int> status() const;
  // Waits for the child to end without blocking a thread; cancellable.
  Awaitable<int> wait();
  // Blocks the calling thread until the child ends and gives its wait status; for plain
  // threads only, never a thread of the runtime.
  int wait_blocking();
  // SIGKILL to the child's process group; nothing when it has been reaped.
  void kill();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The path a program name resolves to on PATH (a name with a slash is taken as it is).
std::optional<std::string> find_on_path(const std::string& program, const char* path_value);

}  // namespace mvd::base
