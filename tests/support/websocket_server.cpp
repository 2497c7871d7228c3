/*
 * Runs a one-client test WebSocket server on a thread of its own. The constructor binds a free
 * loopback port and spawns serve(), which accepts one connection, records its handshake headers,
 * upgrades it and reads messages until the read fails, while write_loop sends the Outgoing
 * commands queued on a channel. The test thread reaches this state only through the mutex and
 * condition variable, for received messages and headers, and through the channel's sender, for
 * send_text, send_binary, close and drop_socket.
 */
#include "support/websocket_server.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <sstream>

#include "base/async/channel.h"

namespace mvd::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

// One command for write_loop; data matters only for Text and Binary.
struct Outgoing {
  enum Kind { Text, Binary, Close, Drop } kind;
  std::string data;
};

struct WebSocketServer::Impl {
  // A concurrency hint of 1, since only the server thread runs this context.
  asio::io_context context{1};
  // Port 0 lets the system choose a free port, which the constructor reads back.
  tcp::acceptor acceptor{context, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
  // Guards received and headers; changed is notified after each change so the waiting methods
  // wake.
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::string> received;
  std::optional<std::string> headers;
  // Sends from the test thread and from the responder go in through first; only write_loop
  // receives from second, so frames go out one at a time in the order they were sent.
  std::pair<base::Sender<Outgoing>, base::Receiver<Outgoing>> channel =
      base::make_channel<Outgoing>(context.get_executor());
  Responder responder;
  std::thread thread;

  // Serves only the first connection; an error on accept, on the handshake read or on the upgrade
  // ends it quietly, which the test sees as empty headers or a timeout.
  asio::awaitable<void> serve() {
    auto [accept_error, socket] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
    if (accept_error) co_return;
    auto ws = std::make_shared<beast::websocket::stream<beast::tcp_stream>>(std::move(socket));
    beast::flat_buffer buffer;
    beast::http::request<beast::http::string_body> request;
    // The upgrade request is read here rather than inside async_accept so that its fields can be
    // recorded first.
    auto [read_error, n] = co_await beast::http::async_read(ws->next_layer(), buffer, request,
                                                            asio::as_tuple(asio::use_awaitable));
    if (read_error) co_return;
    std::ostringstream lines;
    for (const auto& field : request) lines << field.name_string() << ": " << field.value() << "\n";
    {
      std::lock_guard lock(mutex);
      headers = lines.str();
    }
    changed.notify_all();
    // Allows messages of up to 512 × 1024 × 1024 = 536,870,912 bytes.
    ws->read_message_max(512u * 1024 * 1024);
    auto [accept_ws_error] = co_await ws->async_accept(request, asio::as_tuple(asio::use_awaitable));
    if (accept_ws_error) co_return;
    // Writing starts only after a successful upgrade; both coroutines share the stream through the
    // shared_ptr.
    asio::co_spawn(context, write_loop(ws), asio::detached);
    beast::flat_buffer message;
    for (;;) {
      auto [error, got] = co_await ws->async_read(message, asio::as_tuple(asio::use_awaitable));
      if (error) break;
      std::string text = beast::buffers_to_string(message.data());
      // Empties the buffer so the next message does not start with this one's bytes.
      message.consume(message.size());
      if (responder) {
        // The answer is queued before the message is recorded.
        if (auto answer = responder(text)) channel.first.send(Outgoing{Outgoing::Text, std::move(*answer)});
      }
      {
        std::lock_guard lock(mutex);
        received.push_back(std::move(text));
      }
      changed.notify_all();
    }
  }

  asio::awaitable<void> write_loop(std::shared_ptr<beast::websocket::stream<beast::tcp_stream>> ws) {
    // Ends when recv yields no value.
    while (auto next = co_await channel.second.recv()) {
      boost::system::error_code error;
      switch (next->kind) {
        case Outgoing::Text:
        case Outgoing::Binary:
          // Sets the frame type for the write that follows.
          ws->text(next->kind == Outgoing::Text);
          std::tie(error, std::ignore) =
              co_await ws->async_write(asio::buffer(next->data), asio::as_tuple(asio::use_awaitable));
          break;
        case Outgoing::Close:
          std::tie(error) = co_await ws->async_close(beast::websocket::close_code::normal,
                                                     asio::as_tuple(asio::use_awaitable));
          break;
        case Outgoing::Drop:
          // Ends TCP without a close frame; errors are ignored, and the loop stops, so commands
          // sent afterwards go unsent.
          beast::get_lowest_layer(*ws).socket().shutdown(tcp::socket::shutdown_both, error);
          beast::get_lowest_layer(*ws).socket().close(error);
          co_return;
      }
      // A failed write or close ends the loop.
      if (error) co_return;
    }
  }
};

WebSocketServer::WebSocketServer(Responder responder) : impl_(std::make_unique<Impl>()) {
  impl_->responder = std::move(responder);
  // port_ is set before the thread starts, so port() and url() need no lock.
  port_ = impl_->acceptor.local_endpoint().port();
  asio::co_spawn(impl_->context, impl_->serve(), asio::detached);
  impl_->thread = std::thread([this] { impl_->context.run(); });
}

WebSocketServer::~WebSocketServer() {
  // Makes run() return even while serve still waits on accept or a read; the join then keeps impl_
  // alive until the thread is done.
  impl_->context.stop();
  impl_->thread.join();
}

std::string WebSocketServer::url() const {
  return "ws://127.0.0.1:" + std::to_string(port_) + "/devtools/browser/test";
}

std::optional<std::string> WebSocketServer::next_received(std::chrono::milliseconds limit) {
  std::unique_lock lock(impl_->mutex);
  // False only when the queue is still empty when the limit passes.
  if (!impl_->changed.wait_for(lock, limit, [&] { return !impl_->received.empty(); })) return std::nullopt;
  auto message = std::move(impl_->received.front());
  impl_->received.pop_front();
  return message;
}

std::string WebSocketServer::handshake_headers(std::chrono::milliseconds limit) {
  std::unique_lock lock(impl_->mutex);
  impl_->changed.wait_for(lock, limit, [&] { return impl_->headers.has_value(); });
  // An empty string when no handshake arrived in time.
  return impl_->headers.value_or("");
}

void WebSocketServer::send_text(std::string message) {
  impl_->channel.first.send(Outgoing{Outgoing::Text, std::move(message)});
}
void WebSocketServer::send_binary(std::string message) {
  impl_->channel.first.send(Outgoing{Outgoing::Binary, std::move(message)});
}
void WebSocketServer::close() { impl_->channel.first.send(Outgoing{Outgoing::Close, {}}); }
void WebSocketServer::drop_socket() { impl_->channel.first.send(Outgoing{Outgoing::Drop, {}}); }

}  // namespace mvd::test
