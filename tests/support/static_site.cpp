/*
 * Serves a StaticSite from one io_context on its own thread: the constructor binds on port 0,
 * spawns the accept loop and starts the thread, and each connection runs a coroutine that reads
 * requests, records their targets, then hands a WebSocket upgrade to the echo loop or answers from
 * the page table. The page table and request log are shared with the test's thread under one
 * mutex.
 */
#include "support/static_site.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <mutex>
#include <thread>

namespace mvd::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

struct StaticSite::Impl {
  // Port 0 lets the system pick a free port; the acceptor binds and listens here, and a failure
  // throws out of the StaticSite constructor.
  explicit Impl(const std::string& address) : acceptor(context, tcp::endpoint(asio::ip::make_address(address), 0)) {}

  asio::io_context context{1};
  tcp::acceptor acceptor;
  mutable std::mutex mutex;
  std::map<std::string, StaticResponse> pages;
  std::vector<std::string> requests;
  std::thread thread;

  asio::awaitable<void> accept_loop() {
    for (;;) {
      auto [error, socket] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
      if (error) co_return;
      asio::co_spawn(context, serve(std::move(socket)), asio::detached);
    }
  }

  // Every WebSocket path echoes what it receives.
  asio::awaitable<void> echo(beast::tcp_stream stream, http::request<http::string_body> request) {
    beast::websocket::stream<beast::tcp_stream> ws(std::move(stream));
    auto [accept_error] = co_await ws.async_accept(request, asio::as_tuple(asio::use_awaitable));
    if (accept_error) co_return;
    for (;;) {
      beast::flat_buffer message;
      auto [read_error, n] = co_await ws.async_read(message, asio::as_tuple(asio::use_awaitable));
      if (read_error) co_return;
      // Echoes in the frame type received: text for text, binary for binary.
      ws.text(ws.got_text());
      auto [write_error, written] = co_await ws.async_write(message.data(), asio::as_tuple(asio::use_awaitable));
      if (write_error) co_return;
    }
  }

  asio::awaitable<void> serve(tcp::socket socket) {
    beast::tcp_stream stream(std::move(socket));
    // One buffer per connection keeps bytes read past one request for the next.
    beast::flat_buffer buffer;
    for (;;) {
      http::request<http::string_body> request;
      auto [read_error, n] = co_await http::async_read(stream, buffer, request, asio::as_tuple(asio::use_awaitable));
      if (read_error) co_return;
      // The target keeps its query: "/a?x=1" is recorded as is but looked up as "/a".
      const std::string target(request.target());
      StaticResponse page{404, "text/plain", "not found", {}, {}};
      {
        std::lock_guard lock(mutex);
        // Recorded before the upgrade check, so WebSocket handshakes appear in requests() too.
        requests.push_back(target);
      }
      if (beast::websocket::is_upgrade(request)) {
        co_await echo(std::move(stream), std::move(request));
        co_return;
      }
      {
        std::lock_guard lock(mutex);
        std::string path = target.substr(0, target.find('?'));
        // Copied under the lock, so a page() call during the delay does not change this response.
        if (auto it = pages.find(path); it != pages.end()) page = it->second;
      }
      // The timer suspends only this connection; others are served meanwhile.
      if (page.delay.count() > 0) {
        asio::steady_timer timer(context, page.delay);
        co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
      }
      http::response<http::string_body> response{static_cast<http::status>(page.status), request.version()};
      response.set(http::field::content_type, page.content_type);
      response.set(http::field::cache_control, "no-store");
      // Set after the defaults, so a page's headers can replace Content-Type or Cache-Control.
      for (const auto& [name, value] : page.headers) response.set(name, value);
      response.body() = page.body;
      response.keep_alive(request.keep_alive());
      response.prepare_payload();
      auto [write_error, written] = co_await http::async_write(stream, response, asio::as_tuple(asio::use_awaitable));
      if (write_error || !response.keep_alive()) co_return;
    }
  }
};

StaticSite::StaticSite(std::string address) : impl_(std::make_unique<Impl>(address)), address_(std::move(address)) {
  port_ = impl_->acceptor.local_endpoint().port();
  asio::co_spawn(impl_->context, impl_->accept_loop(), asio::detached);
  impl_->thread = std::thread([this] { impl_->context.run(); });
}

StaticSite::~StaticSite() {
  // Stopping ends run() on the server thread; the join must come before impl_ is destroyed, since
  // that thread uses it.
  impl_->context.stop();
  impl_->thread.join();
}

void StaticSite::page(std::string path, StaticResponse response) {
  std::lock_guard lock(impl_->mutex);
  impl_->pages[std::move(path)] = std::move(response);
}

std::string StaticSite::origin() const { return "http://" + address_ + ":" + std::to_string(port_); }

std::vector<std::string> StaticSite::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

// Compares whole targets, query included.
bool StaticSite::received(const std::string& target) const {
  const auto all = requests();
  return std::find(all.begin(), all.end(), target) != all.end();
}

}  // namespace mvd::test
