/*
 * Runs the built agent program as a child process through run_program and checks its exit status
 * and both output streams byte for byte. The cases cover version and help output, usage errors,
 * missing or malformed settings, and desktop commands on a machine whose desktop cannot be driven.
 * Each test makes its own ScratchDir and points ProgramData at it, so a settings file written by
 * one test is never read by another.
 */
#include <gtest/gtest.h>


#include "e2e/run_program.h"
#include "support/scratch_dir.h"

namespace mvd::testing {
namespace {

// Only the start of the top-level help is pinned, so subcommands or options added below the usage
// line do not break the help checks.
constexpr std::string_view kTopHelpStart = "Marovindale Agent: the journey runner\n\nUsage: marovindale-agent <COMMAND>\n";

TEST(AgentProgram, VersionHelpAndUsageErrors) {
  ScratchDir dir;
  const std::map<std::string, std::string> env = {{"ProgramData", dir.path().string()}};
  // The short and long version flags must both print the same single line on standard output, with
  // nothing on standard error.
  for (const char* flag : {"-V", "--version"}) {
    auto run = run_program({flag}, env);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "marovindale-agent 1.0.0-rc.7 (1ffc91c7c818)\n");
    EXPECT_EQ(run.err, "");
  }
  auto help = run_program({"--help"}, env);
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with(kTopHelpStart)) << help.out;
  EXPECT_EQ(help.err, "");

  // With no subcommand the run is a usage error with status 2, and standard error carries exactly
  // the text that --help prints on standard output.
  auto bare = run_program({}, env);
  EXPECT_EQ(bare.status, 2);
  EXPECT_EQ(bare.out, "");
  EXPECT_EQ(bare.err, help.out);

  auto help_run = run_program({"help", "run"}, env);
  EXPECT_EQ(help_run.status, 0);
  EXPECT_TRUE(help_run.out.starts_with(
      "Run the runner service: enroll, check in, run journeys, post results\n\nUsage: marovindale-agent run [OPTIONS]\n"));
  // The run help names MAROVINDALE_SERVER_URL as the variable that can supply the server URL.
  EXPECT_NE(help_run.out.find("[env: MAROVINDALE_SERVER_URL=]"), std::string::npos);
  // `help run` and `run --help` must produce identical text.
  EXPECT_EQ(run_program({"run", "--help"}, env).out, help_run.out);

  // A misspelt subcommand is a usage error with status 2 that suggests the closest subcommand,
  // here run for rnu.
  auto typo = run_program({"rnu"}, env);
  EXPECT_EQ(typo.status, 2);
  EXPECT_EQ(typo.out, "");
  EXPECT_EQ(typo.err,
            "error: unrecognized subcommand 'rnu'\n\n"
            "  tip: a similar subcommand exists: 'run'\n\n"
            "Usage: marovindale-agent <COMMAND>\n\n"
            "For more information, try '--help'.\n");

  // An environment variable is parsed like its option: a non-numeric MAROVINDALE_CONCURRENCY is
  // reported as an invalid --concurrency value, with usage status 2.
  auto bad_env = run_program({"run"}, {{"ProgramData", dir.path().string()}, {"MAROVINDALE_CONCURRENCY", "two"}});
  EXPECT_EQ(bad_env.status, 2);
  EXPECT_TRUE(bad_env.err.starts_with("error: invalid value 'two' for '--concurrency <CONCURRENCY>'")) << bad_env.err;
}

TEST(AgentProgram, RunWithoutSettingsExplainsWhatIsMissing) {
  ScratchDir dir;
  // Even with trace logging asked for, the missing-setting message is the only output; settings
  // errors end with 1, not the usage status 2.
  auto run = run_program({"run"}, {{"ProgramData", dir.path().string()}, {"MAROVINDALE_LOG", "trace"}});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "error: server_url is not set (config file, --server-url or MAROVINDALE_SERVER_URL)\n");

  // A file given with --config supplies server_url, and a plain http URL to a host that is not
  // this computer is refused.
  auto config = dir.write("agent.toml", "server_url = \"http://listener.example.com\"\n");
  auto plain = run_program({"run", "--config", config.string()}, {{"ProgramData", dir.path().string()}});
  EXPECT_EQ(plain.status, 1);
  EXPECT_EQ(plain.err,
            "error: server_url must use https unless its host is this computer (localhost, 127.0.0.0/8 or ::1): "
            "tokens must not cross the network in the clear\n");

  // Without --config, the file marovindale-agent/agent.toml under ProgramData is read;
  // "concurrency = " is 14 characters, so the negative value is pointed at from column 15, and the
  // message names the file's path.
  auto bad = dir.write("marovindale-agent/agent.toml", "concurrency = -1\n");
  auto report = run_program({"run"}, {{"ProgramData", dir.path().string()}});
  EXPECT_EQ(report.status, 1);
  EXPECT_EQ(report.err, "error: " + bad.string() +
                            ": TOML parse error at line 1, column 15\n  |\n1 | concurrency = -1\n  |               ^^\n"
                            "invalid value: integer `-1`, expected u32\n");
}

// A desktop worker with no display to drive says why and ends with status 1; it writes no
// log line on standard output, whatever the log filter asks for.
TEST(AgentProgram, ADesktopWorkerWithoutADisplayEndsWithStatusOne) {
  ScratchDir dir;
  const std::map<std::string, std::string> env = {{"ProgramData", dir.path().string()}, {"MAROVINDALE_LOG", "trace"}};
  auto run = run_program({"desktop-worker"}, env);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "desktop worker: this machine's desktop cannot be automated: no display to drive: DISPLAY is not set\n");
}

// The desktop commands start this program's own desktop worker, which cannot drive this
// machine's desktop: it ends at once, and the commands report the worker as stopped.
TEST(AgentProgram, DesktopCommandsReportAWorkerThatStopped) {
  ScratchDir dir;
  const std::map<std::string, std::string> env = {{"ProgramData", dir.path().string()}};
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  // Listing apps ends with status 2 while inspect ends with 1, though all three cases print the
  // same stopped-worker error.
  const Case cases[] = {{{"desktop", "apps"}, 2}, {{"desktop", "apps", "--json"}, 2}, {{"desktop", "inspect", "notepad"}, 1}};
  for (const auto& c : cases) {
    auto run = run_program(c.args, env);
    // The last argument labels each failure, so the failing case can be told apart.
    EXPECT_EQ(run.status, c.status) << c.args.back();
    EXPECT_EQ(run.out, "") << c.args.back();
    EXPECT_EQ(run.err, "error: desktop worker: the worker has stopped\n") << c.args.back();
  }
}

}  // namespace
}  // namespace mvd::testing
