#include "browser/cdp/connection.h"

#include <deque>
#include <mutex>
#include <utility>
#include <unordered_map>
#include <vector>

#include "base/async/pending_replies.h"
#include "base/json_nesting.h"
#include "base/utf8.h"
#include "browser/cdp/protocol/inspector.h"
#include "browser/cdp/protocol/target.h"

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
  // Each call waits under its id for the whole reply message, grouped by its session;
  // closing releases them all, the end of a session those of the session.
  base::PendingReplies<Json> pending;
  // How sessions ended (the latest kCdpRememberedSessionEnds, oldest first in `end_order`)
  // and the target of each attached session, for a crash told by target id. A call on a
  // session is checked and registered under this lock and an end recorded under it, so
  // that no call slips in between a session's end and the release of its calls.
  std::mutex ends_mutex;
  std::unordered_map<std::string, SessionEnd> ends;
  std::deque<std::string> end_order;
  std::unordered_map<std::string, std::string> session_targets;
  // The reply filters of commands still waiting, by id; `filtered` counts them so that the
  // reader takes the lock only while there are some.
  std::mutex filters_mutex;
  std::unordered_map<std::uint64_t, ReplyFilter> filters;
  std::atomic<std::size_t> filtered{0};
  std::mutex sessions_mutex;
  std::unordered_map<std::string, base::Sender<CdpEvent>> sessions;
  std::atomic<bool> closed{false};
};

namespace {

// The id of a reply as the browser writes it, first: {"id":N,... The reader looks no
// further; a reply written otherwise is read without its filter.
std::optional<std::uint64_t> leading_reply_id(std::string_view text) {
  constexpr std::string_view kStart = R"({"id":)";
  if (!text.starts_with(kStart)) return std::nullopt;
  std::uint64_t id = 0;
  std::size_t i = kStart.size();
  const std::size_t first = i;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && i - first < 19; ++i) id = id * 10 + (text[i] - '0');
  if (i == first || i >= text.size() || (text[i] != ',' && text[i] != '}')) return std::nullopt;
  return id;
}

std::optional<SessionEnd> end_of(CdpConnection::State& state, const std::string& session_id) {
  std::lock_guard lock(state.ends_mutex);
  auto found = state.ends.find(session_id);
  if (found == state.ends.end()) return std::nullopt;
  return found->second;
}

// The first end of a session is kept (a crashed target that is then closed stays crashed);
// the calls waiting on the session are released, and their callers read the end.
void end_session(CdpConnection::State& state, const std::string& session_id, SessionEnd end) {
  {
    std::lock_guard lock(state.ends_mutex);
    state.session_targets.erase(session_id);
    if (state.ends.try_emplace(session_id, end).second) {
      state.end_order.push_back(session_id);
      if (state.end_order.size() > kCdpRememberedSessionEnds) {
        state.ends.erase(state.end_order.front());
        state.end_order.pop_front();
      }
    }
  }
  state.pending.release_group(session_id);
}

// Keeps the targets of sessions and hears their ends. The events come on the session
// itself, on the session its target was attached below, or browser-wide.
void follow_sessions(CdpConnection::State& state, const std::string& method, const std::string* on_session,
                     const Json& params) {
  namespace target = cdp::target;
  if (method == target::AttachedToTarget::method) {
    auto attached = cdp::read_event<target::AttachedToTarget>(params);
    if (!attached.session_id || attached.target_info.target_id.empty()) return;
    std::lock_guard lock(state.ends_mutex);
    state.session_targets.insert_or_assign(std::move(*attached.session_id), std::move(attached.target_info.target_id));
  } else if (method == target::DetachedFromTarget::method) {
    if (auto gone = cdp::read_event<target::DetachedFromTarget>(params).session_id)
      end_session(state, *gone, SessionEnd::detached);
  } else if (method == cdp::inspector::TargetCrashed::method) {
    if (on_session != nullptr) end_session(state, *on_session, SessionEnd::crashed);
  } else if (method == target::TargetCrashed::method) {
    const auto crashed = cdp::read_event<target::TargetCrashed>(params).target_id;
    if (crashed.empty()) return;
    std::vector<std::string> sessions;
    {
      std::lock_guard lock(state.ends_mutex);
      for (const auto& [session, target_id] : state.session_targets)
        if (target_id == crashed) sessions.push_back(session);
    }
    for (const auto& session : sessions) end_session(state, session, SessionEnd::crashed);
  }
}

