/*
 * Tests install_agent on a FakeMachine. It covers the agent.toml and token files it writes, the
 * copy of the executable, the service manager calls and their order, refusals, token precedence,
 * stop polling, copy retries and autologon. Each test builds arguments with args_for, sets the
 * environment or scripted answers, runs the install, then checks the scratch files and the fakes'
 * records. Checks that refuse the install run before anything changes. Failures after that point
 * keep what was already written.
 */
#include "host/install.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "host/autologon.h"
#include "host/host_fixture.h"

namespace mvd::host {
namespace {

namespace fs = std::filesystem;

// Sets only the server URL, and every other argument keeps its default.
InstallArgs args_for(std::string url) {
  InstallArgs a;
  a.server_url = std::move(url);
  return a;
}

// The first line of every agent.toml the installer writes.
constexpr std::string_view kHeader = "# Marovindale Agent (docs/operations.md §11); written by marovindale-agent install.\n";

// Keeps all permission bits, including the special bits, so 0600 means owner read and write only.
unsigned mode_of(const fs::path& p) {
  struct stat info {};
  EXPECT_EQ(::stat(p.c_str(), &info), 0) << p;
  return info.st_mode & 07777;
}

// A fresh install takes the token from the environment. It trims the desktop apps and drops empty
// entries, so " notepad, ,calc " becomes ["notepad", "calc"].
TEST(Install, FreshInstallWritesEverythingAndRegistersTheService) {
  FakeMachine fm;
  mvd::testing::ScopedEnv token("MAROVINDALE_ENROLLMENT_TOKEN", "mve_secret");
  auto a = args_for("https://x");
  a.desktop_user = "bob";
  a.desktop_apps = " notepad, ,calc ";
  auto m = fm.machine();
  auto done = install_agent(a, m);
  ASSERT_TRUE(done) << done.error().message;

  const auto state = fm.state_dir();
  const auto token_file = state / "enrollment-token";
  // The lines come in this order: server_url, then the absolute path of the stored token file,
  // then desktop_user and desktop_apps.
  EXPECT_EQ(read_file(state / "agent.toml"), std::string(kHeader) + "server_url = \"https://x\"\n" +
                                                 "enrollment_token_file = \"" + token_file.string() + "\"\n" +
                                                 "desktop_user = \"bob\"\n" +
                                                 "desktop_apps = [\"notepad\", \"calc\"]\n");
  EXPECT_EQ(read_file(token_file), "mve_secret");
  // Both the token file and the config are readable and writable by the owner only.
  EXPECT_EQ(mode_of(token_file), 0600u);
  EXPECT_EQ(mode_of(state / "agent.toml"), 0600u);
  const auto target = fm.program_dir() / "marovindale-agent";
  EXPECT_EQ(read_file(target), "new program");
  EXPECT_EQ(fm.host.protected_folders, (std::vector<fs::path>{state}));

  EXPECT_EQ(fm.out.str(), "installed " + target.string() + " as the service marovindale-agent\n" +
                              "config and state: " + state.string() + " (SYSTEM and Administrators only)\n" +
                              "logs: " + (state / "logs" / "agent.log").string() + "\n" +
                              "desktop journeys run while bob is logged on at the console (or use --autologon)\n");
  EXPECT_EQ(fm.err.str(), "");
  // On a fresh machine the service does not exist yet, so no query or stop comes before create.
  EXPECT_EQ(fm.services.calls, (std::vector<std::string>{"connect for changes", "open marovindale-agent",
                                                         "create marovindale-agent", "describe", "failure actions",
                                                         "start"}));
  const auto& service = fm.services.services.at("marovindale-agent");
  EXPECT_EQ(service.config.display_name, "Marovindale Agent");
  EXPECT_EQ(service.config.executable, target);
  EXPECT_EQ(service.config.arguments, (std::vector<std::string>{"service"}));
  // Failure actions are pinned: a reset period, three growing restart delays, and restarts on
  // failures that are not crashes.
  EXPECT_EQ(service.description,
            "Runs Marovindale journeys: browser journeys in headless Chromium, desktop journeys in the runner "
            "account's session.");
  ASSERT_TRUE(service.failure_actions);
  EXPECT_EQ(service.failure_actions->reset_period, std::chrono::seconds(86400));
  EXPECT_EQ(service.failure_actions->restart_delays,
            (std::vector<std::chrono::seconds>{std::chrono::seconds(10), std::chrono::seconds(30),
                                               std::chrono::seconds(60)}));
  EXPECT_TRUE(service.failure_actions->on_non_crash_failures);
  EXPECT_EQ(service.state, platform::ServiceState::running);
  // Without autologon, the installer writes no registry values.
  EXPECT_TRUE(fm.registry.changes().empty());
}

// The optional lines follow in this order: ca_cert, client_cert, client_key, explore. A path with
// backslashes is written single-quoted as a literal string; the others use double quotes. With
// neither a token file nor the environment variable, the token is typed at the prompt.
TEST(Install, OptionalLinesInTheirOrder) {
  FakeMachine fm;
  fm.answers = {"mve_typed"};
  auto a = args_for("http://127.0.0.1:8443");
  a.ca_cert = "/etc/ca dir/ca.pem";
  a.client_cert = "C:\\certs\\client.pem";
  a.client_key = "key.pem";
  a.explore = true;
  a.desktop_apps = "calc";  // without --desktop-user: no desktop line at all
  auto m = fm.machine();
  ASSERT_TRUE(install_agent(a, m));
  EXPECT_EQ(read_file(fm.state_dir() / "agent.toml"),
            std::string(kHeader) + "server_url = \"http://127.0.0.1:8443\"\n" + "enrollment_token_file = \"" +
                (fm.state_dir() / "enrollment-token").string() + "\"\n" + "ca_cert = \"/etc/ca dir/ca.pem\"\n" +
                "client_cert = 'C:\\certs\\client.pem'\n" + "client_key = \"key.pem\"\n" + "explore = true\n");
  EXPECT_EQ(fm.prompts, (std::vector<std::string>{"Enrollment token (mve_…): "}));
  EXPECT_EQ(read_file(fm.state_dir() / "enrollment-token"), "mve_typed");
}

// Each refusal leaves no service call, no program folder and no state folder behind. Elevation is
// checked first. The URL scheme check is case-sensitive, so an upper-case scheme is refused. Plain
// http is accepted only for a loopback host. Autologon needs a desktop user, the desktop user must
// resolve, and the service manager must accept the path.
TEST(Install, RefusesBeforeChangingAnything) {
  struct Case {
    std::string url;
    bool elevated = true;
    bool autologon = false;
    std::optional<std::string> desktop_user;
    std::string want;
    std::optional<std::string> refused_command{};
  };
  const Case cases[] = {
      {"https://x", false, false, {}, "run install from an elevated prompt (Run as administrator)"},
      {"HTTPS://x", true, false, {}, "--server-url must be an http(s) URL"},
      {"ftp://x", true, false, {}, "--server-url must be an http(s) URL"},
      {"http://listener.example.com", true, false, {},
       "--server-url must use https unless its host is this computer (localhost, 127.0.0.0/8 or ::1): tokens must "
       "not cross the network in the clear"},
      {"https://x", true, true, {}, "--autologon logs on the --desktop-user"},
      {"https://x", true, false, "nobody-here",
       "account nobody-here: No mapping between account names and security IDs was done."},
      {"https://x", true, false, {}, "systemd cannot start a program whose path holds a double quote (\")",
       "systemd cannot start a program whose path holds a double quote (\")"},
  };
  for (const auto& c : cases) {
    FakeMachine fm;
    fm.host.elevated = c.elevated;
    // Makes the fake's "check" call fail with this text, which becomes the install error
    // unchanged.
    if (c.refused_command) fm.services.failures["check"] = *c.refused_command;
    auto a = args_for(c.url);
    a.autologon = c.autologon;
    a.desktop_user = c.desktop_user;
    a.desktop_apps = "calc";
    auto m = fm.machine();
    auto done = install_agent(a, m);
    ASSERT_FALSE(done) << c.url;
    EXPECT_EQ(done.error().message, c.want);
    EXPECT_TRUE(fm.services.calls.empty()) << c.want;
    EXPECT_FALSE(fs::exists(fm.program_dir())) << c.want;
    EXPECT_FALSE(fs::exists(fm.state_dir())) << c.want;
  }
}

// The token file wins over the environment, and the environment wins over the prompt. File
// contents are trimmed, but environment and typed tokens keep their spaces. An empty environment
// value still counts and fails the prefix check instead of falling back to the prompt. On failure
// neither the token nor agent.toml is written.
TEST(Install, TokenSourcesInOrderOfPrecedenceAndTheirTrimming) {
  struct Case {
    std::optional<std::string> file;  // contents of --enrollment-token-file
    std::optional<std::string> env;
    std::optional<std::string> typed;
    std::string want;  // stored token, or the error
    bool prompted = false;
  };
  const Case cases[] = {
      {" mve_file \n", "mve_env", "mve_typed", "mve_file"},
      {{}, "mve_env  ", "mve_typed", "mve_env  "},
      {{}, {}, "mve_typed  ", "mve_typed  ", true},
      {{}, "", "mve_x", "an enrollment token starts with mve_"},
      {{}, {}, "", "an enrollment token starts with mve_", true},
      {{}, {}, "mve", "an enrollment token starts with mve_", true},
      {"mvp_pairing", {}, {}, "an enrollment token starts with mve_"},
  };
  for (const auto& c : cases) {
    FakeMachine fm;
    mvd::testing::ScopedEnv env("MAROVINDALE_ENROLLMENT_TOKEN", c.env);
    if (c.typed) fm.answers = {*c.typed};
    auto a = args_for("https://x");
    if (c.file) a.enrollment_token_file = fm.scratch.write("token.txt", *c.file);
    auto m = fm.machine();
    auto done = install_agent(a, m);
    const auto token = fm.state_dir() / "enrollment-token";
    // A case whose want starts with the token prefix expects success; any other want is the error
    // message.
    if (c.want.starts_with("mve_")) {
      ASSERT_TRUE(done) << done.error().message;
      EXPECT_EQ(read_file(token), c.want);
    } else {
      ASSERT_FALSE(done) << c.want;
      EXPECT_EQ(done.error().message, c.want);
      EXPECT_FALSE(fs::exists(token));
      EXPECT_FALSE(fs::exists(fm.state_dir() / "agent.toml"));
    }
    // A prompt appears only when neither a file nor the environment gives a token.
    EXPECT_EQ(fm.prompts.size(), c.prompted ? 1u : 0u) << c.want;
  }
}

// An unreadable token file ends the install with its path followed by the OS message.
TEST(Install, UnreadableTokenFileIsAnError) {
  FakeMachine fm;
  auto a = args_for("https://x");
  a.enrollment_token_file = fm.scratch.path() / "missing";
  auto m = fm.machine();
  auto done = install_agent(a, m);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message, (fm.scratch.path() / "missing").string() + ": No such file or directory (os error 2)");
}

// An existing state.json counts as enrolled, so no token is asked for. A token file already stored
// is kept, even though the environment holds a different token.
TEST(Install, AnEnrolledRunnerNeedsNoToken) {
  FakeMachine fm;
  mvd::testing::ScopedEnv token("MAROVINDALE_ENROLLMENT_TOKEN", "mve_new");
  fm.scratch.write("data/marovindale-agent/state.json", "{}");
  fm.scratch.write("data/marovindale-agent/enrollment-token", "mve_earlier");
  auto m = fm.machine();
  auto done = install_agent(args_for("https://x"), m);
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_TRUE(fm.prompts.empty());
  EXPECT_EQ(read_file(fm.state_dir() / "enrollment-token"), "mve_earlier");

  // The written agent.toml names the token file all the same; with an identity stored,
  // the runner's loader takes it missing (the token is read only to enroll).
  FakeMachine bare;
  bare.scratch.write("data/marovindale-agent/state.json", "{}");
  auto m2 = bare.machine();
  auto accepted = install_agent(args_for("https://x"), m2);
  ASSERT_TRUE(accepted) << accepted.error().message;
  EXPECT_TRUE(bare.prompts.empty());
  EXPECT_FALSE(fs::exists(bare.state_dir() / "enrollment-token"));
}

// The apps check runs after the copy and after the token is stored, but before agent.toml is
// written, and " , " leaves no apps.
TEST(Install, DesktopUserWithoutAppsFailsAfterTheCopyAndTheToken) {
  FakeMachine fm;
  fm.answers = {"mve_t"};
  auto a = args_for("https://x");
  a.desktop_user = "bob";
  a.desktop_apps = " , ";
  auto m = fm.machine();
  auto done = install_agent(a, m);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message,
            "--desktop-user needs --desktop-apps: the apps desktop journeys may start (`marovindale-agent desktop "
            "apps`), or \"*\"");
  EXPECT_TRUE(fs::exists(fm.program_dir() / "marovindale-agent"));
  EXPECT_TRUE(fs::exists(fm.state_dir() / "enrollment-token"));
  EXPECT_FALSE(fs::exists(fm.state_dir() / "agent.toml"));
}

