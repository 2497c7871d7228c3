#pragma once
// The user sessions of this computer, as the runner needs them to start its desktop
// worker in the desktop user's session: the list of sessions with their state, the choice
// of the session of a configured account, and the start of a program inside a session
// under its user, with its standard streams piped.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/process/child.h"
#include "base/result.h"

namespace mvd::platform {

enum class ConnectState { active, disconnected, other };
// "Active", "Disconnected", "Other".
std::string_view connect_state_name(ConnectState state);

struct SessionInfo {
  std::string user;  // "{domain}\{user}", or the user name alone without a domain
  std::uint32_t id = 0;
  ConnectState state = ConnectState::other;
  std::optional<bool> locked;  // absent when the session does not say
  friend bool operator==(const SessionInfo&, const SessionInfo&) = default;
};

struct AccountName {
  std::string domain;  // may be empty
  std::string user;    // may be empty
  friend bool operator==(const AccountName&, const AccountName&) = default;
};

// "DOMAIN\user" splits at the first backslash; "user@dns.domain" gives the user and the
// domain's first label; anything else is a bare user name.
AccountName parse_account(std::string_view text);

// Whether the configured account names a session's user: user parts equal ignoring
// ASCII case, and the domains compatible. A configured domain "." is this computer and
// matches any domain; so does an empty domain on the session's side. A bare configured
// name matches only an account of this computer (`local_domain`, compared ignoring ASCII
// case), never a user of the same name from another domain.
bool account_matches(std::string_view account, std::string_view session_user, std::string_view local_domain);

// Of the sessions that match the account, the first active one, else the first one.
std::optional<SessionInfo> choose_user_session(const std::vector<SessionInfo>& sessions, std::string_view account,
                                               std::string_view local_domain);

class Sessions {
 public:
  virtual ~Sessions() = default;
  // In the platform's order; never fails (an unreadable list is empty).
  virtual std::vector<SessionInfo> list_sessions() = 0;
  // The domain that stands for this computer (its host name).
  virtual std::string local_domain() = 0;
  // Starts `program` with `args` in the session, under its user, with piped standard
  // streams; the child is killed when the returned Child goes. The error is the
  // system's text of the step that failed.
  virtual base::Result<base::Child> spawn_in_session(std::uint32_t session, const std::string& program,
                                                     const std::vector<std::string>& args) = 0;

  std::optional<SessionInfo> find_user_session(std::string_view account) {
    return choose_user_session(list_sessions(), account, local_domain());
  }
};

// The sessions of this computer.
std::shared_ptr<Sessions> system_sessions();

// The path of the running program, as the system reports it; the error is the system's
// text.
base::Result<std::string> running_executable();

}  // namespace mvd::platform
