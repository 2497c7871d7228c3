#pragma once
// The browser page of one run: its own browser context and target on the shared DevTools
// connection, every request of the page (and of the targets attached below it) paused
// and judged by the host guard, and an event task that keeps the loading flag, counts
// loads, accepts dialogs and ends the run when the page crashes.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/async/doorbell.h"
#include "base/async/task.h"
#include "base/json.h"
#include "browser/cdp/connection.h"
#include "browser/cdp/protocol/accessibility.h"
#include "browser/cdp/protocol/call.h"
#include "journey/model/host_guard.h"
#include "journey/page/values.h"
#include "journey/verbs/verbs.h"

namespace mvd::journey {

class RunState;

inline constexpr std::chrono::milliseconds kFindInterval{100};
inline constexpr std::chrono::milliseconds kUrlWaitInterval{100};
inline constexpr std::chrono::milliseconds kSettleSlice{50};
inline constexpr std::uint32_t kMaxAxCandidates = 50;
inline constexpr int kDragSteps = 10;

// Shared by the page, its event task and the verbs.
class PageState {
 public:
  explicit PageState(base::Executor executor)
      : load_bell_(executor), document_bell_(executor), navigation_bell_(std::move(executor)) {}

  std::atomic<bool> crashed{false};
  // The page's target crashed: the run ends with it, told by the crash event or by a
  // command the crash cut off, whichever comes first.
  void note_crashed(RunState& run);

  bool loading() const { return loading_.load(); }
  void set_loading(bool loading) {
    loading_.store(loading);
    load_bell_.ring();
  }

  // The main frame started a document (lifecycle "init") or finished loading one
  // (lifecycle "load"), each named by its loader.
  void note_document_started(std::string loader_id);
  void note_document_loaded(std::string loader_id);
  // True once the document of `loader_id` has loaded, or a document started after it
  // has (the first was replaced before its load, as by a script's redirect). A load
  // event of an earlier document that arrives late does not count.
  bool loaded_since(const std::string& loader_id) const;

  // The event task has ended: no load will be seen any more.
  void close_loads() {
    loads_closed_.store(true);
    load_bell_.ring();
  }
  bool loads_closed() const { return loads_closed_.load(); }
  // Wakes after a load, a change of the loading flag or the end of the event task (or
  // spuriously); one waiter at a time.
  base::Awaitable<void> wait_load() { return load_bell_.wait(); }

  // The main frame's document, as a number that changes whenever the document is
  // replaced (a navigation commits, or the document is rebuilt). A command sent to a
  // document that has gone may never be answered, so a find gives it up then.
  std::uint64_t document() const { return document_.load(); }
  void note_document_replaced() {
    document_.fetch_add(1);
    document_bell_.ring();
  }
  // Completes once the document is no longer `document`; one waiter at a time.
  base::Awaitable<void> document_replaced(std::uint64_t document);

  // What the main frame's events tell of a navigation that replaces its document: asked
  // for by the page, begun by the browser, an asked-for one given up or turned into a
  // begun one, and the end of either (a new document, a move within the document, or a
  // stop without a document: a 204, a download, a cancel).
  enum class NavigationStep { requested, started, cleared, over };
  void note_navigation(NavigationStep step);
  // While a navigation is asked for or under way, the browser holds the page's commands
  // and hands them to the next document.
  bool navigating() const;
  // Completes at once when no navigation is asked for or under way, else once it ends;
  // one waiter at a time.
  base::Awaitable<void> navigation_over();

 private:
  static constexpr std::size_t kKeptDocuments = 32;
  std::atomic<bool> loading_{false};
  std::atomic<bool> loads_closed_{false};
  mutable std::mutex documents_lock_;
  std::vector<std::string> started_;  // in order, the latest kKeptDocuments
  std::vector<std::string> loaded_;
  base::Doorbell load_bell_;
  std::atomic<std::uint64_t> document_{0};
  base::Doorbell document_bell_;
  mutable std::mutex navigation_lock_;
  bool navigation_requested_ = false;
  bool navigation_started_ = false;
  base::Doorbell navigation_bell_;
};

// A found page element: its remote object id and whether it was visible when found.
struct PageElement {
  std::string object_id;
  bool visible = false;
};

// The proxy of a page: listens on a loopback port and refuses every connection. Stops
// listening when dropped.
class RefusingProxy {
 public:
  static base::Result<RefusingProxy> start(const base::Executor& executor);
  std::uint16_t port() const { return port_; }

 private:
  std::uint16_t port_ = 0;
  base::TaskHandle task_;
};

class Page final : public SurfaceOperations {
 public:
  // Opens a page of its own at the viewport's size; it stays on "about:blank". No time
  // limit of its own: the caller bounds it, and a page abandoned midway is disposed of.
  static base::Awaitable<StepOutcome<std::unique_ptr<Page>>> open(browser::CdpConnection connection, std::uint32_t width,
                                                                  std::uint32_t height, AllowedHosts allowed_hosts,
                                                                  std::shared_ptr<RunState> run);
  ~Page() override;

