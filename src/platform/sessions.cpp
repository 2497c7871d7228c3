#include "platform/sessions.h"

#include <algorithm>

#include "base/unicode.h"

namespace mvd::platform {

std::string_view connect_state_name(ConnectState state) {
  switch (state) {
    case ConnectState::active: return "Active";
    case ConnectState::disconnected: return "Disconnected";
    case ConnectState::other: return "Other";
  }
  return "Other";
}

AccountName parse_account(std::string_view text) {
  if (const auto slash = text.find('\\'); slash != std::string_view::npos)
    return {std::string(text.substr(0, slash)), std::string(text.substr(slash + 1))};
  if (const auto at = text.find('@'); at != std::string_view::npos) {
    const auto domain = text.substr(at + 1);
    return {std::string(domain.substr(0, domain.find('.'))), std::string(text.substr(0, at))};
  }
  return {{}, std::string(text)};
}

namespace {

bool same_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && base::ascii_lower(a) == base::ascii_lower(b);
}

}  // namespace

bool account_matches(std::string_view account, std::string_view session_user, std::string_view local_domain) {
  const auto configured = parse_account(account);
  const auto session = parse_account(session_user);
  if (!same_ignoring_ascii_case(configured.user, session.user)) return false;
  if (configured.domain == "." || session.domain.empty()) return true;
  if (configured.domain.empty()) return same_ignoring_ascii_case(session.domain, local_domain);
  return same_ignoring_ascii_case(configured.domain, session.domain);
}

std::optional<SessionInfo> choose_user_session(const std::vector<SessionInfo>& sessions, std::string_view account,
                                               std::string_view local_domain) {
  std::optional<SessionInfo> first;
  for (const auto& session : sessions) {
    if (!account_matches(account, session.user, local_domain)) continue;
    if (session.state == ConnectState::active) return session;
    if (!first) first = session;
  }
  return first;
}

}  // namespace mvd::platform
