/*
 * Tests child processes and line reading against real /bin/sh children, using /proc to inspect
 * them. Child::spawn takes ChildOptions and gives either a child, with a stdout pipe when one was
 * asked for, or an error carrying an OS message. LineReader turns a pipe descriptor into lines on
 * a Runtime's executor. The tests cover line splitting and repair, bounded reads, failed starts,
 * environment control, the descriptors a child inherits, killing and reaping when the owner is
 * dropped, abandoning a wait, and switching user and group.
 */
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/async/deadline.h"
#include "base/process/child.h"
#include "base/process/line_reader.h"

namespace mvd::base {
namespace {

using namespace std::chrono_literals;

// Runs the script with sh -c and pipes its stdout back to the parent; every other option keeps its
// default.
ChildOptions shell(std::string script) {
  ChildOptions options;
  options.program = "/bin/sh";
  options.args = {"-c", std::move(script)};
  options.stdout_mode = Stdio::Pipe;
  return options;
}

// Collects lines until next yields an empty optional, which happens once every write end of the
// pipe is closed.
Awaitable<std::vector<std::string>> read_all(Fd fd) {
  LineReader reader(co_await asio::this_coro::executor, std::move(fd));
  std::vector<std::string> lines;
  while (auto line = co_await reader.next()) lines.push_back(*line);
  co_return lines;
}

// Gone, or a zombie waiting for whoever adopted it: either way no longer running.
bool process_ended(pid_t pid) {
  // A missing stat file means the pid no longer exists at all.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  // The state letter sits two bytes after the last ')', because the command name inside the
  // parentheses may itself contain ')'; 'Z' marks a zombie.
  auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

TEST(LineReader, SplitsLinesAndRepairsText) {
  Runtime rt(2);
  // The script writes CR LF, a plain LF, an empty line, a line with an invalid byte, and a last
  // line with no newline. The reader drops the CR, keeps the empty line, repairs the bad byte and
  // still yields the unterminated tail.
  auto child = Child::spawn(shell(R"(printf 'one\r\ntwo\n\n\377bad\nlast')"));
  ASSERT_TRUE(child) << child.error().message;
  auto lines = rt.block_on(read_all(std::move(child->stdout_pipe)));
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "", "\xEF\xBF\xBD" "bad", "last"}));
}

TEST(LineReader, KeepsUpWithMoreThanAPipeFull) {
  Runtime rt(2);
  // 20000 lines is far more than a pipe buffer holds, so the child would block unless the reader
  // drains the pipe while the child runs; wait then gives exit status 0.
  auto child = Child::spawn(shell("i=0; while [ $i -lt 20000 ]; do echo line-$i; i=$((i+1)); done"));
  ASSERT_TRUE(child);
  auto lines = rt.block_on(read_all(std::move(child->stdout_pipe)));
  ASSERT_EQ(lines.size(), 20000u);
  EXPECT_EQ(lines.back(), "line-19999");
  EXPECT_EQ(rt.block_on(child->wait()), 0);
}

// Each read as "line:{text}", "long:{first bytes}" or "end".
Awaitable<std::vector<std::string>> read_bounded(Fd fd, std::size_t limit) {
  LineReader reader(co_await asio::this_coro::executor, std::move(fd));
  std::vector<std::string> reads;
  for (;;) {
    auto read = co_await reader.read_line(limit);
    if (read.kind == LineRead::Kind::ended) break;
    // Only the first six bytes of each read are kept, so the 300000-byte line compares as a short
    // string.
    reads.push_back((read.kind == LineRead::Kind::line ? "line:" : "long:") + read.text.substr(0, 6));
  }
  co_return reads;
}

TEST(LineReader, BoundedLinesAreReadWholeOrSkipped) {
  Runtime rt(2);
  // Lines up to the limit pass, CR LF included; a longer one is reported once by its
  // beginning and skipped, also when it spans many reads; bytes are not repaired here.
  auto child = Child::spawn(shell(
      R"(printf 'abcdefgh\r\n123456789\n\377x\n'; head -c 300000 /dev/zero | tr '\0' 'z'; printf '\nok\nlast')"));
  ASSERT_TRUE(child) << child.error().message;
  // With a limit of 8, "abcdefgh" followed by CR LF passes as a line, while the nine-byte
  // "123456789" is reported as long. The run of z bytes yields a single long read, however many
  // pipe reads it spans.
  auto reads = rt.block_on(read_bounded(std::move(child->stdout_pipe), 8));
  EXPECT_EQ(reads, (std::vector<std::string>{"line:abcdef", "long:123456", "line:\377x", "long:zzzzzz", "line:ok",
                                             "line:last"}));
}

TEST(Child, ReportsAProgramThatCannotStart) {
  struct Case {
    std::string program;
    std::string want;
  };
  // The directory exists but cannot be executed, so it gives a different error from a missing
  // path.
  const Case cases[] = {
      {"/nonexistent/program", "No such file or directory (os error 2)"},
      {"no-such-program-anywhere", "No such file or directory (os error 2)"},
      {"/etc", "Permission denied (os error 13)"},
  };
  for (const auto& c : cases) {
    ChildOptions options;
    options.program = c.program;
    auto child = Child::spawn(options);
    ASSERT_FALSE(child) << c.program;
    EXPECT_EQ(child.error().message, c.want) << c.program;
  }
}

