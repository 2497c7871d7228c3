/*
 * Carries out the HTTP requests of the listener's client with libcurl. `Client::send` builds a
 * Transfer with `Engine::prepare`, registers the awaiting handler under a fresh id in the Waiters
 * of the handler's execution context, and queues the transfer for the engine's thread. That
 * thread, in `Engine::run`, adds queued transfers to the multi handle, drops cancelled ones,
 * drives libcurl and polls, while `on_header` and `on_body` fill the Reply and hold it to its size
 * limit. When libcurl reports a transfer done, `done` turns it into a Reply or an error, and
 * `Transfer::finish` hands that to Waiters, which posts the handler back onto its executor.
 * `incoming` and `cancels` are shared under the engine's mutex; `active` is touched only by the
 * thread, and by the destructor once it has joined it.
 */
#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/execution.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cctype>
#include <map>
#include <mutex>
#include <thread>

#include "base/unicode.h"
#include "listener/http.h"

namespace mvd::listener::http {
namespace asio = boost::asio;

namespace {

using Outcome = base::Result<Reply>;

// Spaces and tabs go from both ends, and CR and LF also from the end, so a raw header line from
// libcurl loses its "\r\n".
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// The token characters of HTTP: letters, digits and the listed symbols; `is_media_type` requires
// them in both the type and the subtype.
bool is_token_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// A completion handler waiting for one transfer, with the work it keeps alive.
struct Completion {
  virtual ~Completion() = default;
  virtual void complete(Outcome outcome) = 0;
};

template <class Handler>
struct HandlerCompletion final : Completion {
  // Tracking outstanding work on the handler's executor keeps its context from running out of work
  // and stopping while the transfer is in flight; the work goes with the handler into the posted
  // function.
  explicit HandlerCompletion(Handler h)
      : handler(std::move(h)),
        work(asio::prefer(asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked)) {}

  // Called from the transfer thread or the engine's destructor, so the handler is posted to its
  // own executor rather than run here. The cancellation slot is cleared before the handler runs,
  // dropping the CancelTransfer, because the transfer it would cancel is already over.
  void complete(Outcome outcome) override {
    auto executor = asio::get_associated_executor(handler);
    asio::post(executor, [h = std::move(handler), o = std::move(outcome), w = std::move(work)]() mutable {
      asio::get_associated_cancellation_slot(h).clear();
      std::move(h)(std::move(o));
    });
  }

  Handler handler;
  decltype(asio::prefer(std::declval<asio::associated_executor_t<Handler>>(),
                        asio::execution::outstanding_work.tracked)) work;
};

// The handlers waiting on one execution context. They are owned here rather than by
// the transfer thread so that, when the context shuts down, they are destroyed there
// and then, as the context's own operations are; a transfer finishing later finds
// nothing to complete.
class Waiters {
 public:
  // Ids are unique among everything waiting here, whichever client's engine carries the
  // transfer: two clients on one runtime must never answer each other's requests.
  std::uint64_t next_id() { return next_id_++; }
  // After shutdown the completion is not stored; it is destroyed on return, so its handler never
  // runs.
  void add(std::uint64_t id, std::unique_ptr<Completion> completion) {
    std::lock_guard lock(m_);
    if (alive_) waiting_.emplace(id, std::move(completion));
  }
  void complete(std::uint64_t id, Outcome outcome) {
    // The hand-off is posted under the lock: once `shutdown` has run, the context may be
    // gone, and a completion taken just before it must not post into a freed context.
    std::lock_guard lock(m_);
    auto it = waiting_.find(id);
    // An id that is not here was already completed or discarded by shutdown, so a transfer that
    // finishes late does nothing.
    if (it == waiting_.end()) return;
    auto completion = std::move(it->second);
    waiting_.erase(it);
    completion->complete(std::move(outcome));
  }
  // The handlers are moved out under the lock and destroyed when `orphans` leaves scope, after the
  // lock is released, so their destructors run without the mutex held.
  void shutdown() {
    std::map<std::uint64_t, std::unique_ptr<Completion>> orphans;
    {
      std::lock_guard lock(m_);
      alive_ = false;
      orphans.swap(waiting_);
    }
  }

