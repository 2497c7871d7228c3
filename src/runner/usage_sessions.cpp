#include "runner/usage_sessions.h"

#include "base/env.h"

namespace mvd::runner {

namespace {

bool has_display() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    if (!base::env_or(name).empty()) return true;
  }
  return false;
}

class OwnSession final : public usage::WorkerSessions {
 public:
  std::vector<usage::UserSession> list() override {
    if (!has_display()) return {};
    return {usage::UserSession{0, true, std::nullopt}};
  }
  base::Result<usage::SessionWorker> start(std::uint32_t, const std::string& program,
                                           const std::vector<std::string>& args) override {
    base::ChildOptions options;
    options.program = program;
    options.args = args;
    options.stdout_mode = base::Stdio::Pipe;
    MVD_TRY_LET(child, base::Child::spawn(options));
    auto output = std::move(child.stdout_pipe);
    return usage::SessionWorker{std::move(child), std::move(output)};
  }
};

}  // namespace

std::shared_ptr<usage::WorkerSessions> own_session_workers() { return std::make_shared<OwnSession>(); }

}  // namespace mvd::runner
