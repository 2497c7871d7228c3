// Opening and closing a page, and the page's event task.

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>

#include <fmt/format.h>

#include "base/log.h"
#include "journey/page/page.h"
#include "journey/page/scripts.h"
#include "journey/page/values.h"
#include "journey/run/run_state.h"

namespace mvd::journey {

namespace asio = boost::asio;
using base::Json;

namespace {

Json interception_params() {
  return Json{{"patterns", Json::array({Json{{"urlPattern", "*"}, {"requestStage", "Request"}}})}};
}

Json no_peer_connections_params() {
  return Json{{"source", kNoPeerConnectionsScript}, {"runImmediately", true}};
}

// Network events only to learn of WebSockets, which request interception never sees;
// no response bodies are kept for them.
Json network_params() { return Json{{"maxTotalBufferSize", 0}, {"maxResourceBufferSize", 0}}; }

Json auto_attach_params() { return Json{{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true}}; }

bool bypass_safe(const std::string& host) {
  // Only host characters: separators or blanks would add rules of their own.
  std::string_view rest = host;
  if (rest.starts_with("*.")) rest.remove_prefix(2);
  if (rest.empty()) return false;
  for (char c : rest) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_' || c == ':';
    if (!ok) return false;
  }
  return true;
}

base::Awaitable<void> dispose_context(browser::CdpConnection connection, std::string target_id, std::string context_id) {
  if (!target_id.empty()) (void)co_await connection.call("Target.closeTarget", object_of("targetId", target_id));
  if (!context_id.empty())
    (void)co_await connection.call("Target.disposeBrowserContext", object_of("browserContextId", context_id));
}

base::Awaitable<void> answer_paused_request(std::optional<std::string> session, Json request_id, browser::CdpConnection connection,
                                            bool allowed) {
  Json params{{"requestId", std::move(request_id)}};
  if (allowed) {
    (void)co_await connection.call("Fetch.continueRequest", std::move(params), std::move(session));
  } else {
    params["errorReason"] = "BlockedByClient";
    (void)co_await connection.call("Fetch.failRequest", std::move(params), std::move(session));
  }
}

base::Awaitable<void> accept_dialog(std::optional<std::string> session, browser::CdpConnection connection) {
  (void)co_await connection.call("Page.handleJavaScriptDialog", object_of("accept", true), std::move(session));
}

base::Awaitable<void> prepare_attached_target(std::string session, std::string target_id, browser::CdpConnection connection) {
  auto intercepted = co_await connection.call("Fetch.enable", interception_params(), session);
  (void)co_await connection.call("Target.setAutoAttach", auto_attach_params(), session);
  if (!intercepted) {
    // A target whose requests cannot be judged must not run: it stays paused and is closed.
    base::log::warn("mvd_journey::page", "closing an attached target that cannot be guarded",
                    {{"target", target_id}, {"error", intercepted.error().message}});
    if (!target_id.empty()) (void)co_await connection.call("Target.closeTarget", object_of("targetId", target_id));
    co_return;
  }
  (void)co_await connection.call("Network.enable", network_params(), session);
  // A frame of its own gets the script before it runs; a worker has no Page domain and
  // no peer connections to take away.
  (void)co_await connection.call("Page.addScriptToEvaluateOnNewDocument", no_peer_connections_params(), session);
  (void)co_await connection.call("Runtime.runIfWaitingForDebugger", Json::object(), session);
}

struct LoadsClosedOnExit {
  std::shared_ptr<PageState> state;
  ~LoadsClosedOnExit() { state->close_loads(); }
};

void on_paused_request(const browser::CdpEvent& event, const std::string& target_id, const browser::CdpConnection& connection,
                       const AllowedHosts& allowed_hosts, RunState& run, const base::Executor& executor) {
  const auto& params = event.params;
  Json request_id = params.is_object() && params.contains("requestId") ? params["requestId"] : Json(nullptr);
  const Json url_value = json_at(params, "/request/url");
  const std::string url = url_value.is_string() ? url_value.get<std::string>() : std::string();
  const bool allowed = host_allowed(allowed_hosts, url);
  if (!allowed) {
    const bool main_document = json_str_field(params, "resourceType") == "Document" &&
                               is_main_frame_event(params, target_id);
    if (main_document) {
      run.finish(RunEnd{fmt::format("host guard: navigation to {} is outside allowHosts ({})", host_of_url(url), url),
                        std::nullopt, false, RunOutcome::error});
    } else {
      run.note_blocked_host(host_of_url(url));
    }
  }
  std::optional<std::string> session;
  if (!event.session_id.empty()) session = event.session_id;
  base::spawn_detached(executor, answer_paused_request(std::move(session), std::move(request_id), connection, allowed));
}

// The page's proxy refuses a WebSocket outside the allowed hosts; the host is named here,
// from the page's own event, since the proxy also sees the browser's own connections.
void on_web_socket_created(const Json& params, const AllowedHosts& allowed_hosts, RunState& run) {
  const std::string url = json_str_field(params, "url");
  if (!host_allowed(allowed_hosts, url)) run.note_blocked_host(host_of_url(url));
}

// The main frame committed a new document ("Page.frameNavigated" of the page's own frame),
// or the page's document was rebuilt ("DOM.documentUpdated" on the page's session).
bool replaces_document(const browser::CdpEvent& event, const std::string& target_id, const std::string& session_id) {
  if (event.session_id != session_id) return false;
  if (event.method == "DOM.documentUpdated") return true;
  if (event.method != "Page.frameNavigated" || !event.params.is_object()) return false;
  auto frame = event.params.find("frame");
  if (frame == event.params.end() || !frame->is_object() || frame->contains("parentId")) return false;
  return json_str_field(*frame, "id") == target_id;
}

base::Awaitable<void> run_page_events(std::string target_id, std::string session_id, browser::CdpConnection connection,
                                      base::Receiver<browser::CdpEvent> events, std::shared_ptr<PageState> state,
                                      std::shared_ptr<const AllowedHosts> allowed_hosts,
                                      std::shared_ptr<RunState> run) {
  LoadsClosedOnExit closed_on_exit{state};
  const auto executor = co_await asio::this_coro::executor;
  for (;;) {
    auto next = co_await events.recv();
    if (!next) co_return;
    const browser::CdpEvent& event = *next;
    const auto& method = event.method;
    const auto& params = event.params;
    std::optional<std::string> session;
    if (!event.session_id.empty()) session = event.session_id;
    if (method == "Fetch.requestPaused") {
      on_paused_request(event, target_id, connection, *allowed_hosts, *run, executor);
    } else if (method == "Network.webSocketCreated") {
      on_web_socket_created(params, *allowed_hosts, *run);
    } else if (replaces_document(event, target_id, session_id)) {
      state->note_document_replaced();
    } else if (method == "Page.lifecycleEvent") {
      if (!is_main_frame_event(params, target_id)) continue;
      // Loads are told apart by their loader: the browser may report the load of the
      // document it had before a navigation after the navigation has begun.
      const auto name = json_str_field(params, "name");
      if (name == "init") {
        state->note_document_started(json_str_field(params, "loaderId"));
        state->set_loading(true);
      } else if (name == "load") {
        state->set_loading(false);
        state->note_document_loaded(json_str_field(params, "loaderId"));
      }
    } else if (method == "Page.frameStartedLoading") {
      if (is_main_frame_event(params, target_id)) state->set_loading(true);
    } else if (method == "Page.frameStoppedLoading") {
      if (is_main_frame_event(params, target_id)) state->set_loading(false);
    } else if (method == "Target.targetCrashed" || method == "Inspector.targetCrashed") {
      state->crashed.exchange(true);
      run->finish(RunEnd{"the page crashed", std::nullopt, false, RunOutcome::error});
    } else if (method == "Target.attachedToTarget") {
      const auto child = json_str_field(params, "sessionId");
      if (params.is_object() && params.contains("sessionId") && params["sessionId"].is_string())
        base::spawn_detached(executor,
                             prepare_attached_target(child, json_str_field(json_at(params, "/targetInfo"), "targetId"),
                                                     connection));
    } else if (method == "Page.javascriptDialogOpening") {
      base::spawn_detached(executor, accept_dialog(std::move(session), connection));
    }
  }
}

}  // namespace

