/*
 * Tests the machine host on a POSIX system: protecting a state folder, resolving account names
 * against this computer's name, elevation and the executable path. It also tests the free
 * functions that name the computer and the running account. Accounts are written as
 * computer\account, and the running one is found from the account database.
 */
#include "platform/host.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/scratch_dir.h"

namespace mvd::platform {
namespace {

namespace fs = std::filesystem;

// Uses lstat, so a link reports its own mode and not its target's. A failed call is recorded as a
// test failure and gives 0.
unsigned mode_of(const fs::path& p) {
  struct stat info {};
  EXPECT_EQ(::lstat(p.c_str(), &info), 0) << p;
  return info.st_mode & 07777;
}

TEST(MachineHost, ProtectsTheFolderAndWhatItHolds) {
  // Giving files to root needs root, so the test is skipped otherwise.
  if (::geteuid() != 0) GTEST_SKIP() << "giving files to root needs root";
  mvd::testing::ScratchDir scratch;
  const auto folder = scratch.path() / "state";
  scratch.write("state/state.json", "{}");
  scratch.write("state/logs/agent.log", "line\n");
  fs::permissions(folder, fs::perms(0755));
  fs::permissions(folder / "state.json", fs::perms(0644));
  fs::create_symlink("/etc/hostname", folder / "link");
  const auto link_target_mode = mode_of("/etc/hostname");
  // Folders become 0700 and files 0600 throughout the tree, while the linked system file keeps its
  // mode.
  ASSERT_TRUE(machine_host()->protect_folder(folder));
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(folder / "logs"), 0700u);
  EXPECT_EQ(mode_of(folder / "state.json"), 0600u);
  EXPECT_EQ(mode_of(folder / "logs" / "agent.log"), 0600u);
  EXPECT_EQ(mode_of("/etc/hostname"), link_target_mode);  // a link is never followed
}

// A bare name, one prefixed with this computer's name and a backslash, and one prefixed with "."
// all resolve to the host name. Unknown accounts and other domains are refused. is_elevated
// matches an effective uid of 0.
TEST(MachineHost, AccountsOfThisComputer) {
  auto host = machine_host();
  char name[256] = {};
  ::gethostname(name, sizeof name - 1);
  EXPECT_EQ(host->account_domain("root").value_or("?"), name);
  EXPECT_EQ(host->account_domain(std::string(name) + "\\root").value_or("?"), name);
  EXPECT_EQ(host->account_domain(".\\root").value_or("?"), name);
  EXPECT_EQ(host->account_domain("no-such-user-here").error().message, "no such account in the user database");
  EXPECT_EQ(host->account_domain("ELSEWHERE\\root").error().message,
            std::string("no such domain: only the accounts of ") + name + " are known here");
  EXPECT_EQ(host->is_elevated(), ::geteuid() == 0);
  EXPECT_TRUE(host->current_executable().value_or("").is_absolute());
}

// True only when the profile ends with \system32\config\systemprofile, compared without regard to
// ASCII case. A trailing backslash, the bare last part or an unset profile give false.
TEST(LocalSystem, ProfileSuffixIgnoringAsciiCase) {
  struct Case { std::optional<std::string> profile; bool expected; };
  const Case cases[] = {
      {"C:\\WINDOWS\\System32\\Config\\SystemProfile", true},
      {"C:\\Windows\\system32\\config\\systemprofile", true},
      {"\\system32\\config\\systemprofile", true},
      {"C:\\Users\\svc-runner", false},
      {"systemprofile", false},
      {std::nullopt, false},
      {"C:\\WINDOWS\\System32\\Config\\SystemProfile\\", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_local_system(c.profile), c.expected) << c.profile.value_or("(unset)");
}

TEST(MachineHost, NamesTheComputer) {
  char name[256] = {};
  ASSERT_EQ(::gethostname(name, sizeof name - 1), 0);
  EXPECT_EQ(host_name(), name);
}

// The account comes from the account database: Linux sets no USERDOMAIN/USERNAME, and
// what a caller's environment says of them must not rename the process's account.
TEST(MachineHost, NamesTheRunningAccountFromTheAccountDatabase) {
  // The expected name comes from the password entry for the effective uid.
  const passwd* entry = ::getpwuid(::geteuid());
  ASSERT_NE(entry, nullptr);
  const std::string account = entry->pw_name;
  // Runs once with USERDOMAIN and USERNAME unset and once with other values planted; both runs
  // must give the same names.
  for (const std::optional<std::string>& planted : {std::optional<std::string>(), std::optional<std::string>("ann")}) {
    mvd::testing::ScopedEnv domain("USERDOMAIN", planted ? std::optional<std::string>("CORP") : std::nullopt);
    mvd::testing::ScopedEnv user("USERNAME", planted);
    EXPECT_EQ(effective_account_name(), account);
    EXPECT_EQ(current_user_name(), host_name() + "\\" + account);
  }
  EXPECT_EQ(local_account_name("bob"), host_name() + "\\bob");
  // An empty name stays empty instead of gaining the computer's name.
  EXPECT_EQ(local_account_name(""), "");
}

}  // namespace
}  // namespace mvd::platform
