/*
 * Lists logged-on sessions and starts programs in one of them. Sessions come from logind's
 * per-session key=value files. When logind lists none and DISPLAY is set, this process's own
 * session is used instead. spawn_in_session finds the session by id and builds a fresh environment
 * for its user with the display, X authority, runtime folder and session bus. When that user is
 * not the effective one, it also switches to the user's ids and groups.
 */
#include "platform/sessions.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>

#include "base/env.h"
#include "base/os_error.h"
#include "platform/host.h"
#include "platform/linux/sessions_logind.h"

extern char** environ;

namespace mvd::platform {

namespace {

namespace fs = std::filesystem;

// logind keeps one key=value file per session here; sd-login reads the same files.
constexpr const char* kLogindSessions = "/run/systemd/sessions";

// from_environment marks the fallback session, whose display-related variables are copied from
// this process.
struct SessionDetail {
  SessionInfo info;
  std::string name;     // the user name alone
  std::string display;  // empty when not known
  bool from_environment = false;
};

// Lines without '=' and lines starting with '#' are skipped. A value is everything after the first
// '=', and the first of two equal keys wins, since emplace does not overwrite.
std::map<std::string, std::string> read_key_values(const fs::path& path) {
  std::map<std::string, std::string> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    const auto eq = line.find('=');
    if (eq == std::string::npos || line.starts_with("#")) continue;
    out.emplace(line.substr(0, eq), line.substr(eq + 1));
  }
  return out;
}

std::vector<SessionDetail> logind_sessions() {
  std::vector<SessionDetail> out;
  std::error_code error;
  std::vector<fs::path> files;
  // A listing error, such as an absent folder, leaves files empty and so yields no logind
  // sessions.
  for (const auto& entry : fs::directory_iterator(kLogindSessions, error)) {
    if (entry.is_regular_file(error)) files.push_back(entry.path());
  }
  // The names are sorted as strings, so "10" comes before "2".
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    // Files whose names session_number rejects are skipped, as are sessions with no USER.
    const auto id = session_number(file.filename().string());
    if (!id) continue;
    auto values = read_key_values(file);
    const auto& name = values["USER"];
    if (name.empty()) continue;
    SessionDetail detail;
    detail.name = name;
    detail.display = values["DISPLAY"];
    detail.info.user = local_account_name(name);
    detail.info.id = *id;
    const auto& state = values["STATE"];
    // "active" is the foreground session and "online" is logged on but not in front. Every other
    // state, such as "closing", is other.
    detail.info.state = state == "active"   ? ConnectState::active
                        : state == "online" ? ConnectState::disconnected  // logged on, not in the foreground
                                            : ConnectState::other;
    detail.info.locked = logind_locked_hint(file.filename().string());
    out.push_back(std::move(detail));
  }
  return out;
}

// Where logind lists no session, the session this runner was started in, when it has a display.
std::vector<SessionDetail> environment_session() {
  const auto display = base::env_or("DISPLAY");
  if (display.empty()) return {};
  const std::string name = effective_account_name();
  if (name.empty()) return {};
  SessionDetail detail;
  detail.name = name;
  detail.display = display;
  detail.from_environment = true;
  detail.info.user = local_account_name(name);
  detail.info.id = own_session_id();
  detail.info.state = ConnectState::active;
  // The lock hint is read under the name logind_session_name gives for this process id.
  detail.info.locked = logind_locked_hint(logind_session_name(static_cast<std::uint32_t>(::getpid())));
  return {std::move(detail)};
}

// A display that logind lists no session for (a container's or a test's X server) is
// still the runner's own session.
std::vector<SessionDetail> all_sessions() {
  auto listed = logind_sessions();
  // The fallback applies only when logind lists nothing, so a DISPLAY-only session is never added
  // beside listed ones.
  if (!listed.empty()) return listed;
  return environment_session();
}

