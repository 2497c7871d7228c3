/*
 * Tests run_service_command against a fake service dispatcher. The host's config loader and runner
 * loop are replaced by test lambdas, and its standard error is captured in memory. Each fixture
 * test starts the service on its own thread through start(), waits for the dispatcher's status
 * reports, sends controls through the dispatcher and then reads the exit code from the future. The
 * shared Loop flags show whether a stop travelled through the StopWait into the runner loop and
 * whether the loop's coroutine frame was destroyed. Separate tests check handle_service_control's
 * answer to each control and where prepare_log_file rotates.
 */
#include "host/service_host.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <atomic>
#include <future>
#include <latch>

#include "host/service_log.h"
#include "platform/fake/service_dispatcher.h"
#include "support/scratch_dir.h"

namespace mvd::host {
namespace {

namespace fs = std::filesystem;
using platform::ServiceControl;
using platform::ServiceRunState;

// Standard error of the service, kept in memory.
class Captured {
 public:
  // Members are initialized in declaration order, so buffer_ and size_ already exist when
  // open_memstream is given their addresses; the stream grows the buffer itself and updates both
  // fields on flush and close.
  Captured() : stream_(::open_memstream(&buffer_, &size_)) {}
  ~Captured() {
    // fclose comes first because it writes the final buffer pointer that free then releases.
    std::fclose(stream_);
    std::free(buffer_);
  }
  std::FILE* stream() { return stream_; }
  std::string text() {
    // Only a flush brings buffer_ and size_ up to date with everything written so far.
    std::fflush(stream_);
    return std::string(buffer_, size_);
  }

 private:
  char* buffer_ = nullptr;
  size_t size_ = 0;
  std::FILE* stream_;
};

// The service thread sets these flags and the test thread reads them, so they are atomic; the
// coroutine and the fixture share one Loop through a shared_ptr.
struct Loop {
  std::atomic<bool> started{false};
  std::atomic<bool> stop_received{false};
  std::atomic<bool> ended{false};
};

// Stands for the runner loop: it runs until its stop wait completes, as the real loop does.
base::Awaitable<base::Result<void>> run_until_stop(std::shared_ptr<Loop> loop, runner::StopWait stop) {
  // The destructor runs when the coroutine frame is destroyed, whether the loop finished or was
  // dropped while waiting, so ended shows the frame went away.
  struct Mark {
    std::shared_ptr<Loop> loop;
    ~Mark() { loop->ended = true; }
  } mark{loop};
  loop->started = true;
  // The loop waits on the stop signal's awaitable and goes no further until the host delivers a
  // stop.
  auto stopping = stop();
  co_await std::move(stopping);
  loop->stop_received = true;
  co_return base::ok();
}

// Fails before waiting on any stop, which drives the host's runner-failure path.
base::Awaitable<base::Result<void>> fail_at_once() { co_return base::fail("checkin: the runner token is no longer valid"); }

class ServiceHostTest : public ::testing::Test {
 protected:
  ServiceHostTest() {
    // With file logging off no log file is made, and errors go to the captured stream so tests can
    // compare their exact text.
    host.file_log = false;
    host.err = err.stream();
    // Records the path the host passed so tests can check what reached the loader; the state
    // directory is the scratch directory.
    host.load_config = [this](const std::optional<runner::Path>& path) -> base::Result<runner::RunConfig> {
      seen_config = path;
      runner::RunConfig c;
      c.server_url = "https://x";
      c.state_dir = scratch.path();
      return c;
    };
    // Copies the shared_ptr into the closure so the runner holds the Loop itself, not the fixture.
    host.run = [l = loop](runner::RunConfig, runner::StopWait stop) { return run_until_stop(l, std::move(stop)); };
  }

  // Runs the service on a thread of the test, as the service manager would start it.
  std::future<int> start(std::optional<runner::Path> config = std::nullopt) {
    // std::launch::async forces a real thread, because run_service_command blocks until the
    // service stops and the test must send controls meanwhile.
    return std::async(std::launch::async,
                      [this, config] { return run_service_command(config, dispatcher, host); });
  }

