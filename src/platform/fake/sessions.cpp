/*
 * Scripted Sessions for tests: list_sessions and local_domain return what the setters stored.
 * spawn_in_session records the session and arguments of every start, then either fails as scripted
 * or spawns the program as an ordinary child of this process. One mutex guards every field, so
 * test and worker threads can share the object.
 */
#include "platform/fake/sessions.h"

namespace mvd::platform {

std::vector<SessionInfo> FakeSessions::list_sessions() {
  std::lock_guard lock(mutex_);
  return sessions_;
}

std::string FakeSessions::local_domain() {
  std::lock_guard lock(mutex_);
  return local_domain_;
}

base::Result<base::Child> FakeSessions::spawn_in_session(std::uint32_t session, const std::string& program,
                                                         const std::vector<std::string>& args) {
  {
    std::lock_guard lock(mutex_);
    // Recorded even when the start then fails.
    started_in_.push_back(session);
    last_args_ = args;
    if (start_error_) return base::fail(*start_error_);
  }
  base::ChildOptions options;
  options.program = program;
  options.args = args;
  // All three streams are piped; the session id plays no part in the spawn.
  options.stdin_mode = options.stdout_mode = options.stderr_mode = base::Stdio::Pipe;
  return base::Child::spawn(options);
}

void FakeSessions::set_sessions(std::vector<SessionInfo> sessions) {
  std::lock_guard lock(mutex_);
  sessions_ = std::move(sessions);
}

void FakeSessions::set_local_domain(std::string domain) {
  std::lock_guard lock(mutex_);
  local_domain_ = std::move(domain);
}

void FakeSessions::fail_starts(std::string error) {
  std::lock_guard lock(mutex_);
  start_error_ = std::move(error);
}

std::vector<std::uint32_t> FakeSessions::started_in() {
  std::lock_guard lock(mutex_);
  return started_in_;
}

std::vector<std::string> FakeSessions::last_args() {
  std::lock_guard lock(mutex_);
  return last_args_;
}

}  // namespace mvd::platform
