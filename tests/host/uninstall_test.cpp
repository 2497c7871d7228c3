/*
 * Tests uninstall_agent on a FakeMachine after a real install_agent run, so the service, files,
 * registry values and private data it removes are exactly what install left. After installing,
 * install() clears output, errors and the recorded service calls, so each test sees only what
 * uninstall did. The tests cover keeping or purging the state directory, keeping the program file
 * when it is the running executable, refusing without elevation, stopping at a service failure,
 * and reverting automatic logon only when install set it up.
 */
#include "host/uninstall.h"

#include <gtest/gtest.h>

#include "host/autologon.h"
#include "host/host_fixture.h"
#include "host/install.h"

namespace mvd::host {
namespace {

namespace fs = std::filesystem;

// Installs with the stand-ins, optionally with a desktop user and its automatic logon.
void install(FakeMachine& fm, bool desktop_user, bool autologon) {
  // The variables are set for this install only; the password matches the fake logon record so
  // install accepts the desktop user.
  mvd::testing::ScopedEnv token("MAROVINDALE_ENROLLMENT_TOKEN", "mve_t");
  mvd::testing::ScopedEnv password("MAROVINDALE_DESKTOP_PASSWORD", "pw");
  fm.logon.passwords = {{"WORKSTATION\\bob", "pw"}};
  InstallArgs a;
  a.server_url = "https://x";
  if (desktop_user) {
    a.desktop_user = "bob";
    a.desktop_apps = "calc";
  }
  a.autologon = autologon;
  auto m = fm.machine();
  ASSERT_TRUE(install_agent(a, m));
  // Clearing these here leaves later checks seeing only uninstall's effects.
  fm.out.str("");
  fm.err.str("");
  fm.services.calls.clear();
}

TEST(Uninstall, RemovesTheServiceAndProgramAndKeepsTheState) {
  FakeMachine fm;
  install(fm, false, false);
  fm.scratch.write("programs/Marovindale/other-file", "x");
  auto m = fm.machine();
  ASSERT_TRUE(uninstall_agent(false, m));
  // Uninstall opens the service, queries it, stops it, queries again and then removes it.
  EXPECT_EQ(fm.services.calls,
            (std::vector<std::string>{"connect", "open marovindale-agent", "query", "stop", "query", "remove"}));
  EXPECT_TRUE(fm.services.services.empty());
  EXPECT_FALSE(fs::exists(fm.program_dir() / "marovindale-agent"));
  EXPECT_TRUE(fs::exists(fm.program_dir() / "other-file"));  // a folder with other files stays
  for (const char* kept : {"enrollment-token", "agent.toml"}) EXPECT_TRUE(fs::exists(fm.state_dir() / kept)) << kept;
  EXPECT_EQ(fm.out.str(), "removed the service marovindale-agent\nkept " + fm.state_dir().string() +
                              " (--purge removes the enrollment, config and logs)\n");
  // Neither install without a desktop user nor uninstall wrote to the registry.
  EXPECT_TRUE(fm.registry.changes().empty());
}

TEST(Uninstall, PurgeRemovesTheStateAndASecondRunFindsNothing) {
  FakeMachine fm;
  install(fm, false, false);
  auto m = fm.machine();
  ASSERT_TRUE(uninstall_agent(true, m));
  EXPECT_FALSE(fs::exists(fm.state_dir()));
  EXPECT_FALSE(fs::exists(fm.program_dir()));
  // Purge removes the state and program directories but leaves their common data directory.
  EXPECT_TRUE(fs::exists(fm.scratch.path() / "data"));
  EXPECT_EQ(fm.out.str(), "removed the service marovindale-agent\nremoved " + fm.state_dir().string() + "\n");

  fm.out.str("");
  // A second purge reports that the service is not installed, then fails on the missing state
  // directory.
  auto again = uninstall_agent(true, m);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, fm.state_dir().string() + ": No such file or directory (os error 2)");
  EXPECT_EQ(fm.out.str(), "the service marovindale-agent is not installed\n");
}

TEST(Uninstall, FromTheInstalledExecutableTheFileStays) {
  FakeMachine fm;
  install(fm, false, false);
  // When uninstall runs from the installed file, that file is left in place while the service is
  // still removed.
  fm.host.executable = fm.program_dir() / "marovindale-agent";
  auto m = fm.machine();
  ASSERT_TRUE(uninstall_agent(false, m));
  EXPECT_TRUE(fs::exists(fm.program_dir() / "marovindale-agent"));
  EXPECT_TRUE(fm.services.services.empty());
}

TEST(Uninstall, NeedsRightsAndStopsAtServiceFailures) {
  FakeMachine fm;
  install(fm, false, false);
  fm.host.elevated = false;
  auto m = fm.machine();
  EXPECT_EQ(uninstall_agent(false, m).error().message, "run uninstall from an elevated prompt (Run as administrator)");
  // Elevation is checked before any service call.
  EXPECT_TRUE(fm.services.calls.empty());

  fm.host.elevated = true;
  // A failed remove stops uninstall before any file is touched, even with purge.
  fm.services.failures["remove"] = "The service has been marked for deletion.";
  auto failed = uninstall_agent(true, m);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "removing the service: The service has been marked for deletion.");
  EXPECT_TRUE(fs::exists(fm.program_dir() / "marovindale-agent"));
  EXPECT_TRUE(fs::exists(fm.state_dir()));
}

