/*
 * Checks how words and executables are quoted for systemd, and how the systemd service manager
 * writes, enables, starts, queries, stops and removes a unit. The fixture points SystemdPlaces at
 * a scratch directory: units go to its units folder, and systemd counts as running only when the
 * run-systemd directory exists. systemctl there is a shell script that appends each call's
 * arguments to a calls file, answers is-active from a state file, and fails start while a refuse
 * file exists. Tests compare the written unit, its mode and the exact sequence of systemctl calls.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/linux/systemd.h"
#include "platform/linux/run_tool.h"
#include "platform/linux/systemd_unit.h"
#include "support/scratch_dir.h"

namespace mvd::platform {
namespace {

namespace fs = std::filesystem;

// Reads a whole file as bytes, so unit text and call lists are compared exactly as written.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(SystemdQuote, QuotesBySystemdRules) {
  struct Case {
    std::string_view word;
    std::string_view want;
  };
  // Plain words pass unchanged, and % and $ are doubled so systemd does not expand them as
  // specifiers or variables. A space, quote, apostrophe, backslash, tab or empty word forces
  // double quotes, with backslash escapes inside for quote, backslash and tab.
  const Case cases[] = {
      {"/opt/Marovindale/marovindale-agent", "/opt/Marovindale/marovindale-agent"},
      {"service", "service"},
      {"/opt/My Programs/agent", "\"/opt/My Programs/agent\""},
      {"/opt/100%/a$HOME", "/opt/100%%/a$$HOME"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"back\\slash", R"("back\\slash")"},
      {"it's", "\"it's\""},
      {"tab\there", R"("tab\there")"},
      {"", "\"\""},
  };
  for (const auto& c : cases) EXPECT_EQ(systemd_quote(c.word), c.want) << c.word;
}

// The executable takes specifiers but not variables, and no quotes, backslashes or
// control characters at all.
TEST(SystemdQuote, QuotesTheExecutableBySystemdRulesForIt) {
  struct Case {
    std::string_view path;
    std::string_view want;  // the word, or the error
  };
  // Unlike systemd_quote, $ is left single here, and a ; forces quoting. Double quotes,
  // apostrophes, backslashes and control characters are errors that name the character, with
  // control characters shown in hex, for example 0x09 for tab.
  const Case cases[] = {
      {"/opt/Marovindale/marovindale-agent", "/opt/Marovindale/marovindale-agent"},
      {"/opt/My Programs/agent", "\"/opt/My Programs/agent\""},
      {"/opt/100%/agent", "/opt/100%%/agent"},
      {"/opt/Dol$x/agent", "/opt/Dol$x/agent"},
      {"/opt/a;b/agent", "\"/opt/a;b/agent\""},
      {"/opt/say \"hi\"/agent", "systemd cannot start a program whose path holds a double quote (\"): /opt/say \"hi\"/agent"},
      {"/opt/it's/agent", "systemd cannot start a program whose path holds a single quote ('): /opt/it's/agent"},
      {"/opt/back\\slash/agent", "systemd cannot start a program whose path holds a backslash (\\): /opt/back\\slash/agent"},
      {"/opt/tab\there/agent", "systemd cannot start a program whose path holds a control character (0x09): /opt/tab\there/agent"},
  };
  for (const auto& c : cases) {
    auto quoted = systemd_quote_executable(c.path);
    // The quoted word or the error message is compared, so one table covers both outcomes.
    EXPECT_EQ(quoted ? *quoted : quoted.error().message, c.want) << c.path;
  }
}

const ServiceConfig kConfig{.name = "marovindale-agent",
                            .display_name = "Marovindale Agent",
                            .executable = "/opt/Marovindale/marovindale-agent",
                            .arguments = {"service"}};
// kUnit shows only the first delay, as RestartSec=10s, and shows Restart=on-failure because
// on_non_crash_failures is true. The later delays and the reset period produce no line there.
const FailureActions kActions{.reset_period = std::chrono::seconds(86400),
                              .restart_delays = {std::chrono::seconds(10), std::chrono::seconds(30),
                                                 std::chrono::seconds(60)},
                              .on_non_crash_failures = true};

class Systemd : public ::testing::Test {
 protected:
  // Only the units folder is created. running_marker is left absent, so systemd counts as not
  // running unless a test creates it.
  void SetUp() override {
    places.unit_dir = root / "units";
    places.running_marker = root / "run-systemd";
    places.systemctl = root / "systemctl";
    fs::create_directories(places.unit_dir);
    // Records its arguments; answers is-active from a state file.
    std::ofstream(places.systemctl) << "#!/bin/sh\n"
                                    << "echo \"$*\" >> '" << (root / "calls").string() << "'\n"
                                    << "if [ \"$1\" = is-active ]; then cat '" << (root / "state").string()
                                    << "'; exit 3; fi\n"
                                    << "[ \"$1\" = start ] && [ -f '" << (root / "refuse").string()
                                    << "' ] && { echo 'Job failed.' >&2; exit 1; }\n"
                                    << "exit 0\n";
    // The manager runs this script, so it must be executable; owner_all gives read, write and
    // execute to the owner only.
    fs::permissions(places.systemctl, fs::perms::owner_all);
    // The script exits 3 even after printing active, so the tests expect query_state to go by the
    // printed word, not the exit status.
    std::ofstream(root / "state") << "inactive\n";
  }
  std::string calls() { return read(root / "calls"); }
  // The unit file is named after the service with .service appended.
  fs::path unit() const { return places.unit_dir / "marovindale-agent.service"; }

  mvd::testing::ScratchDir scratch;
  // Members initialise in declaration order, so root can read scratch only because scratch is
  // declared first.
  fs::path root = scratch.path();
  SystemdPlaces places;
};

// The leading comment is display_name, Description comes from describe(), and ExecStart is the
// executable followed by its arguments.
constexpr std::string_view kUnit =
    "# Marovindale Agent\n"
    "[Unit]\n"
    "Description=Runs journeys.\n"
    "\n"
    "[Service]\n"
    "Type=notify\n"
    "ExecStart=/opt/Marovindale/marovindale-agent service\n"
    "Restart=on-failure\n"
    "RestartSec=10s\n"
    "\n"
    "[Install]\n"
    "WantedBy=multi-user.target\n";

TEST_F(Systemd, WithSystemdRunningWritesTheUnitAndStartsItByAbsolutePath) {
  // Creating the marker makes systemd count as running, so start goes through systemctl.
  fs::create_directories(places.running_marker);
  auto manager = systemd_service_manager(places);
  ASSERT_TRUE(manager->connect(true));
  // No unit file exists before create_service, so opening must fail.
  EXPECT_FALSE(manager->open_service("marovindale-agent"));
  auto service = manager->create_service(kConfig);
  ASSERT_TRUE(service);
  ASSERT_TRUE((*service)->describe("Runs journeys."));
  ASSERT_TRUE((*service)->set_failure_actions(kActions));
  ASSERT_TRUE((*service)->start());
  EXPECT_EQ(read(unit()), kUnit);
  EXPECT_EQ(fs::status(unit()).permissions(), fs::perms(0644));
  // daemon-reload comes before enable and start so that systemd reads the new file first. describe
  // and set_failure_actions make no systemctl calls.
  EXPECT_EQ(calls(), "daemon-reload\nenable marovindale-agent.service\nstart marovindale-agent.service\n");

  // Removing the calls file lets the next comparison cover only the calls made from here on.
  fs::remove(root / "calls");
  std::ofstream(root / "state") << "active\n";
  auto opened = manager->open_service("marovindale-agent");
  ASSERT_TRUE(opened);
  EXPECT_EQ(*(*opened)->query_state(), ServiceState::running);
  // stop passes --no-block, so it returns at once, and the following is-active still sees
  // deactivating, which maps to stop_pending.
  ASSERT_TRUE((*opened)->stop());
  std::ofstream(root / "state") << "deactivating\n";
  EXPECT_EQ(*(*opened)->query_state(), ServiceState::stop_pending);
  // Describing an opened unit keeps its command line.
  ASSERT_TRUE((*opened)->describe("Runs journeys."));
  // describe on an opened unit reads the file back, so ExecStart survives although no config was
  // given.
  EXPECT_NE(read(unit()).find("ExecStart=/opt/Marovindale/marovindale-agent service\n"), std::string::npos);
  ASSERT_TRUE((*opened)->remove());
  EXPECT_FALSE(fs::exists(unit()));
  // Each query_state makes one is-active call. remove disables the unit, deletes the file and then
  // reloads.
  EXPECT_EQ(calls(),
            "is-active marovindale-agent.service\nstop --no-block marovindale-agent.service\n"
            "is-active marovindale-agent.service\ndisable marovindale-agent.service\ndaemon-reload\n");
}

TEST_F(Systemd, AFailedStartCarriesSystemctlsWords) {
  fs::create_directories(places.running_marker);
  // While this file exists, the script's start prints 'Job failed.' to stderr and exits 1.
  std::ofstream(root / "refuse") << "";
  auto manager = systemd_service_manager(places);
  auto service = manager->create_service(kConfig);
  ASSERT_TRUE(service);
  auto started = (*service)->start();
  ASSERT_FALSE(started);
  // The error joins the command line, its exit status and its stderr.
  EXPECT_EQ(started.error().message,
            places.systemctl.string() + " start marovindale-agent.service: exited with status 1: Job failed.");
}

TEST_F(Systemd, WithoutSystemdTheUnitIsWrittenAndEnabledButNotStarted) {
  auto manager = systemd_service_manager(places);
  auto service = manager->create_service(kConfig);
  ASSERT_TRUE(service);
  // Without the marker, query_state answers stopped, and stop succeeds, without running systemctl.
  EXPECT_EQ(*(*service)->query_state(), ServiceState::stopped);
  ASSERT_TRUE((*service)->stop());
  auto started = (*service)->start();
  ASSERT_FALSE(started);
  // The start error says the unit was written, and the marker's path explains why systemd counts
  // as not running.
  EXPECT_EQ(started.error().message, "the unit " + unit().string() +
                                         " was written but could not be started: systemd is not running (" +
                                         places.running_marker.string() + " is absent)");
  // Without systemd, enabling is done by linking the unit into multi-user.target.wants by hand,
  // matching its WantedBy line.
  EXPECT_EQ(fs::read_symlink(places.unit_dir / "multi-user.target.wants" / "marovindale-agent.service"), unit());
  // No calls file means systemctl was never run in this test.
  EXPECT_FALSE(fs::exists(root / "calls"));

  auto opened = manager->open_service("marovindale-agent");
  ASSERT_TRUE(opened);
  ASSERT_TRUE((*opened)->remove());
  EXPECT_FALSE(fs::exists(unit()));
  // remove deletes the wants link as well as the unit.
  EXPECT_FALSE(fs::is_symlink(places.unit_dir / "multi-user.target.wants" / "marovindale-agent.service"));
}

TEST_F(Systemd, RefusesWhatSystemdCouldNotRun) {
  auto manager = systemd_service_manager(places);
  auto relative = kConfig;
  relative.executable = "Marovindale/marovindale-agent";
  // A relative executable is refused before anything is written.
  auto created = manager->create_service(relative);
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().message,
            "the service's executable must be an absolute path, not Marovindale/marovindale-agent");

  places.unit_dir = root / "missing";
  auto connected = systemd_service_manager(places)->connect(false);
  ASSERT_FALSE(connected);
  // A missing unit folder fails connect with the path, the OS error text and its number.
  EXPECT_EQ(connected.error().message, places.unit_dir.string() + ": No such file or directory (os error 2)");
}

TEST(SystemdUnit, CrashOnlyRestartsAndLineBreaksInTheDescription) {
  UnitModel model;
  model.description = "two\nlines";
  model.exec_start = "/a service";
  // With on_non_crash_failures false the unit restarts only on abnormal exits, and the single 5s
  // delay becomes RestartSec.
  model.failure_actions = FailureActions{.restart_delays = {std::chrono::seconds(5)}, .on_non_crash_failures = false};
  const auto text = render_unit(model);
  // The line break becomes a space so the description cannot spill onto a new unit line. read_unit
  // returns that flattened text.
  EXPECT_NE(text.find("Description=two lines\n"), std::string::npos);
  EXPECT_NE(text.find("Restart=on-abnormal\nRestartSec=5s\n"), std::string::npos);
  auto back = read_unit(text);
  EXPECT_EQ(back.description, "two lines");
  EXPECT_EQ(back.exec_start, "/a service");
}

// systemd's own checker accepts the unit the installer writes, from a program folder whose
// name holds what systemd treats specially; where systemd refuses a program's path however
// it is written, the manager refuses it before writing anything.
TEST_F(Systemd, TheWrittenUnitPassesSystemdAnalyzeVerify) {
  const fs::path analyze = "/usr/bin/systemd-analyze";
  if (!fs::exists(analyze)) GTEST_SKIP() << "systemd-analyze is not installed (Debian package systemd)";
  struct Case {
    std::string folder;
    std::string refused;  // empty: systemd runs it
  };
  // Folders holding a space, %, ; or $ must give a unit that systemd verifies. Quote, apostrophe
  // and backslash folders must be refused with the character named.
  const Case cases[] = {
      {"Marovindale", ""},
      {"My Programs", ""},
      {"Pct%x", ""},
      {"Semi;x", ""},
      {"Dol$x", ""},
      {"Qu\"x", "a double quote (\")"},
      {"Ap'x", "a single quote (')"},
      {"Bs\\x", "a backslash (\\)"},
  };
  for (const auto& c : cases) {
    // Each case starts without a unit, so the check below that nothing was written sees only this
    // case's outcome.
    fs::remove(unit());
    // The command line must name a program that exists and may be run.
    auto config = kConfig;
    config.executable = root / c.folder / "marovindale-agent";
    fs::create_directories(config.executable.parent_path());
    // verify checks that the executable exists and may be run, so a real script is placed at each
    // path.
    std::ofstream(config.executable) << "#!/bin/sh\n";
    fs::permissions(config.executable, fs::perms::owner_all);

    auto manager = systemd_service_manager(places);
    // check_command and create_service must refuse with the same message.
    auto checked = manager->check_command(config);
    auto service = manager->create_service(config);
    if (!c.refused.empty()) {
      const auto want = "systemd cannot start a program whose path holds " + c.refused + ": " +
                        config.executable.string();
      ASSERT_FALSE(checked) << c.folder;
      EXPECT_EQ(checked.error().message, want);
      ASSERT_FALSE(service) << c.folder;
      EXPECT_EQ(service.error().message, want);
      EXPECT_FALSE(fs::exists(unit())) << c.folder;
      // systemd itself refuses the path in its most careful quoting.
      UnitModel model;
      // For refused paths, the unit is written by hand with the fullest quoting to show that
      // systemd itself rejects them.
      model.exec_start = systemd_quote(config.executable.string()) + " service";
      std::ofstream(unit()) << render_unit(model);
    } else {
      ASSERT_TRUE(checked) << checked.error().message;
      ASSERT_TRUE(service) << service.error().message;
      ASSERT_TRUE((*service)->describe("Runs Marovindale journeys."));
      ASSERT_TRUE((*service)->set_failure_actions(kActions));
    }
    // run_tool returns the exit status and output; only its failure to start aborts the test.
    auto verified = run_tool(analyze, {"verify", "--man=no", unit().string()});
    ASSERT_TRUE(verified) << verified.error().message;
    if (c.refused.empty()) {
      EXPECT_EQ(verified->status, 0) << c.folder << "\n" << verified->output;
    } else {
      EXPECT_NE(verified->status, 0) << c.folder;
      EXPECT_NE(verified->output.find("Executable name contains special characters"), std::string::npos)
          << verified->output;
    }
  }
}

}  // namespace
}  // namespace mvd::platform
