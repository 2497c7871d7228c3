#include "usage/log_target.h"
#include "usage/metrics_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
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

using RequestBuffer = std::array<char, kRequestBufferBytes>;

base::Awaitable<void> read_once(tcp::socket& socket, RequestBuffer& buffer) {
  co_await socket.async_read_some(asio::buffer(buffer), kUse);
}

base::Awaitable<void> drain(tcp::socket& socket, RequestBuffer& buffer) {
  std::size_t total = 0;
  while (total < kDrainBytes) {
    auto [error, n] = co_await socket.async_read_some(asio::buffer(buffer), kUse);
    if (error) co_return;
    total += n;
  }
}

base::Awaitable<void> write_answer(tcp::socket& socket, const std::string& text) {
  const auto head = metrics_response_head(text.size());
  const std::array<asio::const_buffer, 2> parts{asio::buffer(head), asio::buffer(text)};
  auto [error, written] = co_await asio::async_write(socket, parts, kUse);
  // A failed write leaves nothing worth draining: the peer has gone.
  if (error) throw boost::system::system_error(error);
}

base::Awaitable<void> answer_metrics_request(tcp::socket socket, std::string text, base::Semaphore::Permit,
                                             base::TimeSource& time) {
  const auto deadline = base::saturating_add(time.now(), kConnectionBudget);
  RequestBuffer buffer;
  // Whatever the outcome (a request, the peer closing, an error, the time limit), answer.
  auto request = base::race_until(read_once(socket, buffer), time.sleep_until(deadline));
  co_await std::move(request);
  bool answered = false;
  try {
    auto answer = base::with_timeout(write_answer(socket, text), kAnswerWait, time);
    answered = co_await std::move(answer);
  } catch (const boost::system::system_error&) {
  }
  boost::system::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_send, ignored);
  if (answered) {
    auto rest = base::race_until(drain(socket, buffer), time.sleep_until(deadline));
    co_await std::move(rest);
  }
  socket.close(ignored);
}

bool out_of_descriptors(const boost::system::error_code& error) {
  return error == asio::error::no_descriptors || error == asio::error::no_buffer_space ||
         error == asio::error::no_memory || error.value() == ENFILE;
}

}  // namespace

std::string metrics_response_head(std::size_t length) {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/plain; version=0.0.4; charset=utf-8\r\nContent-Length: " +
         std::to_string(length) + "\r\nConnection: close\r\n\r\n";
}

base::Result<base::Fd> MetricsEndpoint::listening_copy() {
  std::lock_guard lock(mutex_);
  if (!socket_) {
    base::Fd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket) return base::fail(base::last_os_error_text());
    const int one = 1;
    ::setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port_);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(socket.get(), SOMAXCONN) != 0) {
      return base::fail(base::last_os_error_text());
    }
    socket_ = std::move(socket);
  }
  base::Fd copy(::fcntl(socket_.get(), F_DUPFD_CLOEXEC, 0));
  if (!copy) return base::fail(base::last_os_error_text());
  return copy;
}

base::Awaitable<void> serve_usage_metrics(std::shared_ptr<MetricsEndpoint> endpoint,
                                          std::shared_ptr<UsageMetrics> metrics, base::TimeSource& time) {
  auto executor = co_await asio::this_coro::executor;
  auto socket = endpoint->listening_copy();
  if (!socket) {
    base::log::error(kTarget,
                     "usage listener on 127.0.0.1:" + std::to_string(endpoint->port()) + ": " + socket.error().message);
    co_return;
  }
  tcp::acceptor acceptor(executor, tcp::v4(), socket->release());
  const auto local = acceptor.local_endpoint();
  base::log::info(kTarget, "serving usage counters",
                  {{"addr", local.address().to_string() + ":" + std::to_string(local.port())}});
  base::Semaphore connections(executor, kMaxConnections);
  while (true) {
    auto permit = co_await connections.acquire();
    auto [error, peer] = co_await acceptor.async_accept(kUse);
    if (error) {
      // A closed acceptor would fail at once for ever; anything else is one lost client.
      if (error == asio::error::operation_aborted || !acceptor.is_open()) co_return;
      if (out_of_descriptors(error)) {
        auto pause = time.sleep_for(kAcceptBackOff);
        co_await std::move(pause);
      }
      continue;
    }
    base::spawn_detached(executor, answer_metrics_request(std::move(peer), metrics->text(), std::move(permit), time));
  }
}

}  // namespace mvd::usage