TEST(Uninstall, RevertsOnlyALogonThatInstallSetUp) {
  struct Case {
    const char* name;
    bool desktop_user;
    bool autologon;
    std::optional<std::string> keep;  // MAROVINDALE_KEEP_AUTOLOGON
    std::string config_edit;          // replaces agent.toml when not empty
    bool reverted;
  };
  // Only the first case reverts: the desktop user and autologon were installed, no keep variable
  // is set, and agent.toml still parses with a desktop_user key; a keep variable set even to the
  // empty string prevents the revert.
  const Case cases[] = {
      {"set up by install", true, true, {}, "", true},
      {"kept on request, even empty", true, true, "", "", false},
      {"no desktop user configured", false, false, {}, "", false},
      {"desktop user without autologon", true, false, {}, "", false},
      {"the words only in a comment", true, true, {}, "server_url = \"https://x\"\n# desktop_user = \"bob\"\n", false},
      {"an unreadable config", true, true, {}, "desktop_user = [", false},
  };
  for (const auto& c : cases) {
    FakeMachine fm;
    install(fm, c.desktop_user, c.autologon);
    // Rewrites agent.toml after install so that uninstall reads the edited config.
    if (!c.config_edit.empty()) std::ofstream(fm.state_dir() / "agent.toml") << c.config_edit;
    mvd::testing::ScopedEnv keep("MAROVINDALE_KEEP_AUTOLOGON", c.keep);
    // Counts install's registry changes so a case without a revert can be checked to have added
    // none.
    const auto changes_before = fm.registry.changes().size();
    auto m = fm.machine();
    ASSERT_TRUE(uninstall_agent(false, m)) << c.name;
    const bool said = fm.out.str().find("autologon is off\n") != std::string::npos;
    EXPECT_EQ(said, c.reverted) << c.name;
    if (c.reverted) {
      using C = platform::fake::FakeRegistry::Change;
      // The revert sets AutoAdminLogon to 0 under the Winlogon key and removes DefaultPassword
      // from private data.
      EXPECT_EQ(fm.registry.changes().back(), (C{std::string(kWinlogonKey), "AutoAdminLogon", "0"})) << c.name;
      EXPECT_FALSE(fm.private_data.holds("DefaultPassword")) << c.name;
    } else {
      EXPECT_EQ(fm.registry.changes().size(), changes_before) << c.name;
    }
  }
}

TEST(Uninstall, RevertFailsOnlyOnTheLogonValue) {
  FakeMachine fm;
  install(fm, true, true);
  fm.private_data.store_failure = "Access is denied.";
  {
    auto m = fm.machine();
    ASSERT_TRUE(uninstall_agent(false, m));  // the private data's failure is ignored
  }
  FakeMachine again;
  install(again, true, true);
  // A failed registry write fails uninstall and names the value, whereas the private data failure
  // above did not.
  again.registry.fail_writes("Access is denied.");
  auto m = again.machine();
  auto failed = uninstall_agent(false, m);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "registry AutoAdminLogon: Access is denied.");
}

}  // namespace
}  // namespace mvd::host
