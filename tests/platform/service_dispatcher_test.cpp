/*
 * Checks that the dispatcher refuses to run outside the service manager. Under a test
 * NOTIFY_SOCKET, it should send readiness and stopping messages and turn SIGTERM into a single
 * stop control. run blocks until the session callback returns, so the second test calls it on
 * another thread while the main thread reads the socket and sends the signal.
 */
#include "platform/service_dispatcher.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <future>
#include <latch>

#include "notify_socket.h"
#include "support/scratch_dir.h"

namespace mvd::platform {
namespace {

TEST(ServiceDispatcher, OutsideTheServiceManagerItRefusesAtOnce) {
  // With NOTIFY_SOCKET removed for this scope, run must fail before it ever calls the callback.
  mvd::testing::ScopedEnv unset("NOTIFY_SOCKET", std::nullopt);
  bool ran = false;
  auto result = machine_service_dispatcher()->run("marovindale-agent", [&](ServiceSession&) { ran = true; });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "not started by the service manager (NOTIFY_SOCKET is not set)");
  EXPECT_FALSE(ran);
}

TEST(ServiceDispatcher, ReportsOverTheSocketAndTurnsSigtermIntoStop) {
  mvd::testing::NotifySocket socket;
  mvd::testing::ScopedEnv env("NOTIFY_SOCKET", socket.path());
  std::latch stopped(1);
  std::atomic<int> stops{0};
  auto dispatcher = machine_service_dispatcher();
  auto ran = std::async(std::launch::async, [&] {
    return dispatcher->run("marovindale-agent", [&](ServiceSession& session) {
      ASSERT_TRUE(session.register_control_handler([&](ServiceControl control) {
        // Only the first stop counts the latch down, because counting a latch below zero is
        // undefined. stops is checked afterwards to prove exactly one stop arrived.
        if (control == ServiceControl::stop && stops++ == 0) stopped.count_down();
        return kControlHandled;
      }));
      ASSERT_TRUE(session.report_status({.state = ServiceRunState::running, .accepts_stop = true}));
      stopped.wait();
      ASSERT_TRUE(session.report_status({.state = ServiceRunState::stopped, .exit_code = 3}));
    });
  });
  EXPECT_EQ(socket.receive(), "READY=1");
  // The handler is registered before the running status is reported, so once READY=1 has arrived
  // the signal is safe to send.
  ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
  EXPECT_EQ(socket.receive(), "STOPPING=1");
  auto result = ran.get();
  ASSERT_TRUE(result);
  // run's result is the exit_code from the last stopped report, here 3.
  EXPECT_EQ(*result, 3u);
  EXPECT_EQ(stops.load(), 1);
}

}  // namespace
}  // namespace mvd::platform