// A rerun stops the running service and polls until it has stopped. It keeps the existing config,
// even one that is not valid TOML. It reconfigures the service instead of creating it, and copies
// the newer executable.
TEST(Install, RerunStopsTheServiceKeepsTheConfigAndReconfigures) {
  FakeMachine fm;
  mvd::testing::ScopedEnv token("MAROVINDALE_ENROLLMENT_TOKEN", "mve_secret");
  {
    auto m = fm.machine();
    ASSERT_TRUE(install_agent(args_for("https://x"), m));
  }
  const auto config = fm.state_dir() / "agent.toml";
  // Appends text that is not TOML; the rerun succeeding and the text surviving show that the kept
  // file was neither loaded nor rewritten.
  std::ofstream(config, std::ios::app) << "# edited by hand\nnot toml at all [\n";
  const auto edited = read_file(config);
  fm.host.executable = fm.scratch.write("build2/marovindale-agent", "newer program");
  fm.services.calls.clear();
  // The fake reports stopped only on a later poll, which gives query, stop, then three queries
  // with a sleep between each pair.
  fm.services.polls_until_stopped = 2;
  fm.out.str("");

  auto a = args_for("https://y");
  a.desktop_user = "bob";  // the apps check does not run when the file is kept
  auto m = fm.machine();
  auto done = install_agent(a, m);
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(read_file(config), edited);
  EXPECT_EQ(fm.err.str(), "stopping marovindale-agent…\nkeeping " + config.string() + " (--force replaces it)\n");
  EXPECT_EQ(fm.services.calls,
            (std::vector<std::string>{"connect for changes", "open marovindale-agent", "query", "stop", "query", "query",
                                      "query", "reconfigure", "describe", "failure actions", "start"}));
  // Two sleeps of 500 ms fall between the three queries after stop.
  EXPECT_EQ(fm.sleeps, (std::vector<std::chrono::milliseconds>(2, std::chrono::milliseconds(500))));
  EXPECT_EQ(read_file(fm.program_dir() / "marovindale-agent"), "newer program");

  // --force replaces the file, and the new one must load.
  a.force = true;
  // "*" is written as a list of one entry.
  a.desktop_apps = "*";
  auto m2 = fm.machine();
  ASSERT_TRUE(install_agent(a, m2));
  EXPECT_NE(read_file(config).find("desktop_apps = [\"*\"]\n"), std::string::npos);
}