 private:
  std::mutex m_;
  bool alive_ = true;
  // Atomic because `next_id` is called without taking `m_`.
  std::atomic<std::uint64_t> next_id_{1};
  std::map<std::uint64_t, std::unique_ptr<Completion>> waiting_;
};

// One per execution context, created by the first `use_service` on it. Asio calls `shutdown` when
// the context shuts down, and Transfers hold the Waiters through a shared_ptr, so they can still
// call into them after the service is gone.
class WaitersService final : public asio::execution_context::service {
 public:
  using key_type = WaitersService;
  static inline asio::execution_context::id id;
  explicit WaitersService(asio::execution_context& ctx)
      : asio::execution_context::service(ctx), waiters(std::make_shared<Waiters>()) {}
  void shutdown() override { waiters->shutdown(); }
  std::shared_ptr<Waiters> waiters;
};

// Everything one request owns. libcurl keeps pointers into `body`, `errbuf` and this object (for
// the callbacks), so it must outlive its easy handle; the destructor frees the handle last.
struct Transfer {
  std::uint64_t id = 0;
  std::shared_ptr<Waiters> waiters;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  curl_mime* mime = nullptr;
  std::string url;
  std::string body;
  char errbuf[CURL_ERROR_SIZE] = {};
  Reply reply;
  // Set by the blank line that ends a head and cleared by each new status line, so it speaks only
  // for the latest reply.
  bool head_done = false;
  std::uint64_t reply_limit = kDefaultReplyLimit;
  bool over_limit = false;

  ~Transfer() {
    if (mime) curl_mime_free(mime);
    if (headers) curl_slist_free_all(headers);
    if (easy) curl_easy_cleanup(easy);
  }

  // Clearing `waiters` turns any later call into a no-op, so each handler is completed at most
  // once.
  void finish(Outcome outcome) {
    if (waiters) waiters->complete(id, std::move(outcome));
    waiters.reset();
  }
};

// Whether a Content-Length value is a number above `limit`; a value that is no number is
// left to the transfer to judge.
bool announced_over(std::string_view value, std::uint64_t limit) {
  value = trim(value);
  if (value.empty()) return false;
  std::uint64_t n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return false;
    // With the default limit of 1048576, limit/10+1 is 104858: once the digits read so far exceed
    // it, adding this further digit makes at least 1048590, so the answer is known without reading
    // on.
    if (n > limit / 10 + 1) return true;  // ten times this is already beyond the limit
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return n > limit;
}

// libcurl calls this once per header line, status line and closing blank line included, for every
// reply it sees, redirects and 1xx replies among them. Returning a count other than size*count
// makes libcurl end the transfer with an error; returning 0 is how an over-limit reply is stopped.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line.rfind("HTTP/", 0) == 0) {
    // A new reply begins (after a redirect or an interim reply): forget the last one.
    t->reply.headers.clear();
    t->head_done = false;
    auto sp = line.find(' ');
    if (sp != std::string_view::npos) {
      unsigned status = 0;
      // The digits after the first space form the status: "HTTP/1.1 503 Service Unavailable" gives
      // 503. A value over 65535 is held at 65535 so that it fits in the uint16 field.
      for (size_t i = sp + 1; i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])); ++i)
        status = status * 10 + static_cast<unsigned>(line[i] - '0');
      t->reply.status = static_cast<std::uint16_t>(std::min(status, 65535u));
    }
  } else if (trim(line).empty()) {
    t->head_done = true;
    // A final reply that announces more than the limit is refused before its body is
    // read; interim replies carry no body.
    if (t->reply.status >= 200) {
      if (const auto* length = t->reply.header("Content-Length"); length && announced_over(length->value, t->reply_limit)) {
        t->over_limit = true;
        return 0;
      }
    }
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    // The name is what stands before the first colon and the value what follows it, both trimmed;
    // a line with no colon is skipped.
    t->reply.headers.push_back({std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
  }
  return size * count;
}

// For example, with a limit of 1048576, 1048000 bytes held and 1000 more arriving, the total of
// 1049000 is over, so the transfer stops. The body is released at once so a large partial reply is
// not kept in memory; returning 0 makes libcurl abort.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  // A reply without a length, or longer than it said: it stops at the limit.
  if (t->reply.body.size() + n > t->reply_limit) {
    t->over_limit = true;
    t->reply.body.clear();
    t->reply.body.shrink_to_fit();
    return 0;
  }
  t->reply.body.append(data, n);
  return n;
}

// libcurl calls this for each new TLS connection before its handshake, so the client's
// certificates and keys go into every connection it opens.
CURLcode on_ssl_ctx(CURL*, void* ssl_ctx, void* user) {
  static_cast<const TlsMaterial*>(user)->install(ssl_ctx);
  return CURLE_OK;
}

