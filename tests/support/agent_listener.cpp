#include "support/agent_listener.h"

#include <boost/asio.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "base/json.h"
#include "base/unicode.h"

namespace mvd::test {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;

namespace {

// This is stripped from a request path to get the endpoint name that answers are keyed by, such as
// "checkin" or "explore/poll".
constexpr std::string_view kApiPrefix = "/agent/v1/marovindale-agent/";
// 256 << 20 is 268435456 bytes. A larger body makes the read fail, and the connection ends without
// a record.
constexpr std::uint64_t kBodyLimit = 256ull << 20;

// Also drops a trailing carriage return, which a header line or parameter can still carry after
// splitting.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The value of `key` among the "; key=value" parameters of a header value.
std::optional<std::string> header_param(std::string_view value, std::string_view key) {
  // Visits each ';' in turn and skips parameters without '='. Names are lowered before comparison,
  // so `key` must be lowercase. Equality is exact, so "filename" does not match "name": for
  // `form-data; name="results"; filename="r.json"` and key "name", the result is "results".
  size_t pos = 0;
  while ((pos = value.find(';', pos)) != std::string_view::npos) {
    ++pos;
    auto rest = trim(value.substr(pos));
    auto eq = rest.find('=');
    if (eq == std::string_view::npos) continue;
    if (base::ascii_lower(trim(rest.substr(0, eq))) != key) continue;
    auto v = rest.substr(eq + 1);
    // A quoted value ends at the next unescaped quote, and a backslash keeps the character after
    // it; with no closing quote the rest of the string is taken.
    if (!v.empty() && v.front() == '"') {
      std::string out;
      for (size_t i = 1; i < v.size() && v[i] != '"'; ++i) {
        if (v[i] == '\\' && i + 1 < v.size()) ++i;
        out += v[i];
      }
      return out;
    }
    // An unquoted value runs to the next ';' and is trimmed.
    auto end = v.find(';');
    return std::string(trim(v.substr(0, end)));
  }
  return std::nullopt;
}

// Gives ids that differ within one process: a fixed leading part and a 12-digit hex counter, so
// the first call ends in 000000000001. The mutex keeps concurrent callers from getting the same
// number.
std::string fresh_uuid() {
  static std::mutex m;
  static std::uint64_t counter = 0;
  std::lock_guard lock(m);
  char buf[40];
  std::snprintf(buf, sizeof buf, "0193c0de-0000-7000-8000-%012llx", static_cast<unsigned long long>(++counter));
  return buf;
}

}  // namespace

// Compares names case-insensitively and returns the value of the first match.
std::optional<std::string> find_header(const HeaderList& headers, std::string_view name) {
  auto want = base::ascii_lower(name);
  for (const auto& [k, v] : headers)
    if (base::ascii_lower(k) == want) return v;
  return std::nullopt;
}

// Returns the first part with that form name, or null; the pointer stays usable only while `parts`
// is unchanged.
const MultipartPart* RecordedRequest::part(std::string_view name) const {
  for (const auto& p : parts)
    if (p.name == name) return &p;
  return nullptr;
}

// Only multipart/form-data, with its media type compared case-insensitively and a boundary
// parameter present, yields parts; anything else gives an empty list.
std::vector<MultipartPart> parse_multipart(std::string_view content_type, std::string_view body) {
  std::vector<MultipartPart> parts;
  if (base::ascii_lower(trim(content_type.substr(0, content_type.find(';')))) != "multipart/form-data") return parts;
  auto boundary = header_param(content_type, "boundary");
  if (!boundary) return parts;
  const std::string delimiter = "--" + *boundary;
  // A part begins after "--boundary", has header lines up to a blank line, and its body runs up to
  // the next CRLF followed by the delimiter. A delimiter followed by "--" ends the body. A part
  // lacking its blank line or a following delimiter stops parsing, and the parts found so far are
  // kept.
  size_t pos = body.find(delimiter);
  while (pos != std::string_view::npos) {
    pos += delimiter.size();
    if (body.substr(pos, 2) == "--") break;  // the closing delimiter
    if (body.substr(pos, 2) == "\r\n") pos += 2;
    auto head_end = body.find("\r\n\r\n", pos);
    if (head_end == std::string_view::npos) break;
    auto next = body.find("\r\n" + delimiter, head_end + 4);
    if (next == std::string_view::npos) break;
    MultipartPart part;
    auto head = body.substr(pos, head_end - pos);
    size_t line_start = 0;
    // Lines without a colon are ignored; the `<=` lets an empty head pass once as one empty line.
    while (line_start <= head.size()) {
      auto line_end = head.find("\r\n", line_start);
      auto line = head.substr(line_start, line_end == std::string_view::npos ? std::string_view::npos : line_end - line_start);
      auto colon = line.find(':');
      if (colon != std::string_view::npos)
        part.headers.emplace_back(std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
      if (line_end == std::string_view::npos) break;
      line_start = line_end + 2;
    }
    // Without a Content-Disposition name the part's name stays empty.
    if (auto disposition = find_header(part.headers, "Content-Disposition")) {
      part.name = header_param(*disposition, "name").value_or("");
      part.filename = header_param(*disposition, "filename");
    }
    part.content_type = find_header(part.headers, "Content-Type");
    part.body = std::string(body.substr(head_end + 4, next - (head_end + 4)));
    parts.push_back(std::move(part));
    // Points at the next delimiter, which the loop head then steps over.
    pos = next + 2;
  }
  return parts;
}

// Enroll hands out a new instance id on each call, while checkin and config return fixed bodies.
// Results acknowledges each object with a run_id in the "results" part as stored. Explore/poll is
// held until released or abandoned, and explore/answers and unpair reply with an empty body. Any
// other endpoint gets 404.
Answer AgentListener::default_answer(const std::string& endpoint, const RecordedRequest& request) {
  if (endpoint == "enroll")
    return {.body = R"({"instance_id":")" + fresh_uuid() + R"(","token":"mvd_rt_test-token","pending_approval":false})"};
  if (endpoint == "checkin") return {.body = R"({"desired_artifact":null,"next_checkin_s":60})"};
  if (endpoint == "config") return {.body = R"({"abi":1,"revision":1,"journeys":[]})"};
  if (endpoint == "results") {
    base::Json items = base::Json::array();
    if (const auto* part = request.part("results")) {
      // A missing part, or a body that does not give an array, leaves items empty; entries lacking
      // run_id are skipped.
      auto results = base::Json::parse(part->body, nullptr, false);
      if (results.is_array())
        for (const auto& r : results)
          if (r.is_object() && r.contains("run_id")) items.push_back({{"run_id", r["run_id"]}, {"status", "stored"}});
    }
    return {.body = base::Json{{"items", items}}.dump()};
  }
  if (endpoint == "explore/poll") return {.body = R"({"requests":[]})", .hold = true};
  if (endpoint == "explore/answers" || endpoint == "unpair") return {.body = ""};
  return {.status = 404, .body = "no such endpoint", .content_type = "text/plain"};
}

// Shared between the public object and the listener thread. It sits on the heap, so the `this`
// captured by the thread and the coroutines keeps pointing at it.
struct AgentListener::State {
  explicit State(ListenerOptions o) : options(std::move(o)), ssl(asio::ssl::context::tls_server) {}

  ListenerOptions options;
  asio::ssl::context ssl;
  // Optional so the destructor can destroy it, and the sessions still suspended in it, at a chosen
  // point.
  std::optional<asio::io_context> ioc{std::in_place};
  std::optional<tcp::acceptor> acceptor;
  std::uint16_t port = 0;
  std::thread thread;

  // Guards recorded, next, standing and the counters. `changed` is notified after each change that
  // the wait_for_* methods look at.
  mutable std::mutex m;
  mutable std::condition_variable changed;
  std::vector<RecordedRequest> recorded;
  // One-shot answers per endpoint, used first in, first out, before the standing answer.
  std::map<std::string, std::deque<Answer>> next;
  std::map<std::string, Answer> standing;
  std::size_t abandoned = 0;
  std::size_t failed_handshakes = 0;
  std::size_t held = 0;
  std::size_t connections = 0;

  // Timers of held requests; touched only on the listener's thread.
  std::set<asio::steady_timer*> holds;

  void start();
  asio::awaitable<void> accept_loop();
  template <class Stream>
  asio::awaitable<void> serve(Stream& stream, std::string client_subject);
  asio::awaitable<void> serve_plain(tcp::socket socket);
  asio::awaitable<void> serve_tls(tcp::socket socket);
  Answer choose(const RecordedRequest& request);
  // Increments under the lock, then wakes every waiter after releasing it.
  void bump(std::size_t& counter) {
    {
      std::lock_guard lock(m);
      ++counter;
    }
    changed.notify_all();
  }
};

void AgentListener::State::start() {
  // TLS is set up only with a PKI; client certificates are demanded and checked against the CA
  // only when require_client_cert is set.
  if (options.pki) {
    ssl.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                    asio::ssl::context::no_sslv3);
    ssl.use_certificate_chain(asio::buffer(options.pki->server.cert_pem));
    ssl.use_private_key(asio::buffer(options.pki->server.key_pem), asio::ssl::context::pem);
    if (options.require_client_cert) {
      ssl.add_certificate_authority(asio::buffer(options.pki->ca.cert_pem()));
      ssl.set_verify_mode(asio::ssl::verify_peer | asio::ssl::verify_fail_if_no_peer_cert);
    }
  }
  // Port 0 lets the system pick a free port, which is read back for origin() and url(). The accept
  // loop is spawned before the thread starts, so run() has work and does not return at once.
  acceptor.emplace(*ioc, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  port = acceptor->local_endpoint().port();
  asio::co_spawn(*ioc, accept_loop(), asio::detached);
  thread = std::thread([this] { ioc->run(); });
}

asio::awaitable<void> AgentListener::State::accept_loop() {
  for (;;) {
    // An accept error, as when the acceptor is closed, ends the loop. Each connection runs in its
    // own detached coroutine, so a held request does not block the others.
    auto [ec, socket] = co_await acceptor->async_accept(asio::as_tuple(asio::use_awaitable));
    if (ec) co_return;
    if (options.pki)
      asio::co_spawn(*ioc, serve_tls(std::move(socket)), asio::detached);
    else
      asio::co_spawn(*ioc, serve_plain(std::move(socket)), asio::detached);
  }
}

asio::awaitable<void> AgentListener::State::serve_plain(tcp::socket socket) {
  beast::tcp_stream stream(std::move(socket));
  co_await serve(stream, "");
}

asio::awaitable<void> AgentListener::State::serve_tls(tcp::socket socket) {
  beast::ssl_stream<beast::tcp_stream> stream(beast::tcp_stream(std::move(socket)), ssl);
  auto [ec] = co_await stream.async_handshake(asio::ssl::stream_base::server, asio::as_tuple(asio::use_awaitable));
  // A failed handshake is only counted; nothing is recorded.
  if (ec) {
    bump(failed_handshakes);
    co_return;
  }
  std::string subject;
  // Takes the client certificate's common name, cut to fit the 256-byte buffer, or leaves it empty
  // without a certificate. The get1 call adds a reference, which X509_free releases.
  if (X509* peer = SSL_get1_peer_certificate(stream.native_handle())) {
    char cn[256] = {};
    X509_NAME_get_text_by_NID(X509_get_subject_name(peer), NID_commonName, cn, sizeof cn);
    subject = cn;
    X509_free(peer);
  }
  co_await serve(stream, subject);
}

Answer AgentListener::State::choose(const RecordedRequest& request) {
  std::lock_guard lock(m);
  // Queued answers come first. An emptied queue stays in the map but falls through to the standing
  // answer, which is copied and reused, and then to the default.
  if (auto it = next.find(request.endpoint); it != next.end() && !it->second.empty()) {
    Answer a = std::move(it->second.front());
    it->second.pop_front();
    return a;
  }
  if (auto it = standing.find(request.endpoint); it != standing.end()) return it->second;
  return default_answer(request.endpoint, request);
}

template <class Stream>
asio::awaitable<void> AgentListener::State::serve(Stream& stream, std::string client_subject) {
  std::size_t connection;
  {
    std::lock_guard lock(m);
    // Connections are numbered from 1, and every request read on this connection carries the same
    // number.
    connection = ++connections;
  }
  // The buffer outlives each parser, so bytes already read for a following request are kept; a
  // fresh parser is made for each request.
  beast::flat_buffer buffer;
  auto& socket = beast::get_lowest_layer(stream).socket();
  for (;;) {
    http::request_parser<http::string_body> parser;
    parser.body_limit(kBodyLimit);
    auto [ec, n] = co_await http::async_read(stream, buffer, parser, asio::as_tuple(asio::use_awaitable));
    if (ec) co_return;
    auto req = parser.release();

    RecordedRequest rec;
    rec.method = std::string(req.method_string());
    rec.target = std::string(req.target());
    for (const auto& field : req) rec.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    rec.body = req.body();
    rec.client_cert_subject = client_subject;
    rec.connection = connection;
    std::string path = rec.target;
    if (auto scheme = path.find("://"); scheme != std::string::npos && path.front() != '/') {
      auto slash = path.find('/', scheme + 3);
      path = slash == std::string::npos ? "/" : path.substr(slash);
    }
    path = path.substr(0, path.find('?'));
    rec.path = path;
    rec.endpoint = path;
    // With a path prefix, a path under it is recorded without the prefix, and its endpoint is what
    // follows kApiPrefix. For example, prefix "/base" and target
    // "/base/agent/v1/marovindale-agent/checkin?x=1" give path
    // "/agent/v1/marovindale-agent/checkin" and endpoint "checkin". Any other path keeps the full
    // path as both path and endpoint.
    if (!options.path_prefix.empty() && path.rfind(options.path_prefix, 0) == 0) {
      rec.path = path.substr(options.path_prefix.size());
      if (rec.path.rfind(kApiPrefix, 0) == 0) rec.endpoint = rec.path.substr(kApiPrefix.size());
    } else if (options.path_prefix.empty() && path.rfind(kApiPrefix, 0) == 0) {
      rec.endpoint = path.substr(kApiPrefix.size());
    }
    if (auto type = rec.header("Content-Type")) rec.parts = parse_multipart(*type, rec.body);

    // The answer is chosen before recording, and the record is published before any hold or delay,
    // so a test can see a request that is still waiting for its reply.
    Answer answer = choose(rec);
    const bool keep_alive = req.keep_alive();
    {
      std::lock_guard lock(m);
      recorded.push_back(std::move(rec));
    }
    changed.notify_all();

    // A hold waits on a timer that only a cancel from release_held() ends; a delay waits out its
    // duration. Meanwhile the socket is watched, and if it turns readable, as when the client
    // closes, the request counts as abandoned and gets no reply.
    if (answer.hold || answer.delay.count() > 0) {
      asio::steady_timer timer(co_await asio::this_coro::executor);
      if (answer.hold) {
        timer.expires_at(asio::steady_timer::time_point::max());
        holds.insert(&timer);
        bump(held);
      } else {
        timer.expires_after(answer.delay);
      }
      auto outcome = co_await (timer.async_wait(asio::as_tuple(asio::use_awaitable)) ||
                               socket.async_wait(tcp::socket::wait_read, asio::as_tuple(asio::use_awaitable)));
      if (answer.hold) {
        // The timer lives in this frame, so it leaves `holds` here whichever wait finished.
        holds.erase(&timer);
        {
          std::lock_guard lock(m);
          --held;
        }
        changed.notify_all();
      }
      // Index 1 means the socket wait finished first. A cancelled hold ends the timer wait at
      // index 0, and the reply then goes out.
      if (outcome.index() == 1) {
        bump(abandoned);
        co_return;
      }
    }

    // Declares 1000 bytes more than it sends and then closes, so the client sees a body cut short;
    // the reason phrase is always "X".
    if (answer.close_after_head) {
      std::string raw = "HTTP/1.1 " + std::to_string(answer.status) + " X\r\nContent-Type: " + answer.content_type +
                        "\r\nContent-Length: " + std::to_string(answer.body.size() + 1000) + "\r\n";
      if (answer.retry_after) raw += "Retry-After: " + *answer.retry_after + "\r\n";
      for (const auto& [k, v] : answer.headers) raw += k + ": " + v + "\r\n";
      raw += "\r\n" + answer.body;
      co_await asio::async_write(stream, asio::buffer(raw), asio::as_tuple(asio::use_awaitable));
      beast::error_code ignored;
      socket.shutdown(tcp::socket::shutdown_both, ignored);
      socket.close(ignored);
      co_return;
    }

    // Sends a head announcing chunked transfer and Connection: close, then the body in 64 KiB
    // chunks with the zero-length chunk after the last piece. The connection is closed afterwards
    // whether or not a write failed.
    if (answer.chunked) {
      std::string head = "HTTP/1.1 " + std::to_string(answer.status) + " X\r\nContent-Type: " + answer.content_type +
                         "\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n";
      if (answer.retry_after) head += "Retry-After: " + *answer.retry_after + "\r\n";
      head += "\r\n";
      auto [hec, hn] = co_await asio::async_write(stream, asio::buffer(head), asio::as_tuple(asio::use_awaitable));
      constexpr std::size_t kChunk = 64 * 1024;
      for (std::size_t at = 0; !hec && at < answer.body.size(); at += kChunk) {
        const auto piece = std::string_view(answer.body).substr(at, kChunk);
        std::ostringstream size;
        size << std::hex << piece.size();
        std::string chunk = size.str() + "\r\n" + std::string(piece) + "\r\n";
        auto [cec, cn] = co_await asio::async_write(stream, asio::buffer(chunk), asio::as_tuple(asio::use_awaitable));
        if (cec) break;  // the client gave up on the reply
        if (at + kChunk >= answer.body.size()) {
          (void)co_await asio::async_write(stream, asio::buffer(std::string("0\r\n\r\n")),
                                           asio::as_tuple(asio::use_awaitable));
        }
      }
      beast::error_code ignored;
      socket.shutdown(tcp::socket::shutdown_both, ignored);
      socket.close(ignored);
      co_return;
    }

    // prepare_payload sets Content-Length from the body. Keep-alive follows the request, so a
    // kept-alive connection loops back to read its next request.
    http::response<http::string_body> res;
    res.version(11);
    res.result(answer.status);
    res.set(http::field::server, "mvd-test-listener");
    if (!answer.content_type.empty()) res.set(http::field::content_type, answer.content_type);
    if (answer.retry_after) res.insert("Retry-After", *answer.retry_after);
    for (const auto& [k, v] : answer.headers) res.insert(k, v);
    res.body() = std::move(answer.body);
    res.keep_alive(keep_alive);
    res.prepare_payload();
    auto [wec, wn] = co_await http::async_write(stream, res, asio::as_tuple(asio::use_awaitable));
    if (wec || !keep_alive) {
      beast::error_code ignored;
      socket.shutdown(tcp::socket::shutdown_both, ignored);
      co_return;
    }
  }
}

// The listener is accepting as soon as construction returns.
AgentListener::AgentListener(ListenerOptions options) : state_(std::make_shared<State>(std::move(options))) {
  state_->start();
}

// Stops the loop and joins the thread before touching any state. The acceptor is closed while its
// io_context still exists, and the io_context is destroyed last.
AgentListener::~AgentListener() {
  state_->ioc->stop();
  if (state_->thread.joinable()) state_->thread.join();
  state_->acceptor.reset();
  state_->ioc.reset();  // destroys the sessions still suspended
}

std::string AgentListener::origin() const {
  return std::string(state_->options.pki ? "https" : "http") + "://127.0.0.1:" + std::to_string(state_->port);
}
std::string AgentListener::url() const { return origin() + state_->options.path_prefix; }
std::uint16_t AgentListener::port() const { return state_->port; }

// Replaces the endpoint's standing answer; answers queued with answer_next still go first.
void AgentListener::answer(std::string endpoint, Answer answer) {
  std::lock_guard lock(state_->m);
  state_->standing[std::move(endpoint)] = std::move(answer);
}

void AgentListener::answer_next(std::string endpoint, Answer answer) {
  std::lock_guard lock(state_->m);
  state_->next[std::move(endpoint)].push_back(std::move(answer));
}

// Cancels hold timers on the listener thread, the only one that touches `holds`, and blocks until
// that has run. It returns once the cancels are issued, not once the replies are written.
void AgentListener::release_held() {
  std::promise<void> done;
  auto finished = done.get_future();
  asio::post(*state_->ioc, [s = state_.get(), &done] {
    for (auto* timer : s->holds) timer->cancel();
    done.set_value();
  });
  finished.wait();
}

std::size_t AgentListener::held() const {
  std::lock_guard lock(state_->m);
  return state_->held;
}

// Returns whether the number of currently held requests reached `count` before the timeout; a hold
// that ends lowers it again.
bool AgentListener::wait_for_held(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->m);
  return state_->changed.wait_for(lock, timeout, [&] { return state_->held >= count; });
}

std::vector<RecordedRequest> AgentListener::requests() const {
  std::lock_guard lock(state_->m);
  return state_->recorded;
}

// Returns the records after the wait either way, so callers must check the size.
std::vector<RecordedRequest> AgentListener::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->m);
  state_->changed.wait_for(lock, timeout, [&] { return state_->recorded.size() >= count; });
  return state_->recorded;
}

std::size_t AgentListener::abandoned() const {
  std::lock_guard lock(state_->m);
  return state_->abandoned;
}

// `abandoned` only grows, so this counts abandons since the listener started.
bool AgentListener::wait_for_abandoned(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->m);
  return state_->changed.wait_for(lock, timeout, [&] { return state_->abandoned >= count; });
}

std::size_t AgentListener::failed_handshakes() const {
  std::lock_guard lock(state_->m);
  return state_->failed_handshakes;
}

}  // namespace mvd::test
