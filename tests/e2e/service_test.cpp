#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "e2e/run_program.h"
#include "platform/notify_socket.h"
#include "support/agent_listener.h"
#include "support/scratch_dir.h"

namespace mvd::testing {
namespace {

namespace fs = std::filesystem;

TEST(ServiceProgram, FromAConsoleItExitsWithOne) {
  ScratchDir dir;
  auto run = run_program({"service"}, {{"ProgramData", dir.path().string()}});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "error: not started by the service manager (NOTIFY_SOCKET is not set): `service` is started by Windows "
            "(marovindale-agent install); in a console use `marovindale-agent run`\n");
}

// Under a notification socket the service reports ready and logs to its file. SIGTERM,
// sent once the runner loop is talking to the listener, reaches the service's own stop
// path (the "winsvc" line) and is handed on to the runner loop, which stops in order; the
// service reports stopping and exits with 0. An oversized log is moved aside first.
TEST(ServiceProgram, UnderTheServiceManagerItRunsUntilSigterm) {
  ScratchDir dir;
  NotifySocket socket;
  test::AgentListener listener;
  const auto state = dir.path() / "state";
  const auto config = dir.write("agent.toml", "server_url = \"" + listener.url() + "\"\n" +
                                                  "enrollment_token = \"mve_e2e\"\n"
                                                  "state_dir = \"" + state.string() + "\"\n"
                                                  // No browser: the loop reaches the listener at once.
                                                  "chromium = \"" + (dir.path() / "no-browser").string() + "\"\n");
  dir.write("state/logs/agent.log", "");
  fs::resize_file(state / "logs" / "agent.log", 16777217);

  std::vector<std::string> argv_text = {MVD_AGENT_BINARY, "service", "--config", config.string()};
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  auto env_text = clean_environment({{"ProgramData", dir.path().string()}, {"NOTIFY_SOCKET", socket.path()}});
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  ASSERT_EQ(::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);

  EXPECT_EQ(socket.receive(), "READY=1");
  // The runner loop runs once it has asked the listener for something: from then on
  // nothing but the service's own handler may take the signal.
  const auto seen = listener.wait_for_requests(1, std::chrono::seconds(60));
  EXPECT_FALSE(seen.empty());
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  EXPECT_EQ(socket.receive(), "STOPPING=1");
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  const auto log = state / "logs" / "agent.log";
  EXPECT_EQ(fs::file_size(state / "logs" / "agent.log.1"), 16777217u);
  EXPECT_EQ(fs::status(log).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  const auto winsvc = text.str().find("INFO marovindale_agent::winsvc: stopping");
  EXPECT_NE(winsvc, std::string::npos) << text.str();
  // The runner's own stop path ran after the handover.
  EXPECT_NE(text.str().find("INFO marovindale_agent::service: stopping", winsvc), std::string::npos) << text.str();
  EXPECT_EQ(text.str().find("\x1b["), std::string::npos);  // no colour in the file
}

}  // namespace
}  // namespace mvd::testing