  mvd::testing::ScratchDir scratch;
  Captured err;
  ServiceHost host;
  std::shared_ptr<Loop> loop = std::make_shared<Loop>();
  platform::fake::FakeServiceDispatcher dispatcher;
  // Starts as a non-empty path so a test can tell that nullopt really was passed.
  std::optional<runner::Path> seen_config = runner::Path("unset");
};

TEST_F(ServiceHostTest, FromAConsoleItSaysHowToRunAndEndsWithOne) {
  // refuse makes the dispatcher reject the start, as for a console launch; the host prints its
  // guidance and returns 1.
  dispatcher.refuse = "not started by the service manager (NOTIFY_SOCKET is not set)";
  EXPECT_EQ(run_service_command(std::nullopt, dispatcher, host), 1);
  EXPECT_EQ(err.text(),
            "error: not started by the service manager (NOTIFY_SOCKET is not set): `service` is started by Windows "
            "(marovindale-agent install); in a console use `marovindale-agent run`\n");
}

TEST_F(ServiceHostTest, ReportsRunningThenStopsOnStopWithExitZero) {
  auto status = start(runner::Path("/etc/agent.toml"));
  auto reports = dispatcher.wait_for_reports(1);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].state, ServiceRunState::running);
  EXPECT_TRUE(reports[0].accepts_stop);
  EXPECT_EQ(reports[0].exit_code, 0u);
  EXPECT_EQ(reports[0].wait_hint, std::chrono::milliseconds(10000));
  EXPECT_EQ(dispatcher.name(), "marovindale-agent");

  // send returns the handler's answer, and 0 means the stop was accepted.
  EXPECT_EQ(dispatcher.send(ServiceControl::stop), 0u);
  EXPECT_EQ(status.get(), 0);
  // The stopped report is certain to exist only once the exit code is known, so it is waited for
  // after get().
  reports = dispatcher.wait_for_reports(2);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[1].state, ServiceRunState::stopped);
  EXPECT_FALSE(reports[1].accepts_stop);
  EXPECT_EQ(reports[1].exit_code, 0u);
  // The stop reached the runner loop, which ended by its own stop path.
  EXPECT_TRUE(loop->stop_received);
  EXPECT_TRUE(loop->ended);
  EXPECT_EQ(seen_config, runner::Path("/etc/agent.toml"));
  EXPECT_EQ(err.text(), "");
}

TEST_F(ServiceHostTest, ShutdownStopsLikeStop) {
  auto status = start();
  dispatcher.wait_for_reports(1);
  EXPECT_EQ(dispatcher.send(ServiceControl::shutdown), 0u);
  EXPECT_EQ(status.get(), 0);
  // With no path given to start, the loader receives nullopt.
  EXPECT_EQ(seen_config, std::nullopt);
}

TEST(HandleServiceControl, AnswersEachControl) {
  struct Case {
    ServiceControl control;
    uint32_t answer;
    bool stops;
  };
  // Stop and shutdown answer 0 and queue a stop, interrogate answers 0 without one, and every
  // other control answers 120.
  const Case cases[] = {
      {ServiceControl::stop, 0, true},           {ServiceControl::shutdown, 0, true},
      {ServiceControl::interrogate, 0, false},   {ServiceControl::pause, 120, false},
      {ServiceControl::resume, 120, false},      {ServiceControl::parameter_change, 120, false},
      {ServiceControl::other, 120, false},
  };
  for (const auto& c : cases) {
    StopChannel stop;
    EXPECT_EQ(handle_service_control(c.control, stop), c.answer);
    stop.close();
    // A queued message is still received after the close; without one the wait ends empty.
    EXPECT_EQ(stop.wait(), c.stops);
  }
  // A closed channel has no reader, yet the stop is still answered with 0.
  StopChannel closed;
  closed.close();
  EXPECT_EQ(handle_service_control(ServiceControl::stop, closed), 0u);  // nobody reads it: ignored
}

TEST_F(ServiceHostTest, ASecondStopChangesNothing) {
  auto status = start();
  dispatcher.wait_for_reports(1);
  EXPECT_EQ(dispatcher.send(ServiceControl::interrogate), 0u);
  EXPECT_EQ(dispatcher.send(ServiceControl::stop), 0u);
  // The second stop's answer is left unchecked; what matters is that it adds no report.
  dispatcher.send(ServiceControl::stop);
  EXPECT_EQ(status.get(), 0);
  // Asking for three reports yields only two, running and stopped: neither interrogate nor the
  // repeated stop adds one.
  EXPECT_EQ(dispatcher.wait_for_reports(3).size(), 2u);
}