ReplyFilter take_filter(CdpConnection::State& state, std::uint64_t id) {
  ReplyFilter filter;
  std::lock_guard lock(state.filters_mutex);
  auto found = state.filters.find(id);
  if (found == state.filters.end()) return filter;
  filter = std::move(found->second);
  state.filters.erase(found);
  state.filtered.fetch_sub(1);
  return filter;
}

}  // namespace

CdpConnection CdpConnection::detached(base::Executor executor, base::Sender<std::string> outgoing) {
  return CdpConnection(std::make_shared<State>(std::move(executor), std::move(outgoing)));
}

CdpPending CdpConnection::send(std::string method, Json params, std::optional<std::string> session_id,
                                ReplyFilter filter) const {
  auto& state = *state_;
  CdpPending pending;
  if (state.closed.load()) return pending;
  std::uint64_t id = state.next_id.fetch_add(1);
  Json command = {{"id", id}, {"method", method}, {"params", std::move(params)}};
  pending.method_ = std::move(method);

  // Refused once the connection is closed, or once the session has ended, so that a call
  // made after either never waits.
  std::optional<base::OneShotReceiver<Json>> answer;
  if (session_id) {
    pending.session_id_ = *session_id;
    command["sessionId"] = std::move(*session_id);
    std::lock_guard lock(state.ends_mutex);
    if (auto ended = state.ends.find(pending.session_id_); ended != state.ends.end()) {
      pending.refused_by_ = ended->second;
      return pending;
    }
    answer = state.pending.add(id, state.executor, pending.session_id_);
  } else {
    answer = state.pending.add(id, state.executor);
  }
  if (!answer) return pending;
  if (filter) {
    // In the table before the command can be answered.
    std::lock_guard lock(state.filters_mutex);
    state.filters.emplace(id, std::move(filter));
    state.filtered.fetch_add(1);
    pending.filtered_ = true;
  }
  pending.id_ = id;
  pending.state_ = state_;
  pending.answer_ = std::move(*answer);
  if (!state.writer.send(command.dump())) {
    pending.forget();
    return pending;
  }
  return pending;
}

void CdpConnection::receive(std::string_view text) const {
  if (!base::is_valid_utf8(text)) {
    receive(base::make_valid_utf8(text));
    return;
  }
  if (base::json_nesting_reaches(text, kCdpMaxNesting)) return;
  ReplyFilter filter;
  if (state_->filtered.load() > 0) {
    if (auto id = leading_reply_id(text)) filter = take_filter(*state_, *id);
  }
  auto message = filter ? Json::parse(text, filter, false) : Json::parse(text, nullptr, false);
  if (message.is_discarded()) return;
  dispatch(std::move(message));
}

base::Awaitable<base::Result<Json>> CdpConnection::call(std::string method, Json params,
                                                        std::optional<std::string> session_id) const {
  auto pending = send(std::move(method), std::move(params), std::move(session_id));
  co_return co_await pending.reply();
}

CdpPending::CdpPending(CdpPending&& other) noexcept
    : method_(std::move(other.method_)),
      session_id_(std::move(other.session_id_)),
      id_(other.id_),
      state_(std::move(other.state_)),
      answer_(std::exchange(other.answer_, std::nullopt)),
      refused_by_(other.refused_by_),
      filtered_(other.filtered_) {}

CdpPending& CdpPending::operator=(CdpPending&& other) noexcept {
  if (this == &other) return *this;
  forget();
  method_ = std::move(other.method_);
  session_id_ = std::move(other.session_id_);
  id_ = other.id_;
  state_ = std::move(other.state_);
  answer_ = std::exchange(other.answer_, std::nullopt);
  refused_by_ = other.refused_by_;
  filtered_ = other.filtered_;
  return *this;
}

CdpPending::~CdpPending() { forget(); }

void CdpPending::forget() {
  // A command nobody waits for any more leaves the table now rather than when (if ever)
  // the browser answers it: a document that goes away takes its pending commands along.
  if (!answer_) return;
  answer_.reset();
  auto state = state_.lock();
  if (!state) return;
  state->pending.remove(id_);
  if (filtered_) (void)take_filter(*state, id_);
}

