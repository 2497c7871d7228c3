#pragma once
// What logind knows of sessions, as the session list and the desktop worker both need it:
// the session a process belongs to and whether a session's screen is locked. The session
// list, the worker's greeting and the processes of the desktop all name sessions through
// these functions, so that one session has one id everywhere.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mvd::platform {

// logind names sessions with a number, or "c" and a number when it has no audit session;
// the latter get the top bit so the two kinds never collide. Nothing for other names.
std::optional<std::uint32_t> session_number(std::string_view name);

// logind's name of the session of a process ("3", "c1"): sd-login's answer, else the
// XDG_SESSION_ID that logind gave the process's logon (a process started outside the
// session's scope keeps it). Empty when neither is known.
std::string logind_session_name(std::uint32_t pid);

// The session id of a process (see session_number); 0 when it cannot be told.
std::uint32_t session_id_of(std::uint32_t pid);

// The session id of this process; 0 when it cannot be told.
std::uint32_t own_session_id();

// logind's LockedHint of the session, asked over the system bus (DBUS_SYSTEM_BUS_ADDRESS
// names another bus, as for every sd-bus client). Nothing when the bus, logind or the
// session does not answer.
std::optional<bool> logind_locked_hint(const std::string& session_name);

}  // namespace mvd::platform