// Constructed once per process, as a function-local static in `start`, so curl_global_init runs
// before the first multi handle is made.
struct CurlGlobal {
  CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

}  // namespace

// A linear scan that lowercases both names; with duplicate headers the earliest wins.
const Header* Reply::header(std::string_view name) const {
  auto want = base::ascii_lower(name);
  for (const auto& h : headers)
    if (base::ascii_lower(h.name) == want) return &h;
  return nullptr;
}

// 16777216 gives "16 MiB", 65536 gives "64 KiB", 1000 gives "1000 bytes", and 0 gives "0 bytes",
// because the unit forms need at least one whole unit.
std::string limit_text(std::uint64_t bytes) {
  constexpr std::uint64_t kib = 1024, mib = 1024 * 1024;
  if (bytes >= mib && bytes % mib == 0) return std::to_string(bytes / mib) + " MiB";
  if (bytes >= kib && bytes % kib == 0) return std::to_string(bytes / kib) + " KiB";
  return std::to_string(bytes) + " bytes";
}

// "application/json; charset=utf-8" passes: the part before ';' is trimmed to "application/json",
// the slash is neither first nor last, and the other characters are tokens. "/json", "text/" and
// any value holding CR or LF fail.
bool is_media_type(std::string_view text) {
  if (text.find_first_of("\r\n") != std::string_view::npos) return false;
  auto essence = trim(text.substr(0, text.find(';')));
  auto slash = essence.find('/');
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == essence.size()) return false;
  for (size_t i = 0; i < essence.size(); ++i)
    if (i != slash && !is_token_char(essence[i])) return false;
  // Parameters are not parsed, but no control character other than tab may appear anywhere in the
  // value.
  for (char c : text)
    if (static_cast<unsigned char>(c) < 0x20 && c != '\t') return false;
  return true;
}

// Copies of Client share one Engine through a shared_ptr. `send` holds its own reference while it
// waits, so the engine outlives every request it carries.
struct Client::Engine {
  explicit Engine(Settings s) : settings(std::move(s)) {}

  // The thread is stopped and joined first, so nothing else touches `active` while every transfer
  // still held is failed with "shut down"; a handler whose context has already shut down is no
  // longer in its Waiters and is skipped.
  ~Engine() {
    {
      std::lock_guard lock(m);
      stopping = true;
    }
    // The wakeup ends a pending `curl_multi_poll`, so the thread sees `stopping` without waiting
    // out kPollMs.
    if (multi) curl_multi_wakeup(multi);
    if (thread.joinable()) thread.join();
    for (auto& [easy, t] : active) {
      curl_multi_remove_handle(multi, easy);
      t->finish(base::fail("the HTTP client was shut down"));
    }
    for (auto& t : incoming) t->finish(base::fail("the HTTP client was shut down"));
    if (multi) curl_multi_cleanup(multi);
  }

  base::Result<void> start() {
    static CurlGlobal global;
    multi = curl_multi_init();
    if (!multi) return base::fail("the HTTP client could not be set up");
    // The thread captures `this`, which works because the Engine stays where make_shared put it
    // and the destructor joins the thread before anything is freed.
    thread = std::thread([this] { run(); });
    return base::ok();
  }