TEST(Child, ControlsTheEnvironment) {
  Runtime rt(2);
  ::setenv("MVD_TEST_INHERITED", "yes", 1);
  // env entries are added on top of the inherited environment, unless clear_env is set; then they
  // are the only variables the test passes in.
  auto run = [&](bool clear) {
    auto options = shell("/usr/bin/env | sort");
    options.clear_env = clear;
    options.env = {{"MVD_TEST_ADDED", "1"}};
    auto child = Child::spawn(options);
    EXPECT_TRUE(child);
    return rt.block_on(read_all(std::move(child->stdout_pipe)));
  };
  auto inherited = run(false);
  EXPECT_NE(std::find(inherited.begin(), inherited.end(), "MVD_TEST_INHERITED=yes"), inherited.end());
  EXPECT_NE(std::find(inherited.begin(), inherited.end(), "MVD_TEST_ADDED=1"), inherited.end());
  auto cleared = run(true);
  // sh adds PWD (and maybe SHLVL) of its own; nothing of ours but what was asked.
  EXPECT_EQ(std::find(cleared.begin(), cleared.end(), "MVD_TEST_INHERITED=yes"), cleared.end());
  EXPECT_NE(std::find(cleared.begin(), cleared.end(), "MVD_TEST_ADDED=1"), cleared.end());
  ::unsetenv("MVD_TEST_INHERITED");
}

TEST(Child, PassesOnlyTheStandardStreams) {
  Runtime rt(2);
  // This descriptor is left open across exec, so the child's listing shows 0, 1 and 2 only if
  // spawn keeps such descriptors out of the child.
  Fd stray(::open("/dev/null", O_RDONLY));  // not close-on-exec on purpose
  ASSERT_TRUE(stray);
  // $$ expands to the shell's own pid, so the listing shows the shell's descriptor table.
  auto child = Child::spawn(shell("ls /proc/$$/fd"));
  ASSERT_TRUE(child);
  auto lines = rt.block_on(read_all(std::move(child->stdout_pipe)));
  EXPECT_EQ(lines, (std::vector<std::string>{"0", "1", "2"}));
}

// The extra descriptors land on 3 and 4 in order, whatever their numbers in the parent
// (here the low ones left free by closing stdin's copies), and nothing else follows.
TEST(Child, PassesExtraDescriptorsInOrder) {
  Runtime rt(2);
  auto to_child = make_pipe();
  auto from_child = make_pipe();
  ASSERT_TRUE(to_child && from_child);
  auto options = shell("ls /proc/$$/fd; read line <&3; echo \"got $line\" >&4");
  // The entries are parent descriptor numbers; in the child they must appear as 3 and 4, in the
  // order given.
  options.extra_fds = {to_child->read.get(), from_child->write.get()};
  auto child = Child::spawn(options);
  ASSERT_TRUE(child) << child.error().message;
  // The parent's copies of the child's ends are closed here. Otherwise the read below would never
  // see end of file, because the parent would still hold a write end of from_child.
  to_child->read.reset();
  from_child->write.reset();
  ASSERT_EQ(::write(to_child->write.get(), "ping\n", 5), 5);
  auto listed = rt.block_on(read_all(std::move(child->stdout_pipe)));
  EXPECT_EQ(listed, (std::vector<std::string>{"0", "1", "2", "3", "4"}));
  auto answer = rt.block_on(read_all(std::move(from_child->read)));
  EXPECT_EQ(answer, (std::vector<std::string>{"got ping"}));
}

TEST(Child, DroppingTheOwnerKillsTheGroupAndReaps) {
  Runtime rt(2);
  pid_t leader, helper;
  {
    // The shell starts a background sleep, prints its pid and waits, so the group holds two
    // processes and the first line tells the test which pid the helper has.
    auto child = Child::spawn(shell("sleep 300 & echo $!; wait"));
    ASSERT_TRUE(child);
    leader = child->pid();
    LineReader reader(rt.executor(), std::move(child->stdout_pipe));
    auto line = rt.block_on(reader.next());
    ASSERT_TRUE(line);
    helper = std::stoi(*line);
    EXPECT_TRUE(child->is_running());
  }
  // Signal 0 only probes for the process; -1 means the leader no longer exists, so dropping the
  // Child both killed it and reaped it.
  EXPECT_EQ(::kill(leader, 0), -1);  // reaped: no zombie left under us
  // The helper was adopted by whoever reaps orphans; give that a moment without sleeping blind.
  for (int i = 0; i < 200 && !process_ended(helper); ++i) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(process_ended(helper));
}

TEST(Child, WaitGivesTheStatusAndCanBeAbandoned) {
  Runtime rt(2);
  auto quick = Child::spawn(shell("exit 3"));
  ASSERT_TRUE(quick);
  int status = rt.block_on(quick->wait());
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_FALSE(quick->is_running());

  auto slow = Child::spawn(shell("sleep 300"));
  ASSERT_TRUE(slow);
  // with_timeout gives false when the 20 ms run out first. The abandoned wait must leave the child
  // running and still able to be waited on.
  bool ended = rt.block_on(with_timeout([&]() -> Awaitable<void> { co_await slow->wait(); }(), 20ms));
  EXPECT_FALSE(ended);
  EXPECT_TRUE(slow->is_running());
  slow->kill();
  status = rt.block_on(slow->wait());
  // After kill, the status reports an end by a signal rather than a normal exit.
  EXPECT_TRUE(WIFSIGNALED(status));
}

TEST(Child, StartsUnderAnotherAccount) {
  // Changing uid and gid needs root, so runs as any other user skip this test.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch accounts";
  Runtime rt(2);
  auto options = shell("id -u; id -g; id -G");
  options.uid = 65534;
  options.gid = 65534;
  auto child = Child::spawn(options);
  ASSERT_TRUE(child) << child.error().message;
  auto lines = rt.block_on(read_all(std::move(child->stdout_pipe)));
  // id -G prints only the target group, so the parent's supplementary groups are not carried into
  // the child.
  EXPECT_EQ(lines, (std::vector<std::string>{"65534", "65534", "65534"}));
}

}  // namespace
}  // namespace mvd::base