std::string proxy_bypass_list(const AllowedHosts& allowed) {
  std::string list = "<-loopback>";
  for (const auto& host : allowed) {
    if (!bypass_safe(host)) continue;
    list += ';';
    // An IPv6 address is written in brackets, so that its colons are not read as a port.
    if (host.find(':') != std::string::npos) {
      list += "[" + host + "]";
      continue;
    }
    list += host;
    // The guard takes a name written with a final dot as the same host, so the proxy must
    // let that form through as well.
    const bool ip_address = host.find_first_not_of("0123456789.") == std::string::npos;
    if (!ip_address) list += ";" + host + ".";
  }
  return list;
}

ElementHandle page_handle(const PageElement& element) {
  return ElementHandle{SurfaceKind::page, Json(element.object_id), element.visible};
}

PageElement page_element(const ElementHandle& handle) {
  return PageElement{handle.element.is_string() ? handle.element.get<std::string>() : std::string(), handle.visible};
}

base::Awaitable<StepOutcome<std::unique_ptr<Page>>> Page::open(browser::CdpConnection connection, std::uint32_t width,
                                                               std::uint32_t height, AllowedHosts allowed_hosts,
                                                               std::shared_ptr<RunState> run) {
  const auto executor = co_await asio::this_coro::executor;
  // Until the page is handed over, whatever was created is disposed of, also when the
  // caller abandons the open at one of its waits.
  struct Cleanup {
    browser::CdpConnection connection;
    base::Executor executor;
    std::string context_id, target_id, session_id;
    bool handed_over = false;
    ~Cleanup() {
      if (handed_over) return;
      if (!session_id.empty()) connection.unsubscribe(session_id);
      if (!context_id.empty() || !target_id.empty())
        base::spawn_detached(executor, dispose_context(connection, target_id, context_id));
    }
  } cleanup{connection, executor, {}, {}, {}};

  auto proxy = RefusingProxy::start(executor);
  if (!proxy) co_return browser_step_error(proxy.error());
  Json context_params{{"disposeOnDetach", true}};
  context_params["proxyServer"] = fmt::format("http://127.0.0.1:{}", proxy->port());
  context_params["proxyBypassList"] = proxy_bypass_list(allowed_hosts);
  auto context = co_await connection.call("Target.createBrowserContext", std::move(context_params));
  if (!context) co_return browser_step_error(context.error());
  cleanup.context_id = json_str_field(*context, "browserContextId");

  Json target_params{{"url", "about:blank"}, {"browserContextId", cleanup.context_id}, {"width", width},
                     {"height", height}};
  auto target = co_await connection.call("Target.createTarget", std::move(target_params));
  if (!target) co_return browser_step_error(target.error());
  cleanup.target_id = json_str_field(*target, "targetId");

  auto attached =
      co_await connection.call("Target.attachToTarget", object_of("targetId", cleanup.target_id, "flatten", true));
  if (!attached) co_return browser_step_error(attached.error());
  cleanup.session_id = json_str_field(*attached, "sessionId");

  std::unique_ptr<Page> page(new Page());
  page->closed_ = true;  // until it is handed over, the clean-up above disposes of it
  page->session_id_ = cleanup.session_id;
  page->browser_context_id_ = cleanup.context_id;
  page->target_id_ = cleanup.target_id;
  page->connection_ = connection;
  page->executor_ = executor;
  page->state_ = std::make_shared<PageState>(executor);
  page->allowed_hosts_ = std::make_shared<const AllowedHosts>(std::move(allowed_hosts));
  page->run_ = run;
  page->proxy_ = std::move(*proxy);
  auto [sender, receiver] = base::make_channel<browser::CdpEvent>(executor);
  connection.subscribe(page->session_id_, std::move(sender));
  page->events_ = base::spawn_task(executor, run_page_events(page->target_id_, page->session_id_, connection,
                                                             std::move(receiver), page->state_,
                                                             page->allowed_hosts_, run));

  const std::pair<const char*, Json> setup[] = {
      {"Page.enable", Json::object()},
      {"Page.setLifecycleEventsEnabled", Json{{"enabled", true}}},
      {"DOM.enable", Json::object()},
      {"Accessibility.enable", Json::object()},
      {"Emulation.setDeviceMetricsOverride",
       Json{{"width", width}, {"height", height}, {"deviceScaleFactor", 1}, {"mobile", false}}},
      {"Fetch.enable", interception_params()},
      {"Network.enable", network_params()},
      {"Target.setAutoAttach", auto_attach_params()},
      {"Page.addScriptToEvaluateOnNewDocument", no_peer_connections_params()},
  };
  for (const auto& [method, params] : setup) {
    MVD_CO_TRY(co_await page->call(method, params));
  }
  // Nothing a page offers for download is written anywhere.
  auto denied = co_await connection.call("Browser.setDownloadBehavior",
                                         object_of("behavior", "deny", "browserContextId", cleanup.context_id));
  if (!denied) co_return browser_step_error(denied.error());
  cleanup.handed_over = true;
  page->closed_ = false;
  co_return std::move(page);
}

Page::~Page() {
  // A page dropped without close still gives its browser context back.
  if (closed_ || !connection_) return;
  connection_->unsubscribe(session_id_);
  base::spawn_detached(executor_, dispose_context(*connection_, target_id_, browser_context_id_));
}

bool Page::is_alive() const {
  return !state_->crashed.load() && connection_ && !connection_->is_closed();
}

base::Awaitable<void> Page::close() {
  if (closed_) co_return;
  closed_ = true;
  connection_->unsubscribe(session_id_);
  (void)co_await connection_->call("Target.closeTarget", object_of("targetId", target_id_));
  (void)co_await connection_->call("Target.disposeBrowserContext", object_of("browserContextId", browser_context_id_));
  events_.cancel();
}

}  // namespace mvd::journey
