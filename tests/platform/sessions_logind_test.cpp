#include "platform/linux/sessions_logind.h"

#include <gtest/gtest.h>
#include <systemd/sd-login.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "base/process/child.h"
#include "platform/host.h"
#include "platform/sessions.h"
#include "support/logind_stand_in.h"
#include "support/scratch_dir.h"

namespace mvd::platform {
namespace {

using mvd::testing::LogindStandIn;
using mvd::testing::ScopedEnv;

// Whether sd-login places this process in a session; where it does, its answer wins over
// whatever the environment of the test says.
bool in_logind_session() {
  char* name = nullptr;
  const bool found = ::sd_pid_get_session(0, &name) >= 0;
  std::free(name);
  return found;
}

TEST(LogindSessions, NumbersOfSessionNames) {
  struct Case {
    std::string_view name;
    std::optional<std::uint32_t> want;
  };
  const Case cases[] = {
      {"3", 3u},           {"4294967295", 4294967295u}, {"c1", 0x80000001u}, {"c0", 0x80000000u},
      {"c2147483647", 0xFFFFFFFFu},
      {"c2147483648", std::nullopt},  // would collide with the plain numbers
      {"c", std::nullopt}, {"", std::nullopt},          {"-1", std::nullopt}, {"3a", std::nullopt},
      {"x3", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(session_number(c.name), c.want) << c.name;
}

TEST(LogindSessions, TheSessionOfAProcessOutsideLogind) {
  if (in_logind_session()) GTEST_SKIP() << "sd-login names this process's session";
  {
    ScopedEnv id("XDG_SESSION_ID", "c7");
    EXPECT_EQ(logind_session_name(static_cast<std::uint32_t>(::getpid())), "c7");
    EXPECT_EQ(own_session_id(), 0x80000007u);
  }
  {
    ScopedEnv id("XDG_SESSION_ID", std::nullopt);
    EXPECT_EQ(own_session_id(), 0u);
  }
  // Another process: the id its logon was given, read from its own environment.
  base::ChildOptions options;
  options.program = "cat";
  options.stdin_mode = base::Stdio::Pipe;
  options.env = {{"XDG_SESSION_ID", "12"}};
  auto child = base::Child::spawn(options);
  ASSERT_TRUE(child) << child.error().message;
  EXPECT_EQ(session_id_of(static_cast<std::uint32_t>(child->pid())), 12u);
  child->stdin_pipe = {};  // end of input ends cat
  child->wait_blocking();
  EXPECT_EQ(session_id_of(0xFFFFFFF0u), 0u);  // no such process
}

TEST(LogindSessions, LockedHintOverTheSystemBus) {
  LogindStandIn logind({{"c7", true}, {"4", false}});
  ASSERT_TRUE(logind.ok()) << "the test bus did not start";
  ScopedEnv bus("DBUS_SYSTEM_BUS_ADDRESS", logind.address());
  struct Case {
    std::string session;
    std::optional<bool> want;
  };
  const Case cases[] = {{"c7", true}, {"4", false}, {"9", std::nullopt}, {"", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(logind_locked_hint(c.session), c.want) << c.session;
  logind.set_locked("c7", false);
  logind.set_locked("4", true);
  EXPECT_EQ(logind_locked_hint("c7"), false);
  EXPECT_EQ(logind_locked_hint("4"), true);
}

TEST(LogindSessions, NoBusNoHint) {
  mvd::testing::ShortTempDir dir;
  ScopedEnv bus("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (dir.path() / "none").string());
  EXPECT_EQ(logind_locked_hint("1"), std::nullopt);
}

// Where logind lists no session the list holds the session the runner runs in, with the
// same id the worker's greeting gives and the locked state logind tells.
TEST(LogindSessions, TheRunnersOwnSessionCarriesLogindsFacts) {
  std::error_code error;
  if (in_logind_session() || !std::filesystem::is_empty("/run/systemd/sessions", error))
    GTEST_SKIP() << "logind lists the sessions here";
  LogindStandIn logind({{"c7", true}});
  ASSERT_TRUE(logind.ok()) << "the test bus did not start";
  ScopedEnv bus("DBUS_SYSTEM_BUS_ADDRESS", logind.address());
  ScopedEnv display("DISPLAY", ":97");
  ScopedEnv id("XDG_SESSION_ID", "c7");
  ScopedEnv user("USER", "someone-else");  // the account database names the user
  auto sessions = system_sessions()->list_sessions();
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0].id, own_session_id());
  EXPECT_EQ(sessions[0].id, 0x80000007u);
  EXPECT_EQ(sessions[0].user, current_user_name());
  EXPECT_EQ(sessions[0].locked, true);
  EXPECT_EQ(sessions[0].state, ConnectState::active);
  logind.set_locked("c7", false);
  EXPECT_EQ(system_sessions()->list_sessions().at(0).locked, false);
}

}  // namespace
}  // namespace mvd::platform
