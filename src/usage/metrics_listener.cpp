#include "usage/metrics_listener.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "base/async/deadline.h"
#include "base/async/semaphore.h"
#include "base/async/task.h"
#include "base/log.h"
#include "base/os_error.h"

namespace mvd::usage {

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
constexpr auto kUse = asio::as_tuple(asio::use_awaitable);
constexpr std::string_view kTarget = "marovindale_agent::usage";

base::Awaitable<void> read_once(tcp::socket& socket, std::array<char, kRequestBufferBytes>& buffer) {
  co_await socket.async_read_some(asio::buffer(buffer), kUse);
}

base::Awaitable<void> drain(tcp::socket& socket) {
  std::array<char, 4096> buffer;
  std::size_t total = 0;
  while (total < kDrainBytes) {
    auto [error, n] = co_await socket.async_read_some(asio::buffer(buffer), kUse);
    if (error) co_return;
    total += n;
  }
}

base::Awaitable<void> answer_metrics_request(tcp::socket socket, std::string text, base::Semaphore::Permit) {
  std::array<char, kRequestBufferBytes> buffer;
  // Whatever the outcome (a request, the peer closing, an error, the time limit), answer.
  co_await base::with_timeout(read_once(socket, buffer), kRequestWait);
  const auto head = metrics_response_head(text.size());
  const std::array<asio::const_buffer, 2> parts{asio::buffer(head), asio::buffer(text)};
  auto [write_error, written] = co_await asio::async_write(socket, parts, kUse);
  boost::system::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_send, ignored);
  if (!write_error) co_await base::with_timeout(drain(socket), kDrainWait);
  socket.close(ignored);
}

// Binds, retrying with back-off while the port is held; the failure is logged once.
base::Awaitable<tcp::acceptor> bind_listener(std::uint16_t port) {
  auto executor = co_await asio::this_coro::executor;
  const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
  auto wait = std::chrono::duration_cast<base::Clock::duration>(kFirstBindRetry);
  bool logged = false;
  while (true) {
    tcp::acceptor acceptor(executor);
    boost::system::error_code error;
    acceptor.open(endpoint.protocol(), error);
    if (!error) acceptor.set_option(tcp::acceptor::reuse_address(true), error);
    if (!error) acceptor.bind(endpoint, error);
    if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (!error) co_return acceptor;
    if (!logged) {
      base::log::error(kTarget, "usage listener on 127.0.0.1:" + std::to_string(port) + ": " +
                                    base::os_error_text(error.value()));
      logged = true;
    }
    co_await base::sleep_for(wait);
    wait = std::min<base::Clock::duration>(wait * 2, kLastBindRetry);
  }
}

}  // namespace

std::string metrics_response_head(std::size_t length) {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/plain; version=0.0.4; charset=utf-8\r\nContent-Length: " +
         std::to_string(length) + "\r\nConnection: close\r\n\r\n";
}

base::Awaitable<void> serve_usage_metrics(std::uint16_t port, std::shared_ptr<UsageMetrics> metrics) {
  auto executor = co_await asio::this_coro::executor;
  auto acceptor = co_await bind_listener(port);
  const auto local = acceptor.local_endpoint();
  base::log::info(kTarget, "serving usage counters",
                  {{"addr", local.address().to_string() + ":" + std::to_string(local.port())}});
  base::Semaphore connections(executor, kMaxConnections);
  while (true) {
    auto permit = co_await connections.acquire();
    auto [error, socket] = co_await acceptor.async_accept(kUse);
    if (error) {
      // A closed acceptor would fail at once for ever; anything else is one lost client.
      if (error == asio::error::operation_aborted || !acceptor.is_open()) co_return;
      continue;
    }
    base::spawn_detached(executor, answer_metrics_request(std::move(socket), metrics->text(), std::move(permit)));
  }
}

}  // namespace mvd::usage
