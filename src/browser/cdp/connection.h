#pragma once
// The DevTools connection: one WebSocket per browser that numbers commands, matches each
// reply to its waiting caller by id, and routes events to the page session they belong
// to. It has no time-outs, retries or logging of its own: callers bound their waits, and
// a broken connection is never reopened (its owner starts a new browser instead).

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "base/async/channel.h"
#include "base/async/runtime.h"
#include "base/json.h"
#include "base/result.h"

namespace mvd::browser {

// What a page's event channel receives.
struct CdpEvent {
  std::string method;
  std::string session_id;
  base::Json params;  // null when the message had none
};

// The error of every connection operation, with the text users read.
struct CdpError {
  enum class Kind { Protocol, Closed, Connect };
  Kind kind = Kind::Closed;
  std::string method;   // Protocol: the command's method
  std::string message;  // Protocol: the browser's message; Connect: the client's error

  static CdpError protocol(std::string method, std::string message) {
    return {Kind::Protocol, std::move(method), std::move(message)};
  }
  static CdpError closed() { return {Kind::Closed, {}, {}}; }
  static CdpError connect(std::string message) { return {Kind::Connect, {}, std::move(message)}; }

  std::string text() const;
  base::Error to_error() const { return base::Error{text()}; }
};

inline constexpr std::size_t kCdpMaxMessage = 256u * 1024 * 1024;
inline constexpr std::size_t kCdpBufferBytes = 128u * 1024;
inline constexpr std::size_t kCdpMaxNesting = 128;

class CdpConnection {
 public:
  struct State;

  // Opens the WebSocket to the endpoint the browser printed; sends nothing itself.
  // The error's text is "browser connection: " and the client's error.
  static base::Awaitable<base::Result<CdpConnection>> connect(std::string url);

  // Sends one command (no session: a browser-level command) and waits for its reply's
  // "result". Fails with the Protocol text ("{method}: {message}") on an error reply and
  // "browser connection closed" once the connection has ended.
  base::Awaitable<base::Result<base::Json>> call(std::string method, base::Json params,
                                                 std::optional<std::string> session_id = std::nullopt) const;

  // Routes the session's events, and those of targets attached below it, to `events`.
  void subscribe(const std::string& session_id, base::Sender<CdpEvent> events) const;
  // Removes the session and every session routed to the same channel.
  void unsubscribe(const std::string& session_id) const;
  bool is_closed() const;

  // Handles one parsed incoming message (the reader calls it for every message).
  void dispatch(const base::Json& message) const;

  // A connection without a socket, for exercising dispatch: its outgoing messages go to
  // `outgoing`.
  static CdpConnection detached(base::Executor executor, base::Sender<std::string> outgoing);
  // What the reader does when the socket ends.
  void mark_closed() const;

 private:
  explicit CdpConnection(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace mvd::browser