base::Awaitable<base::Result<Json>> CdpPending::reply() {
  if (refused_by_) co_return CdpError::session_ended(std::move(method_), *refused_by_).to_error();
  if (!answer_) co_return CdpError::closed().to_error();
  auto reply = co_await answer_->recv();
  answer_.reset();
  auto state = state_.lock();
  // A reply that came some other way than the reader leaves its filter behind.
  if (state && filtered_) (void)take_filter(*state, id_);
  if (!reply) {
    // Released unanswered: by the end of its session, or of the whole connection.
    std::optional<SessionEnd> end;
    if (state && !session_id_.empty()) end = end_of(*state, session_id_);
    if (end) co_return CdpError::session_ended(std::move(method_), *end).to_error();
    co_return CdpError::closed().to_error();
  }
  auto error = reply->find("error");
  if (error != reply->end()) {
    std::string text = "error";
    if (error->is_object()) {
      auto text_member = error->find("message");
      if (text_member != error->end() && text_member->is_string()) text = std::move(text_member->get_ref<std::string&>());
    }
    co_return CdpError::protocol(std::move(method_), std::move(text)).to_error();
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
  std::vector<std::string> names;
  {
    std::lock_guard lock(state_->sessions_mutex);
    auto found = state_->sessions.find(session_id);
    if (found == state_->sessions.end()) return;
    base::Sender<CdpEvent> channel = found->second;
    for (auto it = state_->sessions.begin(); it != state_->sessions.end();) {
      if (it->second.same_channel(channel)) {
        names.push_back(it->first);
        removed.push_back(std::move(it->second));
        it = state_->sessions.erase(it);
      } else {
        ++it;
      }
    }
    removed.push_back(std::move(channel));
  }
  // Targets attached below a page that closes may never be told detached; nobody asks for
  // their crashes once their owner has let them go.
  std::lock_guard lock(state_->ends_mutex);
  for (const auto& name : names) state_->session_targets.erase(name);
}

bool CdpConnection::is_closed() const { return state_->closed.load(); }

std::optional<SessionEnd> CdpConnection::session_end(const std::string& session_id) const {
  return end_of(*state_, session_id);
}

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

void CdpConnection::dispatch(Json message) const {
  if (!message.is_object()) return;
  auto& state = *state_;
  auto id = message.find("id");
  if (id != message.end() && id->is_number_unsigned()) {
    // A reply nobody waits for (its call gave up, or an unknown id) is dropped.
    const auto number = id->get<std::uint64_t>();
    state.pending.complete(number, std::move(message));
    return;
  }

  auto method = message.find("method");
  if (method == message.end() || !method->is_string()) return;
  auto session = message.find("sessionId");
  const bool on_session = session != message.end() && session->is_string();
  auto params_member = message.find("params");
  Json params = params_member != message.end() ? std::move(*params_member) : Json(nullptr);
  const auto& method_name = method->get_ref<const std::string&>();
  follow_sessions(state, method_name, on_session ? &session->get_ref<const std::string&>() : nullptr, params);
  if (!on_session) return;  // browser-wide events reach nobody
  const auto& session_id = session->get_ref<const std::string&>();

  base::Sender<CdpEvent> sender;
  base::Sender<CdpEvent> dropped;
  {
    std::lock_guard lock(state.sessions_mutex);
    auto found = state.sessions.find(session_id);
    if (found == state.sessions.end()) return;
    sender = found->second;
    // A target attached below a routed session is routed with it, until it detaches.
    if (method_name == cdp::target::AttachedToTarget::method) {
      if (auto child = cdp::read_event<cdp::target::AttachedToTarget>(params).session_id) {
        auto& slot = state.sessions[*child];
        dropped = std::move(slot);
        slot = sender;
      }
    } else if (method_name == cdp::target::DetachedFromTarget::method) {
      if (auto child = cdp::read_event<cdp::target::DetachedFromTarget>(params).session_id) {
        auto gone = state.sessions.find(*child);
        if (gone != state.sessions.end()) {
          dropped = std::move(gone->second);
          state.sessions.erase(gone);
        }
      }
    }
  }
  sender.send(CdpEvent{method_name, session_id, std::move(params)});
}

}  // namespace mvd::browser
