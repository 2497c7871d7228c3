#include "browser/cdp/connection.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <mutex>
#include <unordered_map>

#include "base/async/pending_replies.h"
#include "base/json_nesting.h"
#include "base/utf8.h"

namespace mvd::browser {

namespace asio = boost::asio;
namespace beast = boost::beast;
using base::Json;
using tcp = asio::ip::tcp;
using WebSocket = beast::websocket::stream<beast::tcp_stream>;

std::string CdpError::text() const {
  switch (kind) {
    case Kind::Protocol:
      return method + ": " + message;
    case Kind::Closed:
      return "browser connection closed";
    case Kind::Connect:
      return "browser connection: " + message;
  }
  return "browser connection closed";
}

struct CdpConnection::State {
  State(base::Executor executor, base::Sender<std::string> writer)
      : executor(std::move(executor)), writer(std::move(writer)) {}

  base::Executor executor;
  base::Sender<std::string> writer;
  std::atomic<std::uint64_t> next_id{1};
  // Each call waits under its id for the whole reply message; closing releases them all.
  base::PendingReplies<Json> pending;
  std::mutex sessions_mutex;
  std::unordered_map<std::string, base::Sender<CdpEvent>> sessions;
  std::atomic<bool> closed{false};
};

namespace {

struct WsUrl {
  std::string host;
  std::string port;
  std::string target;
};

base::Result<WsUrl> parse_ws_url(std::string_view url) {
  constexpr std::string_view kScheme = "ws://";
  if (url.substr(0, kScheme.size()) != kScheme) return base::fail("unsupported URL " + std::string(url));
  url.remove_prefix(kScheme.size());
  auto slash = url.find('/');
  auto authority = url.substr(0, slash);
  std::string target = slash == std::string_view::npos ? "/" : std::string(url.substr(slash));
  WsUrl out;
  if (!authority.empty() && authority.front() == '[') {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return base::fail("invalid URL " + std::string(url));
    out.host = std::string(authority.substr(1, close - 1));
    auto rest = authority.substr(close + 1);
    out.port = rest.size() > 1 && rest.front() == ':' ? std::string(rest.substr(1)) : "80";
  } else {
    auto colon = authority.rfind(':');
    out.host = std::string(authority.substr(0, colon));
    out.port = colon == std::string_view::npos ? "80" : std::string(authority.substr(colon + 1));
  }
  if (out.host.empty()) return base::fail("invalid URL " + std::string(url));
  out.target = std::move(target);
  return out;
}

std::optional<Json> parse_message(std::string_view text) {
  if (base::json_nesting_reaches(text, kCdpMaxNesting)) return std::nullopt;
  auto value = Json::parse(text, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

base::Awaitable<void> run_cdp_writer(std::shared_ptr<WebSocket> ws, base::Receiver<std::string> outgoing) {
  while (auto message = co_await outgoing.recv()) {
    ws->text(true);
    auto [error, written] =
        co_await ws->async_write(asio::buffer(*message), asio::as_tuple(asio::use_awaitable));
    if (error) break;
  }
  // Dropping the receiver refuses further commands; queued ones are discarded.
  outgoing.close();
}

}  // namespace

namespace detail_reader {
base::Awaitable<void> run_cdp_reader(std::shared_ptr<WebSocket> ws, CdpConnection connection) {
  beast::flat_buffer buffer;
  for (;;) {
    auto [error, read] = co_await ws->async_read(buffer, asio::as_tuple(asio::use_awaitable));
    if (error) break;  // a close frame, a read error, an oversized message or the end
    auto data = buffer.cdata();
    std::string_view bytes(static_cast<const char*>(data.data()), data.size());
    std::optional<Json> message =
        ws->got_text() ? parse_message(bytes) : parse_message(base::make_valid_utf8(bytes));
    buffer.consume(buffer.size());
    if (message) connection.dispatch(*message);
  }
  connection.mark_closed();
}
}  // namespace detail_reader

base::Awaitable<base::Result<CdpConnection>> CdpConnection::connect(std::string url) {
  auto parsed = parse_ws_url(url);
  if (!parsed) co_return CdpError::connect(parsed.error().message).to_error();
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  auto ws = std::make_shared<WebSocket>(strand);

  tcp::resolver resolver(strand);
  auto [resolve_error, endpoints] = co_await resolver.async_resolve(
      parsed->host, parsed->port, asio::as_tuple(asio::use_awaitable));
  if (resolve_error) co_return CdpError::connect(resolve_error.message()).to_error();
  auto [connect_error, endpoint] =
      co_await beast::get_lowest_layer(*ws).async_connect(endpoints, asio::as_tuple(asio::use_awaitable));
  if (connect_error) co_return CdpError::connect(connect_error.message()).to_error();

  ws->read_message_max(kCdpMaxMessage);
  ws->write_buffer_bytes(kCdpBufferBytes);
  ws->auto_fragment(false);
  // The browser refuses a handshake that carries an Origin; Beast sends none.
  std::string host = parsed->host.find(':') != std::string::npos ? "[" + parsed->host + "]" : parsed->host;
  auto [handshake_error] = co_await ws->async_handshake(host + ":" + parsed->port, parsed->target,
                                                        asio::as_tuple(asio::use_awaitable));
  if (handshake_error) co_return CdpError::connect(handshake_error.message()).to_error();

  auto [to_writer, outgoing] = base::make_channel<std::string>(strand);
  auto state = std::make_shared<State>(strand, std::move(to_writer));
  CdpConnection connection(state);
  asio::co_spawn(strand, run_cdp_writer(ws, std::move(outgoing)), asio::detached);
  asio::co_spawn(strand, detail_reader::run_cdp_reader(ws, connection), asio::detached);
  co_return connection;
}

CdpConnection CdpConnection::detached(base::Executor executor, base::Sender<std::string> outgoing) {
  return CdpConnection(std::make_shared<State>(std::move(executor), std::move(outgoing)));
}

base::Awaitable<base::Result<Json>> CdpConnection::call(std::string method, Json params,
                                                        std::optional<std::string> session_id) const {
  auto& state = *state_;
  if (state.closed.load()) co_return CdpError::closed().to_error();
  std::uint64_t id = state.next_id.fetch_add(1);
  Json command = {{"id", id}, {"method", method}, {"params", std::move(params)}};
  if (session_id) command["sessionId"] = *session_id;

  // Refused once the connection is closed, so a call made after the close never waits.
  auto answer = state.pending.add(id, state.executor);
  if (!answer) co_return CdpError::closed().to_error();
  if (!state.writer.send(command.dump())) {
    state.pending.remove(id);
    co_return CdpError::closed().to_error();
  }
  auto reply = co_await answer->recv();
  if (!reply) co_return CdpError::closed().to_error();
  auto error = reply->find("error");
  if (error != reply->end()) {
    std::string text = "error";
    if (error->is_object()) {
      auto text_member = error->find("message");
      if (text_member != error->end() && text_member->is_string()) text = text_member->get<std::string>();
    }
    co_return CdpError::protocol(method, std::move(text)).to_error();
  }
  auto result = reply->find("result");
  co_return result != reply->end() ? std::move(*result) : Json(nullptr);
}

void CdpConnection::subscribe(const std::string& session_id, base::Sender<CdpEvent> events) const {
  base::Sender<CdpEvent> replaced;
  std::lock_guard lock(state_->sessions_mutex);
  auto& slot = state_->sessions[session_id];
  replaced = std::move(slot);
  slot = std::move(events);
}

void CdpConnection::unsubscribe(const std::string& session_id) const {
  std::vector<base::Sender<CdpEvent>> removed;
  std::lock_guard lock(state_->sessions_mutex);
  auto found = state_->sessions.find(session_id);
  if (found == state_->sessions.end()) return;
  base::Sender<CdpEvent> channel = found->second;
  for (auto it = state_->sessions.begin(); it != state_->sessions.end();) {
    if (it->second.same_channel(channel)) {
      removed.push_back(std::move(it->second));
      it = state_->sessions.erase(it);
    } else {
      ++it;
    }
  }
  removed.push_back(std::move(channel));
}

bool CdpConnection::is_closed() const { return state_->closed.load(); }

void CdpConnection::mark_closed() const {
  auto& state = *state_;
  state.closed.store(true);
  state.pending.close();
  std::unordered_map<std::string, base::Sender<CdpEvent>> routes;
  {
    std::lock_guard lock(state.sessions_mutex);
    routes.swap(state.sessions);
  }
}

void CdpConnection::dispatch(const Json& message) const {
  if (!message.is_object()) return;
  auto& state = *state_;
  auto id = message.find("id");
  if (id != message.end() && id->is_number_unsigned()) {
    // A reply nobody waits for (its call gave up, or an unknown id) is dropped.
    state.pending.complete(id->get<std::uint64_t>(), message);
    return;
  }

  auto method = message.find("method");
  if (method == message.end() || !method->is_string()) return;
  auto session = message.find("sessionId");
  if (session == message.end() || !session->is_string()) return;  // browser-wide events reach nobody
  auto params_member = message.find("params");
  Json params = params_member != message.end() ? *params_member : Json(nullptr);
  const auto& session_id = session->get_ref<const std::string&>();
  const auto& method_name = method->get_ref<const std::string&>();

  base::Sender<CdpEvent> sender;
  base::Sender<CdpEvent> dropped;
  {
    std::lock_guard lock(state.sessions_mutex);
    auto found = state.sessions.find(session_id);
    if (found == state.sessions.end()) return;
    sender = found->second;
    const Json* child = nullptr;
    if (params.is_object()) {
      auto child_member = params.find("sessionId");
      if (child_member != params.end() && child_member->is_string()) child = &*child_member;
    }
    if (child && method_name == "Target.attachedToTarget") {
      auto& slot = state.sessions[child->get<std::string>()];
      dropped = std::move(slot);
      slot = sender;
    } else if (child && method_name == "Target.detachedFromTarget") {
      auto gone = state.sessions.find(child->get<std::string>());
      if (gone != state.sessions.end()) {
        dropped = std::move(gone->second);
        state.sessions.erase(gone);
      }
    }
  }
  sender.send(CdpEvent{method_name, session_id, std::move(params)});
}

}  // namespace mvd::browser
