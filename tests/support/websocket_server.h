#pragma once
// A WebSocket server for tests: listens on 127.0.0.1 on an ephemeral port, accepts one
// client, records what it receives and sends what the test tells it to. It runs on a
// thread of its own; every method may be called from the test's thread.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace mvd::test {

class WebSocketServer {
 public:
  // `responder`, when given, answers each received text message (nullopt: no answer).
  using Responder = std::function<std::optional<std::string>(const std::string&)>;
  explicit WebSocketServer(Responder responder = {});
  ~WebSocketServer();

  std::string url() const;  // ws://127.0.0.1:{port}/devtools/browser/test
  unsigned short port() const { return port_; }

  // The next message the client sent, waiting at most `limit`.
  std::optional<std::string> next_received(std::chrono::milliseconds limit = std::chrono::seconds(5));
  // The handshake request's header lines, as "Name: value" lines.
  std::string handshake_headers(std::chrono::milliseconds limit = std::chrono::seconds(5));

  void send_text(std::string message);
  void send_binary(std::string message);
  void close();        // a close frame
  void drop_socket();  // the TCP connection ends without a close frame

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  unsigned short port_ = 0;
};

}  // namespace mvd::test
