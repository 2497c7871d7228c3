#include "runner/usage_sessions.h"

namespace mvd::runner {

namespace {

class UserSessionWorkers final : public usage::WorkerSessions {
 public:
  explicit UserSessionWorkers(std::shared_ptr<platform::Sessions> sessions) : sessions_(std::move(sessions)) {}

  std::vector<usage::UserSession> list() override {
    std::vector<usage::UserSession> out;
    for (const auto& session : sessions_->list_sessions()) {
      out.push_back({session.id, session.state == platform::ConnectState::active, session.locked});
    }
    return out;
  }

  base::Result<usage::SessionWorker> start(std::uint32_t session, const std::string& program,
                                           const std::vector<std::string>& args) override {
    MVD_TRY_LET(child, sessions_->spawn_in_session(session, program, args));
    // Only the reports are read: the worker's input and error streams close here, so it
    // neither waits for input nor blocks on an error stream nobody reads.
    child.stdin_pipe.reset();
    child.stderr_pipe.reset();
    auto output = std::move(child.stdout_pipe);
    return usage::SessionWorker{std::move(child), std::move(output)};
  }

 private:
  std::shared_ptr<platform::Sessions> sessions_;
};

}  // namespace

std::shared_ptr<usage::WorkerSessions> session_workers(std::shared_ptr<platform::Sessions> sessions) {
  return std::make_shared<UserSessionWorkers>(std::move(sessions));
}

}  // namespace mvd::runner
