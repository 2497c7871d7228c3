#include "usage/metrics_listener.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "base/async/runtime.h"
#include "base/async/task.h"
#include "base/os_error.h"
#include "support/manual_time.h"
#include "support/scratch_dir.h"

namespace mvd::usage {
namespace {

using namespace std::chrono_literals;

// The port the endpoint listens on (binding it now if nobody has yet).
std::uint16_t bound_port(MetricsEndpoint& endpoint) {
  auto copy = endpoint.listening_copy();
  EXPECT_TRUE(copy) << copy.error().message;
  sockaddr_in address{};
  socklen_t size = sizeof address;
  ::getsockname(copy->get(), reinterpret_cast<sockaddr*>(&address), &size);
  return ntohs(address.sin_port);
}

// A connected client, or an empty descriptor when the connection is refused. Its reads give
// up after a minute, a guard against a hung test rather than a bound on speed.
base::Fd connect_to(std::uint16_t port) {
  base::Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const timeval patience{60, 0};
  ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return {};
  return fd;
}

std::string read_to_end(const base::Fd& fd) {
  std::string reply;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd.get(), buffer, sizeof buffer)) > 0;) reply.append(buffer, static_cast<std::size_t>(n));
  return reply;
}

// Sends `request` and reads the answer to its end.
std::string scrape(std::uint16_t port, std::string_view request) {
  auto fd = connect_to(port);
  EXPECT_TRUE(fd) << "connection refused";
  if (!request.empty()) (void)::write(fd.get(), request.data(), request.size());
  return read_to_end(fd);
}

std::shared_ptr<UsageMetrics> metrics_of(std::string_view domain, std::uint64_t seconds) {
  auto metrics = std::make_shared<UsageMetrics>();
  SharedTotals totals;
  totals.state.apps["other"] = {120, 300.5};
  totals.state.apps["caf\u00e9"] = {1, 2};
  totals.state.web[std::string(domain)] = seconds;
  metrics->update(totals, {{"notes", "2.0"}}, 1733990400, std::nullopt);
  return metrics;
}

std::string answer_of(const UsageMetrics& metrics) {
  const auto text = metrics.text();
  return metrics_response_head(text.size()) + text;
}

struct ListenerFixture : ::testing::Test {
  mvd::test::ManualTime time{base::UtcTime{}};
  base::Runtime runtime{2};
  std::shared_ptr<UsageMetrics> metrics = metrics_of("example.com", 57);
  std::shared_ptr<MetricsEndpoint> endpoint = std::make_shared<MetricsEndpoint>(0);
  std::uint16_t port = bound_port(*endpoint);
  base::TaskHandle task;

  void SetUp() override { task = base::spawn_task(runtime.executor(), serve_usage_metrics(endpoint, metrics, time)); }
  void TearDown() override {
    task.cancel();
    runtime.shutdown();
  }
};

TEST_F(ListenerFixture, AnswersAnyRequestWithTheStoredText) {
  const auto want = answer_of(*metrics);
  EXPECT_EQ(metrics_response_head(5),
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain; version=0.0.4; charset=utf-8\r\nContent-Length: 5\r\n"
            "Connection: close\r\n\r\n");
  EXPECT_EQ(scrape(port, "GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n"), want);
  EXPECT_EQ(scrape(port, "POST /anything HTTP/1.1\r\n\r\n"), want);
  // A request longer than one read still gets the whole answer, not a reset.
  EXPECT_EQ(scrape(port, "GET / HTTP/1.1\r\nX: " + std::string(20000, 'x') + "\r\n\r\n"), want);
}

TEST_F(ListenerFixture, AnswersAClientThatSendsNothingWhenItsTimeIsUp) {
  auto silent = connect_to(port);
  ASSERT_TRUE(time.wait_for_sleepers(1));
  time.advance(kConnectionBudget);
  EXPECT_EQ(read_to_end(silent), answer_of(*metrics));
}

// Silent clients each wait in a task of their own: a scrape among them is answered while
// they still wait, and each of them is answered once its own budget is spent.
TEST_F(ListenerFixture, SilentClientsNeverHoldUpAScrape) {
  constexpr std::size_t kSilent = 200;
  std::vector<base::Fd> silent;
  for (std::size_t i = 0; i < kSilent; ++i) {
    silent.push_back(connect_to(port));
    ASSERT_TRUE(silent.back());
  }
  ASSERT_TRUE(time.wait_for_sleepers(kSilent)) << "every silent client waits in a task of its own";
  const auto want = answer_of(*metrics);
  EXPECT_EQ(scrape(port, "GET /metrics HTTP/1.1\r\n\r\n"), want);
  time.advance(kConnectionBudget);
  for (const auto& client : silent) EXPECT_EQ(read_to_end(client), want);
}

TEST_F(ListenerFixture, PassesPromtool) {
  const char* promtool = "/usr/bin/promtool";
  if (::access(promtool, X_OK) != 0) GTEST_SKIP() << "promtool is not installed";
  const auto reply = scrape(port, "GET /metrics HTTP/1.1\r\n\r\n");
  const auto body = reply.substr(reply.find("\r\n\r\n") + 4);
  mvd::testing::ScratchDir dir;
  std::ofstream(dir.path() / "scrape.txt") << body;
  const auto command = std::string(promtool) + " check metrics < " + (dir.path() / "scrape.txt").string() + " 2>&1";
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
  EXPECT_EQ(::pclose(pipe), 0) << output;
  EXPECT_EQ(output, "");
}

// A listener that takes the endpoint over serves on the same port without a moment of
// refusal, and the port closes only when nobody holds the endpoint any more.
TEST_F(ListenerFixture, ATakenOverEndpointKeepsItsPort) {
  const auto old_answer = answer_of(*metrics);
  auto next = metrics_of("example.org", 3);
  const auto new_answer = answer_of(*next);
  auto successor = base::spawn_task(runtime.executor(), serve_usage_metrics(endpoint, next, time));
  task.cancel();
  for (std::string reply; reply != new_answer;) {
    reply = scrape(port, "GET / HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(reply == old_answer || reply == new_answer) << reply;
  }
  successor.cancel();
  endpoint.reset();
  // The last listener's descriptor goes as its task ends; connections are refused after.
  while (auto fd = connect_to(port)) std::this_thread::yield();
}

TEST(MetricsEndpoint, APortHeldElsewhereIsAnError) {
  MetricsEndpoint first(0);
  const auto port = bound_port(first);
  MetricsEndpoint second(port);
  EXPECT_EQ(second.listening_copy().error().message, base::os_error_text(EADDRINUSE));
  EXPECT_EQ(second.port(), port);
}

}  // namespace
}  // namespace mvd::usage
