#include "runner/usage_sessions.h"

#include <cstdlib>

namespace mvd::runner {

namespace {

bool has_display() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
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
    auto child = base::Child::spawn(options);
    if (!child) return std::move(child).error();
    auto output = std::move(child->stdout_pipe);
    return usage::SessionWorker{std::move(*child), std::move(output)};
  }
};

}  // namespace

std::shared_ptr<usage::WorkerSessions> own_session_workers() { return std::make_shared<OwnSession>(); }

}  // namespace mvd::runner
