/*
 * Checks that accounts can be looked up by name, and that a child started under another account
 * runs with that account's uid and only a small fixed environment. The second test needs root. It
 * sets a variable in this process that must not reach the child, then collects the child's output
 * lines through a coroutine on a two-thread runtime.
 */
#include "platform/service_account.h"

#include <gtest/gtest.h>

#include "base/process/line_reader.h"

namespace mvd::platform {
namespace {

TEST(ServiceAccount, LooksUpAccounts) {
  auto nobody = lookup_account(std::string(kDefaultServiceAccount));
  ASSERT_TRUE(nobody);
  EXPECT_EQ(nobody->name, "nobody");
  EXPECT_NE(nobody->uid, 0u);
  auto missing = lookup_account("no-such-account-here");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "unknown account no-such-account-here");
}

TEST(ServiceAccount, StartsWithAMinimalEnvironment) {
  // Switching to another account needs root, so the test is skipped when not running as the system
  // account.
  if (!running_as_system()) GTEST_SKIP() << "needs root to switch accounts";
  ::setenv("MVD_TEST_SECRET", "not for the browser", 1);
  auto account = lookup_account("nobody");
  ASSERT_TRUE(account);
  base::ChildOptions options;
  options.program = "/bin/sh";
  options.args = {"-c", "id -u; /usr/bin/env | sort"};
  options.stdout_mode = base::Stdio::Pipe;
  options.env = {{"TMPDIR", "/x"}};
  auto child = spawn_as_account(*account, options);
  ASSERT_TRUE(child) << child.error().message;
  base::Runtime rt(2);
  auto lines = rt.block_on([&]() -> base::Awaitable<std::vector<std::string>> {
    base::LineReader reader(co_await base::asio::this_coro::executor, std::move(child->stdout_pipe));
    std::vector<std::string> lines;
    while (auto line = co_await reader.next()) lines.push_back(*line);
    co_return lines;
  }());
  ::unsetenv("MVD_TEST_SECRET");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], std::to_string(account->uid));
  std::vector<std::string> names;
  for (std::size_t i = 1; i < lines.size(); ++i) names.push_back(lines[i].substr(0, lines[i].find('=')));
  // The shell can set these three itself, so they are dropped. The sorted names that remain show
  // that MVD_TEST_SECRET was not passed on, while TMPDIR from options.env was.
  std::erase_if(names, [](const std::string& n) { return n == "PWD" || n == "SHLVL" || n == "_"; });
  EXPECT_EQ(names, (std::vector<std::string>{"HOME", "LANG", "LOGNAME", "PATH", "TMPDIR", "USER"}));
}

}  // namespace
}  // namespace mvd::platform
