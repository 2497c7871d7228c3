#include "browser/cdp/connection.h"

#include <mutex>
#include <unordered_map>

#include "base/async/pending_replies.h"
#include "base/utf8.h"

namespace mvd::browser {

using base::Json;

std::string CdpError::text() const {
  switch (kind) {
    case Kind::Protocol:
      return method + ": " + message;
    case Kind::Closed:
      return "browser connection closed";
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

bool nests_too_deep(std::string_view text, int limit) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth >= limit) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

namespace {

std::optional<Json> parse_message(std::string_view text) {
  if (nests_too_deep(text, kCdpMaxNesting)) return std::nullopt;
  auto value = Json::parse(text, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

}  // namespace

void CdpConnection::receive(std::string_view text) const {
  std::optional<Json> message =
      base::is_valid_utf8(text) ? parse_message(text) : parse_message(base::make_valid_utf8(text));
  if (message) dispatch(*message);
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
