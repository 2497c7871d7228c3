#pragma once
// Scripted user sessions for tests: the table of sessions is whatever the test puts in,
// and a start runs the program as the test's own user (or fails as scripted), noting the
// session it was asked for.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/sessions.h"

namespace mvd::platform {

class FakeSessions final : public Sessions {
 public:
  std::vector<SessionInfo> list_sessions() override;
  std::string local_domain() override;
  base::Result<base::Child> spawn_in_session(std::uint32_t session, const std::string& program,
                                             const std::vector<std::string>& args) override;

  void set_sessions(std::vector<SessionInfo> sessions);
  void set_local_domain(std::string domain);
  // Every later start fails with this text.
  void fail_starts(std::string error);
  // The session ids starts were asked for, in order.
  std::vector<std::uint32_t> started_in();
  // The arguments of the last start.
  std::vector<std::string> last_args();

 private:
  std::mutex mutex_;
  std::vector<SessionInfo> sessions_;
  std::string local_domain_ = "PC01";
  std::optional<std::string> start_error_;
  std::vector<std::uint32_t> started_in_;
  std::vector<std::string> last_args_;
};

}  // namespace mvd::platform