  // Operations of the surface
  SurfaceKind kind() const override { return SurfaceKind::page; }
  Op<void> navigate(std::string url) override;
  Op<std::string> screenshot(ImageFormat format) override;
  Op<base::Json> snapshot() override;
  base::Awaitable<base::Json> location() override;
  Op<std::optional<ElementHandle>> wait_for(const Selector& selector, WaitState state,
                                            base::MonoTime deadline) override;
  Op<base::Json> describe(const ElementHandle& element, const Selector& selector) override;
  base::Awaitable<void> close() override;
  bool is_alive() const override;
  // A look whose document goes away while its commands are pending is given up and made
  // again on the new document.
  Op<std::optional<ElementHandle>> find(const Selector& selector) override;
  Op<FindPass> find_within(const Selector& selector, base::MonoTime due) override;
  Op<std::string> wait_for_url(std::string pattern, base::MonoTime deadline) override;
  Op<std::string> wait_for_window(std::string title, base::MonoTime deadline) override;
  Op<void> click(const ElementHandle& element, std::uint32_t count) override;
  Op<void> click_at(double x, double y) override;
  Op<void> drag(const ElementHandle& from, const ElementHandle& to) override;
  Op<void> fill(const ElementHandle& element, std::string text) override;
  Op<void> clear(const ElementHandle& element) override;
  Op<void> press(std::string combination) override;
  Op<void> type_text(std::string text) override;
  Op<std::string> read_text(const std::optional<ElementHandle>& element) override;
  Op<void> settle() override;

  // Page primitives
  // A DevTools command on the page's session, and its reply.
  template <browser::cdp::Message C>
  Op<browser::cdp::ReplyFor<C>> call(C command) {
    return call_as<browser::cdp::ReplyFor<C>>(C::method, browser::cdp::params_of(command));
  }
  // A command on its way, and the wait for its reply (errors as `call` makes them).
  template <browser::cdp::Message C>
  browser::cdp::Pending<browser::cdp::ReplyFor<C>> send(const C& command, browser::ReplyFilter filter = nullptr) {
    return browser::cdp::send(*connection_, command, session_id_, std::move(filter));
  }
  template <class R>
  Op<R> reply(browser::cdp::Pending<R>& pending);
  Op<base::Json> evaluate(std::string expression);
  Op<base::Json> call_function(std::string object_id, std::string_view declaration, std::vector<base::Json> arguments);
  Op<std::string> url();
  Op<std::optional<PageElement>> find_element(const Selector& selector);
  Op<std::pair<double, double>> element_center(const PageElement& element);
  Op<void> mouse_event(std::string_view kind, double x, double y, std::uint32_t click_count);
  Op<void> click_point(double x, double y, std::uint32_t count);

  const std::string& session_id() const { return session_id_; }
  const std::string& target_id() const { return target_id_; }
  const std::string& browser_context_id() const { return browser_context_id_; }
  // The port of the page's proxy; 0 before it stands.
  std::uint16_t proxy_port() const { return proxy_ ? proxy_->port() : 0; }
  PageState& state() { return *state_; }
  RunState& run() { return *run_; }

 private:
  Page() = default;
  Op<std::optional<PageElement>> dom_search(std::string_view kind, const std::string& value, const Selector& selector);
  Op<std::optional<PageElement>> ax_search(const RoleSelector& selector);
  Op<browser::cdp::accessibility::Tree> query_role(const std::string& role);
  Op<bool> is_visible(const std::string& object_id);
  // One look for the selector, made again on the new document when the document is
  // replaced while it is pending, and cut when `due` comes first.
  Op<FindPass> look(const Selector& selector, std::optional<base::MonoTime> due);
  // Sends the method when awaited: nothing goes out before.
  template <class R>
  Op<R> call_as(std::string_view method, base::Json params);
  // The step error of a command on the page's session that failed.
  StepError command_error(const base::Error& error);

  std::string session_id_;
  std::string browser_context_id_;
  std::string target_id_;
  std::optional<browser::CdpConnection> connection_;
  base::Executor executor_;
  std::shared_ptr<PageState> state_;
  std::shared_ptr<const AllowedHosts> allowed_hosts_;
  std::shared_ptr<RunState> run_;
  base::TaskHandle events_;
  std::optional<RefusingProxy> proxy_;
  bool closed_ = false;
};

template <class R>
SurfaceOperations::Op<R> Page::reply(browser::cdp::Pending<R>& pending) {
  auto answer = co_await pending.reply();
  if (!answer) co_return command_error(answer.error());
  co_return std::move(*answer);
}

template <class R>
SurfaceOperations::Op<R> Page::call_as(std::string_view method, base::Json params) {
  browser::cdp::Pending<R> pending(connection_->send(std::string(method), std::move(params), session_id_));
  co_return co_await reply(pending);
}

// The element handle of a page element, and back.
ElementHandle page_handle(const PageElement& element);
PageElement page_element(const ElementHandle& handle);

// The bypass list of a page's proxy: loopback is not bypassed, the allowed hosts are.
// Connections to any other host go to a proxy that refuses them, which also stops the
// WebSockets that request interception never sees.
std::string proxy_bypass_list(const AllowedHosts& allowed);

// The host a proxy request line asks for, as the log names it.
std::optional<std::string> proxy_request_host(std::string_view request_line);

}  // namespace mvd::journey
