// The proxy every page's browser context is given: the allowed hosts bypass it, and
// whatever else reaches it (WebSockets and other connections that request interception
// never sees) is refused. It notes nothing for the run: the browser also connects through
// its context's proxy for itself (its search engine, its own services), and that is not
// the journey's doing. The page's event task names the hosts the journey's WebSockets
// were refused.

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "base/async/deadline.h"
#include "base/async/task.h"
#include "base/log.h"
#include "journey/page/page.h"

namespace mvd::journey {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

constexpr std::size_t kRequestLineLimit = 8192;
constexpr auto kRequestLineWait = std::chrono::seconds(5);

base::Awaitable<void> read_request_line(tcp::socket& socket, std::string& line) {
  (void)co_await asio::async_read_until(socket, asio::dynamic_buffer(line, kRequestLineLimit), "\r\n",
                                        asio::as_tuple(asio::use_awaitable));
}

base::Awaitable<void> refuse_connection(tcp::socket socket) {
  std::string line;
  auto reading = base::with_timeout(read_request_line(socket, line), kRequestLineWait);
  co_await std::move(reading);
  // Logged only: the connection may be the browser's own rather than the journey's.
  if (auto host = proxy_request_host(line))
    base::log::debug("mvd_journey::page", "proxy refused a connection", {{"host", *host}});
  // Closed without an answer: the browser reports a failed connection, as for any host
  // outside the list.
  boost::system::error_code ignored;
  socket.close(ignored);
}

base::Awaitable<void> run_refusing_proxy(tcp::acceptor acceptor) {
  const auto executor = co_await asio::this_coro::executor;
  for (;;) {
    auto [error, socket] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
    if (error) co_return;
    base::spawn_detached(executor, refuse_connection(std::move(socket)));
  }
}

}  // namespace

std::optional<std::string> proxy_request_host(std::string_view request_line) {
  // "CONNECT host:port HTTP/1.1" for a tunnel, "GET http://host/path HTTP/1.1" otherwise.
  const auto first_blank = request_line.find(' ');
  if (first_blank == std::string_view::npos) return std::nullopt;
  auto target = request_line.substr(first_blank + 1);
  target = target.substr(0, target.find(' '));
  if (target.empty()) return std::nullopt;
  if (request_line.substr(0, first_blank) == "CONNECT") return host_of_url("http://" + std::string(target) + "/");
  return host_of_url(target);
}

base::Result<RefusingProxy> RefusingProxy::start(const base::Executor& executor) {
  boost::system::error_code error;
  tcp::acceptor acceptor(executor);
  const tcp::endpoint loopback(asio::ip::make_address_v4("127.0.0.1"), 0);
  acceptor.open(loopback.protocol(), error);
  if (!error) acceptor.bind(loopback, error);
  if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
  if (error) return base::fail("proxy: " + error.message());
  const auto port = acceptor.local_endpoint(error).port();
  if (error) return base::fail("proxy: " + error.message());
  RefusingProxy proxy;
  proxy.port_ = port;
  proxy.task_ = base::spawn_task(executor, run_refusing_proxy(std::move(acceptor)));
  return proxy;
}

}  // namespace mvd::journey