class LinuxSessions final : public Sessions {
 public:
  std::vector<SessionInfo> list_sessions() override {
    std::vector<SessionInfo> out;
    for (auto& detail : all_sessions()) out.push_back(std::move(detail.info));
    return out;
  }

  std::string local_domain() override { return host_name(); }

  base::Result<base::Child> spawn_in_session(std::uint32_t session, const std::string& program,
                                             const std::vector<std::string>& args) override {
    std::optional<SessionDetail> found;
    for (auto& detail : all_sessions()) {
      // When ids repeat, the last match wins.
      if (detail.info.id == session) found = std::move(detail);
    }
    // An unknown session and an unknown account both report ENOENT.
    if (!found) return base::fail(base::os_error_text(ENOENT));
    std::vector<char> buffer(16384);
    passwd entry;
    passwd* account = nullptr;
    if (::getpwnam_r(found->name.c_str(), &entry, buffer.data(), buffer.size(), &account) != 0 || !account)
      return base::fail(base::os_error_text(ENOENT));

    base::ChildOptions options;
    options.program = program;
    options.args = args;
    // All three standard streams are pipes to the caller.
    options.stdin_mode = options.stdout_mode = options.stderr_mode = base::Stdio::Pipe;
    options.clear_env = true;
    const std::string home = account->pw_dir ? account->pw_dir : "/";
    // Nothing else of this process's environment passes on. LANG is kept from this process or
    // defaults to C.UTF-8.
    options.env = {{"PATH", "/usr/local/bin:/usr/bin:/bin"},
                   {"HOME", home},
                   {"USER", found->name},
                   {"LOGNAME", found->name},
                   {"LANG", base::env_or("LANG", "C.UTF-8")}};
    if (!found->display.empty()) options.env["DISPLAY"] = found->display;
    if (auto log = base::env_or("MAROVINDALE_LOG"); !log.empty()) options.env["MAROVINDALE_LOG"] = log;
    std::error_code error;
    // The fallback session is this process's own, so its variables apply as they are. For a logind
    // session they are found under the user's home and /run/user/<uid>, and each is set only if it
    // exists.
    if (found->from_environment) {
      for (const char* name : {"XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"}) {
        if (auto value = base::env_or(name); !value.empty()) options.env[name] = value;
      }
    } else {
      if (fs::exists(home + "/.Xauthority", error)) options.env["XAUTHORITY"] = home + "/.Xauthority";
      const auto runtime = "/run/user/" + std::to_string(account->pw_uid);
      if (fs::is_directory(runtime, error)) options.env["XDG_RUNTIME_DIR"] = runtime;
      if (fs::exists(runtime + "/bus", error)) options.env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + runtime + "/bus";
    }
    // Ids change only when the session's user differs from the effective one, so spawning in one's
    // own session needs no privilege.
    if (account->pw_uid != ::geteuid()) {
      options.uid = account->pw_uid;
      options.gid = account->pw_gid;
      // When 64 groups are too few, getgrouplist fails but sets count to the number needed, and
      // the second call fills the grown vector. count is clamped at zero before the final resize.
      int count = 64;
      std::vector<gid_t> groups(count);
      if (::getgrouplist(found->name.c_str(), account->pw_gid, groups.data(), &count) < 0) {
        groups.resize(count);
        ::getgrouplist(found->name.c_str(), account->pw_gid, groups.data(), &count);
      }
      groups.resize(std::max(count, 0));
      options.groups = std::move(groups);
    }
    return base::Child::spawn(options);
  }
};

}  // namespace

std::shared_ptr<Sessions> system_sessions() { return std::make_shared<LinuxSessions>(); }

base::Result<std::string> running_executable() {
  std::error_code error;
  // This link names the executable file of the current process.
  auto path = fs::read_symlink("/proc/self/exe", error);
  if (error) return base::fail(base::os_error_text(error.value()));
  return path.string();
}

}  // namespace mvd::platform