TEST_F(ServiceHostTest, AStopDuringConfigurationLoadingStopsOnceTheLoopRuns) {
  // The loader waits on this latch, so the stop is sent while the configuration is still loading
  // and no loop exists yet.
  std::latch stop_sent(1);
  auto load = host.load_config;
  host.load_config = [&, load](const std::optional<runner::Path>& path) {
    stop_sent.wait();
    return load(path);
  };
  auto status = start();
  // The running report comes before the loader returns, so the stop lands in that gap.
  dispatcher.wait_for_reports(1);
  EXPECT_EQ(dispatcher.send(ServiceControl::stop), 0u);
  stop_sent.count_down();
  // Exit 0 shows the queued stop was taken by the loop once it started.
  EXPECT_EQ(status.get(), 0);
  EXPECT_EQ(dispatcher.wait_for_reports(2).back().state, ServiceRunState::stopped);
}

TEST_F(ServiceHostTest, ABrokenConfigurationStopsTheServiceAsFailed) {
  host.load_config = [](const std::optional<runner::Path>&) -> base::Result<runner::RunConfig> {
    return base::fail("/var/lib/marovindale-agent/agent.toml: No such file or directory (os error 2)");
  };
  auto status = start();
  // Restart on failure needs the failure seen: not the zero of a clean stop.
  EXPECT_EQ(status.get(), 1);
  // Loader errors are printed after a config: prefix.
  EXPECT_EQ(err.text(), "config: /var/lib/marovindale-agent/agent.toml: No such file or directory (os error 2)\n");
  auto reports = dispatcher.wait_for_reports(2);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[1].state, ServiceRunState::stopped);
  EXPECT_EQ(reports[1].exit_code, kServiceFailed);
  // The runner loop is never started when the configuration fails.
  EXPECT_FALSE(loop->started);
}

TEST_F(ServiceHostTest, ARunnerThatFailsEndsTheServiceAsFailed) {
  host.run = [](runner::RunConfig, runner::StopWait) { return fail_at_once(); };
  auto status = start();
  EXPECT_EQ(status.get(), 1);
  // A runner error ends the same way as a broken config: exit 1 and a stopped report with
  // kServiceFailed.
  EXPECT_EQ(dispatcher.wait_for_reports(2).back().exit_code, kServiceFailed);
}

TEST_F(ServiceHostTest, NoStatusWhenTheHandlerCannotBeRegistered) {
  // When the control handler cannot be registered, the host returns 0 without a single status
  // report.
  dispatcher.refuse_handler = true;
  EXPECT_EQ(start().get(), 0);
  EXPECT_TRUE(dispatcher.wait_for_reports(1).empty());
}

TEST(ServiceLog, RotatesOnlyPastSixteenMebibytes) {
  mvd::testing::ScratchDir scratch;
  const auto log = scratch.path() / "logs" / "agent.log";
  // Returns logs/agent.log under the given directory and creates the logs directory.
  EXPECT_EQ(prepare_log_file(scratch.path()), log);
  EXPECT_TRUE(fs::is_directory(log.parent_path()));
  // Made after install closed the state directory: private by itself.
  EXPECT_EQ(fs::status(log.parent_path()).permissions(), fs::perms::owner_all);

  scratch.write("logs/agent.log.1", "older");
  scratch.write("logs/agent.log", "");
  // Exactly 16777216 bytes is not past the limit, so both files stay as they are.
  fs::resize_file(log, 16777216);
  prepare_log_file(scratch.path());
  EXPECT_EQ(fs::file_size(log), 16777216u);
  EXPECT_EQ(fs::file_size(scratch.path() / "logs" / "agent.log.1"), 5u);

  // One byte more triggers rotation: agent.log replaces agent.log.1 and is not created anew.
  fs::resize_file(log, 16777217);
  prepare_log_file(scratch.path());
  EXPECT_FALSE(fs::exists(log));
  EXPECT_EQ(fs::file_size(scratch.path() / "logs" / "agent.log.1"), 16777217u);
}

}  // namespace
}  // namespace mvd::host
