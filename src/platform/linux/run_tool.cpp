/*
 * Runs a tool given by an absolute path, with standard input from /dev/null and both output
 * streams sharing one pipe. It reads the pipe until it closes and then waits for the exit status.
 * tool_failure turns a run into an error naming the command, its status and its last line of
 * output.
 */
#include "platform/linux/run_tool.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "base/os_error.h"

extern char** environ;

namespace mvd::platform {

base::Result<ToolRun> run_tool(const std::filesystem::path& tool, const std::vector<std::string>& args) {
  // posix_spawn does not search PATH, and a relative path would resolve against the current
  // folder, so only an absolute path is run.
  if (!tool.is_absolute()) return base::fail("refusing to run " + tool.string() + ": not an absolute path");
  std::vector<std::string> words = {tool.string()};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into the strings of words, so words must not change before the spawn.
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return base::fail(base::last_os_error_text());
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  // The parent's copy of the write end must close next. Otherwise the read below never sees end of
  // file, because this process would still hold the pipe open. The dup2 copies on 1 and 2 survive
  // exec even though the pipe is O_CLOEXEC.
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  if (spawned != 0) {
    ::close(pipe_fds[0]);
    return base::fail(base::os_error_text(spawned));
  }

  ToolRun run;
  char buffer[4096];
  for (;;) {
    const auto n = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (n > 0) {
      run.output.append(buffer, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  ::close(pipe_fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return base::fail(base::last_os_error_text());
  }
  // A run ended by a signal reports 128 plus the signal number, so SIGKILL (9) gives 137.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

base::Error tool_failure(const std::filesystem::path& tool, const std::vector<std::string>& args, const ToolRun& run) {
  std::string command = tool.string();
  for (const auto& a : args) command += " " + a;
  std::string message = command + ": exited with status " + std::to_string(run.status);
  std::string_view output = run.output;
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.remove_suffix(1);
  // Trailing line breaks were trimmed first, so what remains is the last non-empty line: "a\nb\n"
  // gives "b".
  if (auto line = output.rfind('\n'); line != std::string_view::npos) output.remove_prefix(line + 1);
  if (!output.empty()) message += ": " + std::string(output);
  return base::fail(message);
}

}  // namespace mvd::platform
