#include "platform/linux/desktop/proc_processes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "base/process/child.h"

namespace mvd::platform::linux_desktop {
namespace {

// The listed process with the given id.
std::unique_ptr<desktop::Process> listed(ProcProcesses& processes, std::uint32_t pid) {
  for (auto& p : processes.list())
    if (p->id() == pid) return std::move(p);
  return nullptr;
}

TEST(ProcProcesses, ReadTheCommandLineAndTheAccountOfAProcess) {
  ProcProcesses processes;
  // The shell stays itself (its script does not end in the sleep) and takes any arguments.
  auto started = processes.start({"/bin/sh", {"-c", "sleep 1000; true", "two words", ""}, std::nullopt});
  ASSERT_TRUE(started) << started.error().message;
  auto sleeper = listed(processes, (*started)->id());
  ASSERT_TRUE(sleeper);
  EXPECT_EQ(sleeper->command_line(),
            (std::vector<std::string>{"/bin/sh", "-c", "sleep 1000; true", "two words", ""}));
  EXPECT_EQ((*started)->command_line(), sleeper->command_line());
  EXPECT_EQ(sleeper->image_path(), std::filesystem::canonical("/bin/sh").string());
  EXPECT_TRUE(sleeper->same_account());
  EXPECT_TRUE((*started)->same_account());
  (*started)->terminate();
  // Once it has gone, nothing is read of whatever may take its id.
  EXPECT_FALSE(sleeper->command_line());
  EXPECT_FALSE(sleeper->same_account());
}

TEST(ProcProcesses, AProcessOfAnotherAccountIsNotThisAccounts) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can start a process as another account";
  base::ChildOptions options;
  options.program = "/bin/sleep";
  options.args = {"1000"};
  options.uid = 65534;
  options.gid = 65534;
  // The spawn returns once the program runs, under its account.
  auto child = base::Child::spawn(options);
  ASSERT_TRUE(child) << child.error().message;
  ProcProcesses processes;
  auto other = listed(processes, static_cast<std::uint32_t>(child->pid()));
  ASSERT_TRUE(other);
  EXPECT_EQ(other->command_line(), (std::vector<std::string>{"/bin/sleep", "1000"}));
  EXPECT_FALSE(other->same_account());
  child->kill();
  child->wait_blocking();
}

}  // namespace
}  // namespace mvd::platform::linux_desktop