  // Builds the transfer; the error is the transport text.
  base::Result<std::unique_ptr<Transfer>> prepare(Request& request) const {
    auto t = std::make_unique<Transfer>();
    t->url = request.url;
    t->reply_limit = request.reply_limit;
    auto failed = [&](std::string why) { return base::fail("error building the request for " + request.url + ": " + why); };
    t->easy = curl_easy_init();
    if (!t->easy) return failed("out of resources");
    CURL* e = t->easy;
    curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
    // Needed when libcurl runs outside the main thread, so its timeouts do not rely on signals.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errbuf);
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    // Redirects are limited to the same two schemes and to kRedirectLimit hops.
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, kRedirectLimit);
    curl_easy_setopt(e, CURLOPT_USERAGENT, settings.user_agent.c_str());
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connect_timeout.count()));
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(settings.total_timeout.count()));
    // The extra roots are added to each connection's store; a shared cached store would
    // carry them into connections of other clients.
    curl_easy_setopt(e, CURLOPT_CA_CACHE_TIMEOUT, 0L);
    if (!settings.tls.empty()) {
      curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, on_ssl_ctx);
      curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, &settings.tls);
    }
    const auto proxy = settings.proxies.for_url(request.url);
    // An empty proxy string makes libcurl use no proxy, not even one from the environment,
    // whenever `for_url` finds none.
    curl_easy_setopt(e, CURLOPT_PROXY, proxy ? proxy->c_str() : "");
    curl_easy_setopt(e, CURLOPT_NOPROXY, settings.proxies.no_proxy ? settings.proxies.no_proxy->c_str() : "");
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());

    for (const auto& h : request.headers) {
      // A CR or LF in a name or value would end the header line and start another, so such a
      // request is refused.
      if ((h.name + h.value).find_first_of("\r\n") != std::string::npos)
        return failed("the header " + h.name + " holds a line break");
      t->headers = curl_slist_append(t->headers, (h.name + ": " + h.value).c_str());
    }
    // The listener never asks for the body in two steps; waiting for "100 Continue"
    // only delays large uploads.
    t->headers = curl_slist_append(t->headers, "Expect:");

    if (request.method == "GET") {
      curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else {
      // Any method other than GET or POST is sent as a POST whose method name is replaced, so it
      // gets the same form or body handling.
      if (request.method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.method.c_str());
      if (!request.form.empty()) {
        t->mime = curl_mime_init(e);
        for (const auto& p : request.form) {
          // Every part's type is checked before it is added; the first invalid one fails the whole
          // request.
          if (!is_media_type(p.content_type)) return failed("invalid media type " + p.content_type);
          curl_mimepart* part = curl_mime_addpart(t->mime);
          curl_mime_name(part, p.name.c_str());
          if (p.filename) curl_mime_filename(part, p.filename->c_str());
          curl_mime_type(part, p.content_type.c_str());
          curl_mime_data(part, p.data.data(), p.data.size());
        }
        curl_easy_setopt(e, CURLOPT_MIMEPOST, t->mime);
      } else {
        // CURLOPT_POSTFIELDS points into `t->body` without copying it, which is why the body is
        // kept in the Transfer; a request with no body sends zero bytes.
        t->body = request.body.value_or("");
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->body.size()));
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, t->body.data());
        if (request.body) {
          if (!is_media_type(request.content_type)) return failed("invalid media type " + request.content_type);
          t->headers = curl_slist_append(t->headers, ("Content-Type: " + request.content_type).c_str());
        } else {
          // A POST would otherwise get libcurl's own form content type; a header with nothing
          // after the colon removes it.
          t->headers = curl_slist_append(t->headers, "Content-Type:");  // no body, no type
        }
      }
    }
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);
    return t;
  }

  // Called after the handler has been added to its Waiters. Once stopping, the transfer is
  // finished at once with an error rather than queued.
  void submit(std::unique_ptr<Transfer> t) {
    {
      std::lock_guard lock(m);
      if (stopping) {
        t->finish(base::fail("the HTTP client was shut down"));
        return;
      }
      incoming.push_back(std::move(t));
    }
    curl_multi_wakeup(multi);
  }

  // The id is only queued here; the thread removes the transfer on its next pass, and an id that
  // is no longer active matches nothing.
  void cancel(std::uint64_t id) {
    {
      std::lock_guard lock(m);
      cancels.push_back(id);
    }
    curl_multi_wakeup(multi);
  }

  // Each pass takes the queued work under the lock and then works without it. New transfers are
  // added before cancels are applied, so a cancel that arrives in the same pass as its transfer
  // still finds it.
  void run() {
    for (;;) {
      std::vector<std::unique_ptr<Transfer>> fresh;
      std::vector<std::uint64_t> dropped;
      {
        std::lock_guard lock(m);
        if (stopping) return;
        fresh.swap(incoming);
        dropped.swap(cancels);
      }
      for (auto& t : fresh) {
        CURL* easy = t->easy;
        curl_multi_add_handle(multi, easy);
        active.emplace(easy, std::move(t));
      }
      for (auto id : dropped) {
        for (auto it = active.begin(); it != active.end(); ++it) {
          if (it->second->id != id) continue;
          curl_multi_remove_handle(multi, it->first);
          it->second->finish(base::fail("the request was cancelled"));
          active.erase(it);
          break;
        }
      }
      int running = 0;
      curl_multi_perform(multi, &running);
      int queued = 0;
      // Only DONE messages for handles still in `active` are handled; `done` runs before `erase`
      // because it moves the reply out while the Transfer is alive, and erasing then frees the
      // easy handle.
      while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
        if (msg->msg != CURLMSG_DONE) continue;
        auto it = active.find(msg->easy_handle);
        if (it == active.end()) continue;
        const CURLcode code = msg->data.result;
        curl_multi_remove_handle(multi, it->first);
        done(*it->second, code);
        active.erase(it);
      }
      // Waits up to kPollMs for socket activity or for a wakeup from `submit`, `cancel` or the
      // destructor.
      curl_multi_poll(multi, nullptr, 0, kPollMs, nullptr);
    }
  }

  // Cases are tried in order: over the limit, success, a failure in the body of the final reply,
  // then a failure to send. An over-limit transfer ends with a libcurl error, so it has to be
  // checked first.
  static void done(Transfer& t, CURLcode code) {
    if (t.over_limit) {
      // The status and headers stay usable (a 503's Retry-After among them); the body
      // is replaced by the reason.
      t.reply.body.clear();
      t.reply.body_error = "the reply from " + t.url + " is larger than the limit of " + limit_text(t.reply_limit);
      t.finish(std::move(t.reply));
      return;
    }
    if (code == CURLE_OK) {
      t.finish(std::move(t.reply));
      return;
    }
    // libcurl's own error buffer says more than the generic text for the code, so it is preferred
    // when filled.
    std::string cause = t.errbuf[0] ? std::string(t.errbuf) : curl_easy_strerror(code);
    char* redirect = nullptr;
    curl_easy_getinfo(t.easy, CURLINFO_REDIRECT_URL, &redirect);
    // The head of the final reply arrived: only its body failed.
    if (t.head_done && t.reply.status >= 200 && !(redirect && *redirect)) {
      t.reply.body_error = "error reading the reply body from " + t.url + ": " + cause;
      t.finish(std::move(t.reply));
      return;
    }
    t.finish(base::fail("error sending the request to " + t.url + ": " + cause));
  }

  static constexpr long kRedirectLimit = 10;
  static constexpr int kPollMs = 1000;

  const Settings settings;
  CURLM* multi = nullptr;
  std::thread thread;
  std::mutex m;
  bool stopping = false;
  std::vector<std::unique_ptr<Transfer>> incoming;
  std::vector<std::uint64_t> cancels;
  std::map<CURL*, std::unique_ptr<Transfer>> active;  // the transfer thread's own
};

