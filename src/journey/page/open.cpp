// Opening and closing a page, and the page's event task.

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>

#include <fmt/format.h>

#include "base/log.h"
#include "browser/cdp/protocol/accessibility.h"
#include "browser/cdp/protocol/browser.h"
#include "browser/cdp/protocol/dom.h"
#include "browser/cdp/protocol/emulation.h"
#include "browser/cdp/protocol/fetch.h"
#include "browser/cdp/protocol/inspector.h"
#include "browser/cdp/protocol/network.h"
#include "browser/cdp/protocol/page.h"
#include "browser/cdp/protocol/runtime.h"
#include "browser/cdp/protocol/target.h"
#include "journey/page/page.h"
#include "journey/page/scripts.h"
#include "journey/page/values.h"
#include "journey/run/run_state.h"

namespace mvd::journey {

namespace asio = boost::asio;
namespace cdp = browser::cdp;
using base::Json;

namespace {

// Every request of a target is paused before it is sent.
cdp::fetch::Enable interception() {
  return cdp::fetch::Enable{.patterns = {{.url_pattern = "*", .request_stage = "Request"}}};
}

cdp::page::AddScriptToEvaluateOnNewDocument no_peer_connections() {
  return {.source = std::string(kNoPeerConnectionsScript), .run_immediately = true};
}

// Network events only to learn of WebSockets, which request interception never sees;
// no response bodies are kept for them.
cdp::network::Enable network_events() { return {.max_total_buffer_size = 0, .max_resource_buffer_size = 0}; }

// Every new target related to the page is attached as a session of its own and held
// paused until it is told to run.
cdp::target::SetAutoAttach auto_attach() {
  return {.auto_attach = true, .wait_for_debugger_on_start = true, .flatten = true};
}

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
  if (!target_id.empty()) {
    cdp::target::CloseTarget closing{.target_id = std::move(target_id)};
    (void)co_await cdp::call(connection, std::move(closing));
  }
  if (!context_id.empty()) {
    cdp::target::DisposeBrowserContext disposing{.browser_context_id = std::move(context_id)};
    (void)co_await cdp::call(connection, std::move(disposing));
  }
}

base::Awaitable<void> answer_paused_request(std::optional<std::string> session, Json request_id, browser::CdpConnection connection,
                                            bool allowed) {
  if (allowed) {
    cdp::fetch::ContinueRequest continuing{.request_id = std::move(request_id)};
    (void)co_await cdp::call(connection, std::move(continuing), std::move(session));
  } else {
    cdp::fetch::FailRequest failing{.request_id = std::move(request_id), .error_reason = "BlockedByClient"};
    (void)co_await cdp::call(connection, std::move(failing), std::move(session));
  }
}

base::Awaitable<void> accept_dialog(std::optional<std::string> session, browser::CdpConnection connection) {
  (void)co_await cdp::call(connection, cdp::page::HandleJavaScriptDialog{.accept = true}, std::move(session));
}

base::Awaitable<void> prepare_attached_target(std::string session, std::string target_id, browser::CdpConnection connection) {
  auto intercepted = co_await cdp::call(connection, interception(), session);
  (void)co_await cdp::call(connection, auto_attach(), session);
  if (!intercepted) {
    // A target whose requests cannot be judged must not run: it stays paused and is closed.
    base::log::warn("mvd_journey::page", "closing an attached target that cannot be guarded",
                    {{"target", target_id}, {"error", intercepted.error().message}});
    if (!target_id.empty()) {
      cdp::target::CloseTarget closing{.target_id = std::move(target_id)};
      (void)co_await cdp::call(connection, std::move(closing));
    }
    co_return;
  }
  (void)co_await cdp::call(connection, network_events(), session);
  // A frame of its own gets the script before it runs; a worker has no Page domain and
  // no peer connections to take away.
  (void)co_await cdp::call(connection, no_peer_connections(), session);
  (void)co_await cdp::call(connection, cdp::runtime::RunIfWaitingForDebugger{}, session);
}

struct LoadsClosedOnExit {
  std::shared_ptr<PageState> state;
  ~LoadsClosedOnExit() { state->close_loads(); }
};

void on_paused_request(browser::CdpEvent& event, const std::string& target_id, const browser::CdpConnection& connection,
                       const AllowedHosts& allowed_hosts, RunState& run, const base::Executor& executor) {
  auto paused = cdp::take_event<cdp::fetch::RequestPaused>(event.params);
  const std::string& url = paused.request.url;
  const bool allowed = host_allowed(allowed_hosts, url);
  if (!allowed) {
    const bool main_document = paused.resource_type == "Document" && is_main_frame(paused.frame_id, target_id);
    if (main_document) {
      run.finish(RunEnd{fmt::format("host guard: navigation to {} is outside allowHosts ({})", host_of_url(url), url),
                        std::nullopt, false, RunOutcome::error});
    } else {
      run.note_blocked_host(host_of_url(url));
    }
  }
  std::optional<std::string> session;
  if (!event.session_id.empty()) session = event.session_id;
  base::spawn_detached(executor,
                       answer_paused_request(std::move(session), std::move(paused.request_id), connection, allowed));
}

// The page's proxy refuses a WebSocket outside the allowed hosts; the host is named here,
// from the page's own event, since the proxy also sees the browser's own connections.
void on_web_socket_created(const Json& params, const AllowedHosts& allowed_hosts, RunState& run) {
  const auto created = cdp::read_event<cdp::network::WebSocketCreated>(params);
  if (!host_allowed(allowed_hosts, created.url)) run.note_blocked_host(host_of_url(created.url));
}

// Whether the event, one of those that name their frame by "frameId", is of the main frame.
template <class Event>
bool of_main_frame(const base::Json& params, const std::string& target_id) {
  return is_main_frame(cdp::read_event<Event>(params).frame_id, target_id);
}

// Whether a "Page.frameNavigated" is the main frame's: a navigation of the page's own frame.
bool main_frame_navigated(const base::Json& params, const std::string& target_id) {
  const auto navigated = cdp::read_event<cdp::page::FrameNavigated>(params);
  return navigated.frame && !navigated.frame->parent_id && navigated.frame->id == target_id;
}

// The main frame committed a new document (a navigation of the page's own frame), or the
// page's document was rebuilt, on the page's own session.
bool replaces_document(const browser::CdpEvent& event, const std::string& target_id, const std::string& session_id) {
  if (event.session_id != session_id) return false;
  if (event.method == cdp::dom::DocumentUpdated::method) return true;
  return event.method == cdp::page::FrameNavigated::method && main_frame_navigated(event.params, target_id);
}

// What an event of the page's own session tells of a navigation of its main frame; a
// navigation that stays within the document, or whose document goes to another tab, does
// not replace the page's document.
std::optional<PageState::NavigationStep> navigation_step(const browser::CdpEvent& event, const std::string& target_id,
                                                         const std::string& session_id) {
  using Step = PageState::NavigationStep;
  if (event.session_id != session_id) return std::nullopt;
  const auto& method = event.method;
  if (method == cdp::page::FrameRequestedNavigation::method) {
    const auto requested = cdp::read_event<cdp::page::FrameRequestedNavigation>(event.params);
    if (!is_main_frame(requested.frame_id, target_id) || requested.disposition != "currentTab") return std::nullopt;
    return Step::requested;
  }
  if (method == cdp::page::FrameStartedNavigating::method) {
    const auto started = cdp::read_event<cdp::page::FrameStartedNavigating>(event.params);
    if (!is_main_frame(started.frame_id, target_id)) return std::nullopt;
    const auto& type = started.navigation_type;
    if (type == "sameDocument" || type == "historySameDocument") return std::nullopt;
    return Step::started;
  }
  if (method == cdp::page::FrameClearedScheduledNavigation::method) {
    if (!of_main_frame<cdp::page::FrameClearedScheduledNavigation>(event.params, target_id)) return std::nullopt;
    return Step::cleared;
  }
  const bool over = (method == cdp::page::FrameNavigated::method && main_frame_navigated(event.params, target_id)) ||
                    (method == cdp::page::NavigatedWithinDocument::method &&
                     of_main_frame<cdp::page::NavigatedWithinDocument>(event.params, target_id)) ||
                    (method == cdp::page::FrameStoppedLoading::method &&
                     of_main_frame<cdp::page::FrameStoppedLoading>(event.params, target_id));
  if (over) return Step::over;
  return std::nullopt;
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
    browser::CdpEvent& event = *next;
    const auto& method = event.method;
    auto& params = event.params;
    std::optional<std::string> session;
    if (!event.session_id.empty()) session = event.session_id;
    // Before the document's own bookkeeping, so that a look woken by the new document
    // finds the navigation over.
    if (auto step = navigation_step(event, target_id, session_id)) state->note_navigation(*step);
    if (method == cdp::fetch::RequestPaused::method) {
      on_paused_request(event, target_id, connection, *allowed_hosts, *run, executor);
    } else if (method == cdp::network::WebSocketCreated::method) {
      on_web_socket_created(params, *allowed_hosts, *run);
    } else if (replaces_document(event, target_id, session_id)) {
      state->note_document_replaced();
    } else if (method == cdp::page::LifecycleEvent::method) {
      auto lifecycle = cdp::take_event<cdp::page::LifecycleEvent>(params);
      if (!is_main_frame(lifecycle.frame_id, target_id)) continue;
      // Loads are told apart by their loader: the browser may report the load of the
      // document it had before a navigation after the navigation has begun.
      if (lifecycle.name == "init") {
        state->note_document_started(std::move(lifecycle.loader_id));
        state->set_loading(true);
      } else if (lifecycle.name == "load") {
        state->set_loading(false);
        state->note_document_loaded(std::move(lifecycle.loader_id));
      }
    } else if (method == cdp::page::FrameStartedLoading::method) {
      if (of_main_frame<cdp::page::FrameStartedLoading>(params, target_id)) state->set_loading(true);
    } else if (method == cdp::page::FrameStoppedLoading::method) {
      if (of_main_frame<cdp::page::FrameStoppedLoading>(params, target_id)) state->set_loading(false);
    } else if (method == cdp::target::TargetCrashed::method || method == cdp::inspector::TargetCrashed::method) {
      state->note_crashed(*run);
    } else if (method == cdp::target::AttachedToTarget::method) {
      auto attached = cdp::take_event<cdp::target::AttachedToTarget>(params);
      if (attached.session_id)
        base::spawn_detached(executor, prepare_attached_target(std::move(*attached.session_id),
                                                               std::move(attached.target_info.target_id), connection));
    } else if (method == cdp::page::JavascriptDialogOpening::method) {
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
  // An id that a reply lacks is taken as empty, and the open goes on with it.
  cdp::target::CreateBrowserContext creating_context{
      .dispose_on_detach = true,
      .proxy_server = fmt::format("http://127.0.0.1:{}", proxy->port()),
      .proxy_bypass_list = proxy_bypass_list(allowed_hosts)};
  auto context = co_await cdp::call(connection, std::move(creating_context));
  if (!context) co_return browser_step_error(context.error());
  cleanup.context_id = std::move(context->browser_context_id);

  cdp::target::CreateTarget creating_target{
      .url = "about:blank", .browser_context_id = cleanup.context_id, .width = width, .height = height};
  auto target = co_await cdp::call(connection, std::move(creating_target));
  if (!target) co_return browser_step_error(target.error());
  cleanup.target_id = std::move(target->target_id);

  cdp::target::AttachToTarget attaching{.target_id = cleanup.target_id, .flatten = true};
  auto attached = co_await cdp::call(connection, std::move(attaching));
  if (!attached) co_return browser_step_error(attached.error());
  cleanup.session_id = std::move(attached->session_id);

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

  // The domains the page needs, one after the other, each awaited before the next.
  MVD_CO_TRY(co_await page->call(cdp::page::Enable{}));
  MVD_CO_TRY(co_await page->call(cdp::page::SetLifecycleEventsEnabled{.enabled = true}));
  MVD_CO_TRY(co_await page->call(cdp::dom::Enable{}));
  MVD_CO_TRY(co_await page->call(cdp::accessibility::Enable{}));
  MVD_CO_TRY(co_await page->call(cdp::emulation::SetDeviceMetricsOverride{
      .width = width, .height = height, .device_scale_factor = 1, .mobile = false}));
  MVD_CO_TRY(co_await page->call(interception()));
  MVD_CO_TRY(co_await page->call(network_events()));
  MVD_CO_TRY(co_await page->call(auto_attach()));
  MVD_CO_TRY(co_await page->call(no_peer_connections()));
  // Nothing a page offers for download is written anywhere.
  cdp::browser::SetDownloadBehavior no_downloads{.behavior = "deny", .browser_context_id = cleanup.context_id};
  auto denied = co_await cdp::call(connection, std::move(no_downloads));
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
  cdp::target::CloseTarget closing{.target_id = target_id_};
  (void)co_await cdp::call(*connection_, std::move(closing));
  cdp::target::DisposeBrowserContext disposing{.browser_context_id = browser_context_id_};
  (void)co_await cdp::call(*connection_, std::move(disposing));
  events_.cancel();
}

}  // namespace mvd::journey