// Enrolling uses the token up; a later install (with --force, so that agent.toml is
// written and loaded back) must accept the runner as it is.
TEST(Install, ReinstallingOverAnEnrolledRunnerNeedsNoToken) {
  // With force the config is rewritten and loaded back; without it the config is kept. Either way,
  // no token file is needed.
  FakeMachine fm;
  {
    mvd::testing::ScopedEnv token("MAROVINDALE_ENROLLMENT_TOKEN", "mve_secret");
    auto m = fm.machine();
    ASSERT_TRUE(install_agent(args_for("https://x"), m));
  }
  // What enrolling leaves: an identity, and no token.
  fm.scratch.write("data/marovindale-agent/state.json",
                   R"({"server_url":"https://x","instance_id":"i-1","token":"mvr_runner"})");
  // An enrolled runner keeps only its identity, so the token file is removed.
  fs::remove(fm.state_dir() / "enrollment-token");

  for (bool force : {true, false}) {
    auto a = args_for("https://x");
    a.force = force;
    auto m = fm.machine();
    auto done = install_agent(a, m);
    ASSERT_TRUE(done) << done.error().message;
    EXPECT_TRUE(fm.prompts.empty());
    EXPECT_FALSE(fs::exists(fm.state_dir() / "enrollment-token"));
    EXPECT_EQ(fm.services.services.at("marovindale-agent").state, platform::ServiceState::running);
  }
}

// A service that never reports stopped is polled 60 times, once after each sleep, and then the
// install goes on and succeeds.
TEST(Install, StopPollingEndsAfterSixtyPolls) {
  FakeMachine fm;
  fm.services.services["marovindale-agent"].state = platform::ServiceState::running;
  fm.services.polls_until_stopped = 1000;
  fm.answers = {"mve_t"};
  auto m = fm.machine();
  ASSERT_TRUE(install_agent(args_for("https://x"), m));
  EXPECT_EQ(fm.sleeps.size(), 60u);
}

// When the running executable already sits at the install path, nothing is copied and the file
// keeps its contents.
TEST(Install, FromTheInstalledExecutableNothingIsCopied) {
  FakeMachine fm;
  fm.answers = {"mve_t"};
  fm.host.executable = fm.scratch.write("programs/Marovindale/marovindale-agent", "installed");
  auto m = fm.machine();
  ASSERT_TRUE(install_agent(args_for("https://x"), m));
  EXPECT_EQ(read_file(fm.program_dir() / "marovindale-agent"), "installed");
}

// Each failing service call ends the install with a message naming the step. agent.toml exists for
// every case except connect, so the connect comes before the config is written. Nothing is printed
// to out.
TEST(Install, ServiceManagerFailuresEndTheRunAndKeepWhatWasDone) {
  struct Case {
    std::string call;
    std::string want;
  };
  const Case cases[] = {
      {"connect", "service manager: Access is denied."},
      {"create", "creating the service: Access is denied."},
      {"describe", "describing the service: Access is denied."},
      {"failure actions", "failure actions of the service: Access is denied."},
      {"start", "starting the service: Access is denied."},
  };
  for (const auto& c : cases) {
    FakeMachine fm;
    fm.answers = {"mve_t"};
    fm.services.failures[c.call] = "Access is denied.";
    auto m = fm.machine();
    auto done = install_agent(args_for("https://x"), m);
    ASSERT_FALSE(done) << c.call;
    EXPECT_EQ(done.error().message, c.want);
    EXPECT_EQ(fs::exists(fm.state_dir() / "agent.toml"), c.call != "connect") << c.call;
    EXPECT_EQ(fm.out.str(), "");
  }
}

// The copy is tried 40 times with 39 sleeps of 250 ms between tries. The error names the target,
// and the program folder is left empty.
TEST(Install, CopyRetriesFortyTimesThenFails) {
  FakeMachine fm;
  fm.answers = {"mve_t"};
  fm.host.executable = fm.scratch.path() / "vanished";
  auto m = fm.machine();
  auto done = install_agent(args_for("https://x"), m);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message, "copying to " + (fm.program_dir() / "marovindale-agent").string() +
                                      ": No such file or directory (os error 2)");
  EXPECT_EQ(fm.sleeps, (std::vector<std::chrono::milliseconds>(39, std::chrono::milliseconds(250))));
  EXPECT_TRUE(fs::is_empty(fm.program_dir()));
}