base::Result<Client> Client::make(Settings settings) {
  auto engine = std::make_shared<Engine>(std::move(settings));
  MVD_TRY(engine->start());
  return Client(std::move(engine));
}

// A new Engine, and so a new thread and multi handle, built from a copy of this one's settings.
base::Result<Client> Client::separate() const { return make(engine_->settings); }

namespace {

// Holds only a weak_ptr, so a connected cancellation slot does not keep the engine alive; if the
// engine is already gone, cancelling does nothing.
struct CancelTransfer {
  std::weak_ptr<Client::Engine> engine;
  std::uint64_t id;
  void operator()(asio::cancellation_type type) const;
};

}  // namespace

void CancelTransfer::operator()(asio::cancellation_type type) const {
  if (type == asio::cancellation_type::none) return;
  if (auto e = engine.lock()) e->cancel(id);
}

asio::awaitable<base::Result<Reply>> Client::send(Request request) const {
  auto engine = engine_;
  MVD_CO_TRY_LET(prepared, engine->prepare(request));
  auto transfer = std::move(prepared);
  // Runs when the coroutine suspends. The id and Waiters come from the handler's execution
  // context, not from the engine. The slot and the completion are both set before `submit`,
  // because the thread may finish the transfer as soon as it is queued and `Waiters::complete`
  // must then find it.
  auto initiation = [engine, &transfer](auto handler) {
    auto executor = asio::get_associated_executor(handler);
    auto& context = asio::query(executor, asio::execution::context);
    auto waiters = asio::use_service<WaitersService>(context).waiters;
    const std::uint64_t id = waiters->next_id();
    transfer->id = id;
    transfer->waiters = waiters;
    auto slot = asio::get_associated_cancellation_slot(handler);
    if (slot.is_connected()) slot.template emplace<CancelTransfer>(CancelTransfer{engine, id});
    waiters->add(id, std::make_unique<HandlerCompletion<decltype(handler)>>(std::move(handler)));
    engine->submit(std::move(transfer));
  };
  auto outcome = co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(Outcome)>(initiation,
                                                                                              asio::use_awaitable);
  co_return outcome;
}

}  // namespace mvd::listener::http
