#include "usage/metrics_listener.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "base/async/runtime.h"
#include "base/async/task.h"
#include "support/scratch_dir.h"

namespace mvd::usage {
namespace {

// A port free at this moment on 127.0.0.1.
std::uint16_t free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

// Connects (retrying until the listener is bound), sends `request`, and reads to the end.
std::string scrape(std::uint16_t port, std::string_view request) {
  while (true) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd);
      std::this_thread::yield();
      continue;
    }
    if (!request.empty()) (void)::write(fd, request.data(), request.size());
    std::string reply;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) reply.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return reply;
  }
}

struct ListenerFixture : ::testing::Test {
  base::Runtime runtime{2};
  std::shared_ptr<UsageMetrics> metrics = std::make_shared<UsageMetrics>();
  SharedTotals totals;
  std::uint16_t port = free_port();
  base::TaskHandle task;

  void SetUp() override {
    totals.state.apps["other"] = {120, 300.5};
    totals.state.apps["caf\u00e9"] = {1, 2};
    totals.state.web["example.com"] = 57;
    metrics->update(totals, {{"notes", "2.0"}}, 1733990400, std::nullopt);
    task = base::spawn_task(runtime.executor(), serve_usage_metrics(port, metrics));
  }
  void TearDown() override {
    task.cancel();
    runtime.shutdown();
  }
};

TEST_F(ListenerFixture, AnswersAnyRequestWithTheStoredText) {
  const auto text = metrics->text();
  const auto want = metrics_response_head(text.size()) + text;
  EXPECT_EQ(metrics_response_head(5),
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain; version=0.0.4; charset=utf-8\r\nContent-Length: 5\r\n"
            "Connection: close\r\n\r\n");
  EXPECT_EQ(scrape(port, "GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n"), want);
  EXPECT_EQ(scrape(port, "POST /anything HTTP/1.1\r\n\r\n"), want);
  // A request longer than one read still gets the whole answer, not a reset.
  EXPECT_EQ(scrape(port, "GET / HTTP/1.1\r\nX: " + std::string(20000, 'x') + "\r\n\r\n"), want);
}

TEST_F(ListenerFixture, AnswersAClientThatSendsNothing) {
  const auto text = metrics->text();
  EXPECT_EQ(scrape(port, ""), metrics_response_head(text.size()) + text);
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

}  // namespace
}  // namespace mvd::usage