TEST(Install, AutologonChecksThePasswordThenSetsTheLogon) {
  FakeMachine fm;
  mvd::testing::ScopedEnv token("MAROVINDALE_ENROLLMENT_TOKEN", "mve_t");
  fm.logon.passwords = {{"CORP\\bob", "pa ss"}};
  fm.answers = {"pa ss"};
  fm.registry.set_string(kWinlogonKey, "DefaultPassword", "clear text");
  auto a = args_for("https://x");
  a.desktop_user = "CORP\\bob";
  a.desktop_apps = "calc";
  a.autologon = true;
  auto m = fm.machine();
  auto done = install_agent(a, m);
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(fm.prompts, (std::vector<std::string>{"Password of CORP\\bob (for its autologon): "}));
  EXPECT_EQ(fm.private_data.stored.at("DefaultPassword"), "pa ss");
  using C = platform::fake::FakeRegistry::Change;
  const std::string key(kWinlogonKey);
  EXPECT_EQ(fm.registry.changes(), (std::vector<C>{{key, "DefaultPassword", std::nullopt},
                                                   {key, "DefaultUserName", "bob"},
                                                   {key, "DefaultDomainName", "CORP"},
                                                   {key, "AutoAdminLogon", "1"}}));
  EXPECT_EQ(fm.err.str(), "autologon: CORP\\bob is logged on at boot (the password is an LSA secret)\n");
  // With autologon, the note about logging on at the console is left out.
  EXPECT_EQ(fm.out.str().find("desktop journeys run while"), std::string::npos);
}

