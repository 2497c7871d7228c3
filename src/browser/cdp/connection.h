#pragma once
// The DevTools connection: one pipe pair per browser that numbers commands, matches each
// reply to its waiting caller by id, and routes events to the page session they belong
// to. Only the process that started the browser holds the pipe, so nothing else on the
// machine can attach to it. It has no time-outs, retries or logging of its own: callers
// bound their waits, and a broken connection is never reopened (its owner starts a new
// browser instead). A session whose target crashes or which detaches will answer no
// more: the commands waiting on it fail at once, and so do later ones sent on it.

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "base/async/channel.h"
#include "base/async/oneshot.h"
#include "base/async/runtime.h"
#include "base/json.h"
#include "base/process/fd.h"
#include "base/result.h"

namespace mvd::browser {

// What a page's event channel receives.
struct CdpEvent {
  std::string method;
  std::string session_id;
  base::Json params;  // null when the message had none
};

// How a session ended: its target crashed (the session stays, but nothing behind it
// answers), or the session was detached (its target closed, or was let go).
enum class SessionEnd { crashed, detached };

// The error of every connection operation, with the text users read.
struct CdpError {
  enum class Kind { Protocol, Closed };
  Kind kind = Kind::Closed;
  std::string method;   // Protocol: the command's method
  std::string message;  // Protocol: the browser's message, or how the command's session ended

  static CdpError protocol(std::string method, std::string message) {
    return {Kind::Protocol, std::move(method), std::move(message)};
  }
  static CdpError closed() { return {Kind::Closed, {}, {}}; }
  // "{method}: target crashed" or "{method}: target detached".
  static CdpError session_ended(std::string method, SessionEnd end) {
    return protocol(std::move(method), end == SessionEnd::crashed ? "target crashed" : "target detached");
  }

  std::string text() const;
  base::Error to_error() const { return base::Error{text()}; }
};

inline constexpr std::size_t kCdpMaxMessage = 256u * 1024 * 1024;
inline constexpr std::size_t kCdpMaxNesting = 128;
// Every closed page and every frame or worker that goes leaves an ended session behind;
// a long-lived browser must not keep them all.
inline constexpr std::size_t kCdpRememberedSessionEnds = 1024;

class CdpPending;

// Decides, while a reply is read, which of its parts are kept (a JSON parse callback): a
// command whose answer is large and mostly of no use has the rest dropped before it is
// ever built.
using ReplyFilter = base::Json::parser_callback_t;

class CdpConnection {
 public:
  struct State;

  // Talks to the browser over the pipe it was started with (our write end to its fd 3,
  // our read end from its fd 4): one JSON message after another, each ended by a NUL
  // byte. Sends nothing itself.
  static CdpConnection over_pipe(base::Executor executor, base::Fd to_browser, base::Fd from_browser);

  // Sends one command (no session: a browser-level command) and waits for its reply's
  // "result". Fails with the Protocol text ("{method}: {message}") on an error reply,
  // `CdpError::session_ended` once its session has ended, and "browser connection
  // closed" once the connection has ended.
  base::Awaitable<base::Result<base::Json>> call(std::string method, base::Json params,
                                                 std::optional<std::string> session_id = std::nullopt) const;
  // Puts the command on its way at once and leaves the wait for its reply to the caller,
  // so that commands that do not depend on each other travel together; the browser
  // handles a session's commands in the order they were sent.
  CdpPending send(std::string method, base::Json params, std::optional<std::string> session_id = std::nullopt,
                  ReplyFilter filter = nullptr) const;

  // Routes the session's events, and those of targets attached below it, to `events`.
  void subscribe(const std::string& session_id, base::Sender<CdpEvent> events) const;
  // Removes the session and every session routed to the same channel.
  void unsubscribe(const std::string& session_id) const;
  bool is_closed() const;
  // How the session ended, once its target crashed or it detached; nullopt while it lasts.
  // Only the latest kCdpRememberedSessionEnds ends are kept: a session that ended before
  // them is taken as lasting again (by then whatever used it has long gone, and the
  // browser itself refuses commands on a session it no longer has).
  std::optional<SessionEnd> session_end(const std::string& session_id) const;

  // Reads one incoming text message (the reader calls it for every message): repairs bytes
  // that are not UTF-8, parses it,
  // through the filter of its command when it is a reply that has one, and dispatches it.
  // Unparsable messages and those nested too deep are dropped.
  void receive(std::string_view text) const;
  // Handles one parsed incoming message. The
  // message is taken, so that a large reply reaches its caller without a copy. The ends of
  // sessions are heard from browser-wide events too ("Target.detachedFromTarget" of a
  // session attached by the browser, "Target.targetCrashed" by target id), and from
  // "Inspector.targetCrashed" on the session itself.
  void dispatch(base::Json message) const;

  // A connection without a transport (the transport builds on it, and tests exercise
  // dispatch with it): its outgoing messages go to `outgoing`.
  static CdpConnection detached(base::Executor executor, base::Sender<std::string> outgoing);
  // What the reader does when the pipe ends.
  void mark_closed() const;

 private:
  explicit CdpConnection(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

// A command sent with `CdpConnection::send`, waiting for its reply. Dropped unanswered
// (its caller gave up), it is forgotten: its reply, should it come, is dropped.
class CdpPending {
 public:
  CdpPending(CdpPending&& other) noexcept;
  CdpPending& operator=(CdpPending&& other) noexcept;
  ~CdpPending();

  // The reply's "result", or the errors of `CdpConnection::call`. Awaited once.
  base::Awaitable<base::Result<base::Json>> reply();

 private:
  friend class CdpConnection;
  CdpPending() = default;
  void forget();

  std::string method_;
  std::string session_id_;  // empty: a browser-level command
  std::uint64_t id_ = 0;
  std::weak_ptr<CdpConnection::State> state_;
  std::optional<base::OneShotReceiver<base::Json>> answer_;  // absent: refused, nothing was sent
  std::optional<SessionEnd> refused_by_;                     // refused: its session had ended
  bool filtered_ = false;
};

}  // namespace mvd::browser
