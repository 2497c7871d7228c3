/*
 * Checks how account names split into domain and user, and how an account matches a session user
 * given this computer's name. It also checks which session is picked for a user: an active
 * matching session wins even when listed later, and a disconnected one is used when none is
 * active. The fake session source finds a user the same way. The last test only checks the real
 * session list and the path of the running test binary.
 */
#include "platform/sessions.h"

#include <gtest/gtest.h>

#include "platform/fake/sessions.h"

namespace mvd::platform {
namespace {

TEST(Accounts, SplitIntoDomainAndUser) {
  struct Case {
    std::string_view text;
    AccountName want;
  };
  // The split is at the first backslash, so "CORP\\a\\b" keeps "a\\b" as the user, and "a@b\\c"
  // shows a backslash wins over @. Without a backslash, @ gives the user before it and, as the
  // domain, the first dot-separated label after it.
  const Case cases[] = {
      {"CORP\\alice", {"CORP", "alice"}},     {"CORP\\a\\b", {"CORP", "a\\b"}},
      {"alice@corp.example.com", {"corp", "alice"}}, {"alice@corp", {"corp", "alice"}},
      {"alice", {"", "alice"}},               {".\\alice", {".", "alice"}},
      {"", {"", ""}},                         {"a@b\\c", {"a@b", "c"}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_account(c.text), c.want) << c.text;
}

TEST(Accounts, MatchSessionUsers) {
  struct Case {
    std::string_view account;
    std::string_view session_user;
    bool want;
  };
  // PC01 is this computer.
  const Case cases[] = {
      {"alice", "PC01\\alice", true},
      {"alice", "pc01\\ALICE", true},
      {"alice", "alice", true},
      // A bare name never reaches another domain's account of the same name.
      {"alice", "CORP\\alice", false},
      {"CORP\\alice", "CORP\\ALICE", true},
      {"CORP\\alice", "PC01\\alice", false},
      {".\\alice", "PC01\\alice", true},
      {".\\alice", "CORP\\alice", true},
      {"alice", "PC01\\alicex", false},
      {"alice", "PC01\\alic", false},
      {"alice@corp.example.com", "CORP\\alice", true},
      {"alice@corp.example.com", "OTHER\\alice", false},
      {"alice@corp", "CORP\\alice", true},
      {"\xc3\x84lice", "PC01\\\xc3\xa4lice", false},
  };
  for (const auto& c : cases) EXPECT_EQ(account_matches(c.account, c.session_user, "PC01"), c.want) << c.account << " / " << c.session_user;
}

TEST(Accounts, ChooseTheActiveSessionFirst) {
  const SessionInfo disconnected{"PC01\\alice", 1, ConnectState::disconnected, std::nullopt};
  const SessionInfo active{"PC01\\alice", 2, ConnectState::active, false};
  const SessionInfo other_active{"PC01\\alice", 3, ConnectState::active, true};
  const SessionInfo bob{"PC01\\bob", 4, ConnectState::active, std::nullopt};
  // Both sessions are alice's, and the active one is chosen although it is listed second.
  EXPECT_EQ(choose_user_session({disconnected, active}, "alice", "PC01"), active);
  // When two sessions are active, the first listed one is chosen.
  EXPECT_EQ(choose_user_session({active, other_active}, "alice", "PC01"), active);
  // With no active match, the disconnected session is chosen, and bob's active session is never
  // considered.
  EXPECT_EQ(choose_user_session({disconnected, bob}, "alice", "PC01"), disconnected);
  EXPECT_EQ(choose_user_session({bob}, "alice", "PC01"), std::nullopt);
  EXPECT_EQ(choose_user_session({}, "alice", "PC01"), std::nullopt);

  FakeSessions fake;
  fake.set_sessions({bob, disconnected, active});
  // "ALICE" finds alice's active session past bob and the disconnected one, so this lookup also
  // ignores case.
  EXPECT_EQ(fake.find_user_session("ALICE"), active);
  EXPECT_EQ(connect_state_name(ConnectState::disconnected), "Disconnected");
}

TEST(Sessions, TheSystemListAndTheRunningProgram) {
  auto sessions = system_sessions();
  for (const auto& session : sessions->list_sessions()) EXPECT_FALSE(session.user.empty());
  auto program = running_executable();
  ASSERT_TRUE(program) << program.error().message;
  // running_executable names the test binary itself, so the path ends in its name.
  EXPECT_TRUE(program->ends_with("platform_tests")) << *program;
}

}  // namespace
}  // namespace mvd::platform