// A wrong password from the environment fails the logon check with no prompt, no stored secret, no
// registry change and no service. A local user is qualified with the machine's name.
TEST(Install, AutologonWithAWrongPasswordChangesNoLogonSetting) {
  FakeMachine fm;
  mvd::testing::ScopedEnv token("MAROVINDALE_ENROLLMENT_TOKEN", "mve_t");
  mvd::testing::ScopedEnv password("MAROVINDALE_DESKTOP_PASSWORD", "wrong");
  fm.logon.passwords = {{"WORKSTATION\\bob", "right"}};
  auto a = args_for("https://x");
  a.desktop_user = "bob";
  a.desktop_apps = "calc";
  a.autologon = true;
  auto m = fm.machine();
  auto done = install_agent(a, m);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message, "logging WORKSTATION\\bob on failed: The user name or password is incorrect.");
  EXPECT_TRUE(fm.prompts.empty());
  EXPECT_TRUE(fm.private_data.stored.empty());
  EXPECT_TRUE(fm.registry.changes().empty());
  EXPECT_TRUE(fm.services.services.empty());
}

// Each autologon store step names itself in its error: opening the policy, storing the secret, and
// writing the registry. A registry failure leaves the secret stored by the earlier step. The same
// Machine is reused across the three installs.
TEST(Install, AutologonFailuresKeepWhatWasStoredBefore) {
  FakeMachine fm;
  mvd::testing::ScopedEnv token("MAROVINDALE_ENROLLMENT_TOKEN", "mve_t");
  mvd::testing::ScopedEnv password("MAROVINDALE_DESKTOP_PASSWORD", "right");
  fm.logon.passwords = {{"WORKSTATION\\bob", "right"}};
  auto a = args_for("https://x");
  a.desktop_user = "bob";
  a.desktop_apps = "calc";
  a.autologon = true;

  fm.private_data.open_failure = "Access is denied.";
  auto m = fm.machine();
  EXPECT_EQ(install_agent(a, m).error().message, "LSA policy: Access is denied.");
  fm.private_data.open_failure.reset();
  fm.private_data.store_failure = "Access is denied.";
  EXPECT_EQ(install_agent(a, m).error().message, "LSA secret: Access is denied.");
  fm.private_data.store_failure.reset();
  fm.registry.fail_writes("Access is denied.");
  EXPECT_EQ(install_agent(a, m).error().message, "registry DefaultUserName: Access is denied.");
  EXPECT_EQ(fm.private_data.stored.at("DefaultPassword"), "right");
}

}  // namespace
}  // namespace mvd::host
