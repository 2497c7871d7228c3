// The page over a scripted browser: the commands of opening, closing and input, and what
// the event task does with each event.

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "base/async/channel.h"
#include "base/async/deadline.h"
#include "base/async/runtime.h"
#include "base/async/task.h"
#include "base/time.h"
#include "journey/page/page.h"
#include "journey/page/scripts.h"
#include "journey/run/run_state.h"
#include "journey/step_error_text.h"
#include "support/manual_time.h"
#include "support/scripted_browser.h"

namespace mvd::journey {
namespace {

using base::Json;

using test::run_on;
using test::ScriptedBrowser;

std::string error_text(const StepError& error) { return error.message(); }

// The commands that opening a page sends; an attached target's preparation sends five more.
constexpr std::size_t kOpened = 13;

struct OpenPage {
  ScriptedBrowser browser;
  std::shared_ptr<RunState> run;
  std::unique_ptr<Page> page;

  // The run lasts 30 s on `time`.
  explicit OpenPage(AllowedHosts hosts = {"a.test"}, base::TimeSource& time = base::real_time())
      : run(RunState::make(std::chrono::seconds(30), time)) {
    auto opened = run_on(browser.runtime, Page::open(*browser.connection, 800, 600, std::move(hosts), run));
    EXPECT_TRUE(opened) << (opened ? "" : error_text(opened.error()));
    if (opened) page = std::move(opened.value());
  }
  ~OpenPage() {
    if (page) run_on(browser.runtime, [](Page& p) -> base::Awaitable<int> {
        co_await p.close();
        co_return 0;
      }(*page));
  }
};

TEST(PageOpen, SendsTheSetUpAndTheCloseInOrder) {
  OpenPage open;
  auto lines = open.browser.lines();
  ASSERT_EQ(lines.size(), kOpened);
  EXPECT_TRUE(lines[0].starts_with(R"(Target.createBrowserContext - {"disposeOnDetach":true,"proxyBypassList":"<-loopback>;a.test;a.test.","proxyServer":"http://127.0.0.1:)"))
      << lines[0];
  EXPECT_EQ(lines[1], R"(Target.createTarget - {"browserContextId":"C","height":600,"url":"about:blank","width":800})");
  EXPECT_EQ(lines[2], R"(Target.attachToTarget - {"flatten":true,"targetId":"T"})");
  EXPECT_EQ(lines[3], "Page.enable S {}");
  EXPECT_EQ(lines[4], R"(Page.setLifecycleEventsEnabled S {"enabled":true})");
  EXPECT_EQ(lines[5], "DOM.enable S {}");
  EXPECT_EQ(lines[6], "Accessibility.enable S {}");
  EXPECT_EQ(lines[7], R"(Emulation.setDeviceMetricsOverride S {"deviceScaleFactor":1,"height":600,"mobile":false,"width":800})");
  EXPECT_EQ(lines[8], R"(Fetch.enable S {"patterns":[{"requestStage":"Request","urlPattern":"*"}]})");
  EXPECT_EQ(lines[9], R"(Network.enable S {"maxResourceBufferSize":0,"maxTotalBufferSize":0})");
  EXPECT_EQ(lines[10], R"(Target.setAutoAttach S {"autoAttach":true,"flatten":true,"waitForDebuggerOnStart":true})");
  EXPECT_TRUE(lines[11].starts_with("Page.addScriptToEvaluateOnNewDocument S {\"runImmediately\":true,\"source\":")) << lines[11];
  EXPECT_EQ(lines[12], R"(Browser.setDownloadBehavior - {"behavior":"deny","browserContextId":"C"})");

  run_on(open.browser.runtime, [](Page& p) -> base::Awaitable<int> {
    co_await p.close();
    co_return 0;
  }(*open.page));
  lines = open.browser.lines(kOpened);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], R"(Target.closeTarget - {"targetId":"T"})");
  EXPECT_EQ(lines[1], R"(Target.disposeBrowserContext - {"browserContextId":"C"})");
}

TEST(PageOpen, FailuresAndWhatIsGivenBack) {
  {
    ScriptedBrowser browser;
    browser.connection->mark_closed();
    auto opened = run_on(browser.runtime, Page::open(*browser.connection, 800, 600, {}, RunState::make(std::chrono::seconds(5))));
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), StepError::error("browser: browser connection closed"));
    EXPECT_TRUE(browser.sent().empty());
  }
  {
    // A failed open gives its browser context back.
    ScriptedBrowser browser;
    browser.fails["Target.createTarget"] = "boom";
    auto opened = run_on(browser.runtime, Page::open(*browser.connection, 800, 600, {}, RunState::make(std::chrono::seconds(5))));
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), StepError::error("browser: Target.createTarget: boom"));
    ASSERT_TRUE(browser.wait_sent(3));
    EXPECT_EQ(browser.lines(2), std::vector<std::string>{R"(Target.disposeBrowserContext - {"browserContextId":"C"})"});
  }
  {
    ScriptedBrowser browser;
    browser.fails["Fetch.enable"] = "no";
    auto opened = run_on(browser.runtime, Page::open(*browser.connection, 800, 600, {}, RunState::make(std::chrono::seconds(5))));
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), StepError::error("browser: Fetch.enable: no"));
    ASSERT_TRUE(browser.wait_sent(11));
    auto lines = browser.lines(9);
    EXPECT_EQ(lines, (std::vector<std::string>{R"(Target.closeTarget - {"targetId":"T"})",
                                               R"(Target.disposeBrowserContext - {"browserContextId":"C"})"}));
  }
}

TEST(PageOpen, AnAbandonedOpenIsDisposedOf) {
  ScriptedBrowser browser;
  browser.hold = "Target.attachToTarget";
  auto abandoned = run_on(browser.runtime, base::with_timeout(Page::open(*browser.connection, 800, 600, {},
                                                                         RunState::make(std::chrono::seconds(5))),
                                                              std::chrono::milliseconds(200)));
  EXPECT_FALSE(abandoned);
  ASSERT_TRUE(browser.wait_sent(5));
  EXPECT_EQ(browser.lines(3), (std::vector<std::string>{R"(Target.closeTarget - {"targetId":"T"})",
                                                        R"(Target.disposeBrowserContext - {"browserContextId":"C"})"}));
}

TEST(PageOpen, CloseOnAClosedConnectionReturns) {
  OpenPage open;
  open.browser.connection->mark_closed();
  run_on(open.browser.runtime, [](Page& p) -> base::Awaitable<int> {
    co_await p.close();
    co_return 0;
  }(*open.page));
  EXPECT_EQ(open.browser.sent().size(), kOpened);
}

TEST(PageEvents, HostGuardOnPausedRequests) {
  OpenPage open;
  auto& browser = open.browser;
  browser.event("Fetch.requestPaused", "S", {{"requestId", "1"}, {"request", {{"url", "http://a.test/x"}}}});
  browser.event("Fetch.requestPaused", "S", {{"request", {{"url", "https://other.test/img.png"}}}, {"resourceType", "Image"}});
  browser.event("Fetch.requestPaused", "S", {{"requestId", "3"}, {"request", {{"url", "https://other.test:8443/b"}}}});
  browser.event("Fetch.requestPaused", "S", {{"requestId", "4"}, {"request", {{"url", "::not a url"}}}});
  browser.event("Fetch.requestPaused", "S", {{"requestId", "5"}, {"request", {{"url", 7}}}});
  ASSERT_TRUE(browser.wait_sent(kOpened + 5));
  auto lines = browser.lines(kOpened);
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{
                       R"(Fetch.continueRequest S {"requestId":"1"})",
                       R"(Fetch.failRequest S {"errorReason":"BlockedByClient","requestId":"3"})",
                       R"(Fetch.failRequest S {"errorReason":"BlockedByClient","requestId":"4"})",
                       R"(Fetch.failRequest S {"errorReason":"BlockedByClient","requestId":"5"})",
                       R"(Fetch.failRequest S {"errorReason":"BlockedByClient","requestId":null})",
                   }));
  EXPECT_EQ(open.run->blocked_hosts(), (std::vector<std::string>{"other.test", "::not a url", ""}));
  EXPECT_FALSE(open.run->end_reason());

  // A sub-frame's document is noted; the main frame's ends the run.
  browser.event("Fetch.requestPaused", "S",
                {{"requestId", "6"}, {"request", {{"url", "http://b.test/"}}}, {"resourceType", "Document"}, {"frameId", "F2"}});
  browser.event("Fetch.requestPaused", "S",
                {{"requestId", "7"}, {"request", {{"url", "http://b.test/p?q"}}}, {"resourceType", "Document"}, {"frameId", "T"}});
  ASSERT_TRUE(browser.wait_sent(kOpened + 7));
  auto end = open.run->end_reason();
  ASSERT_TRUE(end);
  EXPECT_EQ(end->message, "host guard: navigation to b.test is outside allowHosts (http://b.test/p?q)");
  EXPECT_EQ(end->outcome, RunOutcome::error);
  EXPECT_EQ(open.run->blocked_hosts().size(), 4u);
}

// Only what the journey's own pages and workers asked for is named: their refused
// WebSockets, not the connections the browser makes through the page's proxy for itself.
TEST(PageEvents, RefusedWebSocketsAreNamedAndTheBrowsersOwnConnectionsAreNot) {
  OpenPage open;
  auto& browser = open.browser;
  // A worker of the page, prepared on a session of its own.
  browser.event("Target.attachedToTarget", "S", {{"sessionId", "S2"}, {"targetInfo", {{"targetId", "T2"}}}});
  ASSERT_TRUE(browser.wait_sent(kOpened + 5));
  browser.event("Network.webSocketCreated", "S", {{"requestId", "1"}, {"url", "ws://a.test/ok"}});
  browser.event("Network.webSocketCreated", "S", {{"requestId", "2"}, {"url", "wss://other.test:9443/x"}});
  browser.event("Network.webSocketCreated", "S2", {{"requestId", "3"}, {"url", "ws://worker.test/"}});
  // Handled in order: once the dialog is answered, the sockets have been judged.
  browser.event("Page.javascriptDialogOpening", "S", Json::object());
  ASSERT_TRUE(browser.wait_sent(kOpened + 6));
  EXPECT_EQ(open.run->blocked_hosts(), (std::vector<std::string>{"other.test", "worker.test"}));

  // The browser's own request, as it reaches the page's proxy: refused, and not named.
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket socket(io);
  socket.connect({boost::asio::ip::make_address_v4("127.0.0.1"), open.page->proxy_port()});
  const std::string request = "CONNECT www.search.test:443 HTTP/1.1\r\nHost: www.search.test:443\r\n\r\n";
  boost::asio::write(socket, boost::asio::buffer(request));
  char byte;
  boost::system::error_code error;
  // The proxy closes without an answer once it has read the request.
  EXPECT_EQ(boost::asio::read(socket, boost::asio::buffer(&byte, 1), error), 0u);
  EXPECT_TRUE(error == boost::asio::error::eof || error == boost::asio::error::connection_reset) << error.message();
  EXPECT_EQ(open.run->blocked_hosts(), (std::vector<std::string>{"other.test", "worker.test"}));
  EXPECT_FALSE(open.run->end_reason());
}

TEST(PageEvents, LoadingFlagAndLoadedDocuments) {
  OpenPage open;
  auto& browser = open.browser;
  auto& state = open.page->state();
  // Events are handled in order; a dialog after each group shows when the group is done.
  std::size_t expected = kOpened;
  auto settle = [&] {
    browser.event("Page.javascriptDialogOpening", "S", Json::object());
    ASSERT_TRUE(browser.wait_sent(++expected));
  };
  auto lifecycle = [&](const char* frame, const char* name, const char* loader) {
    browser.event("Page.lifecycleEvent", "S", {{"frameId", frame}, {"name", name}, {"loaderId", loader}});
  };
  lifecycle("F2", "init", "L0");
  browser.event("Page.frameStartedLoading", "S", {{"frameId", "F2"}});
  settle();
  EXPECT_FALSE(state.loading());
  lifecycle("T", "init", "L1");
  settle();
  EXPECT_TRUE(state.loading());
  lifecycle("T", "DOMContentLoaded", "L1");
  settle();
  EXPECT_TRUE(state.loading());
  EXPECT_FALSE(state.loaded_since("L1"));
  lifecycle("T", "load", "L1");
  settle();
  EXPECT_FALSE(state.loading());
  EXPECT_TRUE(state.loaded_since("L1"));
  browser.event("Page.frameStartedLoading", "S", {{"frameId", "T"}});
  settle();
  EXPECT_TRUE(state.loading());
  browser.event("Page.frameStoppedLoading", "S", {{"frameId", "T"}});
  settle();
  EXPECT_FALSE(state.loading());
  EXPECT_EQ(browser.lines(expected - 1).back(), R"(Page.handleJavaScriptDialog S {"accept":true})");

  // A navigation's wait is for its own document: a late load of the one before does not
  // count, a sub-frame's does not either, and the load of a document that replaced it does.
  lifecycle("T", "init", "L2");
  lifecycle("T", "load", "L1");
  lifecycle("F2", "load", "L2");
  settle();
  EXPECT_FALSE(state.loaded_since("L2"));
  lifecycle("T", "init", "L3");
  lifecycle("T", "load", "L3");
  settle();
  EXPECT_TRUE(state.loaded_since("L2"));
  EXPECT_FALSE(state.loaded_since("L9"));
}

TEST(PageEvents, AttachedTargetsAndCrashes) {
  const std::string no_peer_connections =
      Json{{"runImmediately", true}, {"source", kNoPeerConnectionsScript}}.dump();
  OpenPage open;
  auto& browser = open.browser;
  browser.event("Target.attachedToTarget", "S", {{"sessionId", "S2"}, {"targetInfo", {{"targetId", "T2"}}}});
  ASSERT_TRUE(browser.wait_sent(kOpened + 5));
  EXPECT_EQ(browser.lines(kOpened), (std::vector<std::string>{
                                   R"(Fetch.enable S2 {"patterns":[{"requestStage":"Request","urlPattern":"*"}]})",
                                   R"(Target.setAutoAttach S2 {"autoAttach":true,"flatten":true,"waitForDebuggerOnStart":true})",
                                   R"(Network.enable S2 {"maxResourceBufferSize":0,"maxTotalBufferSize":0})",
                                   "Page.addScriptToEvaluateOnNewDocument S2 " + no_peer_connections,
                                   "Runtime.runIfWaitingForDebugger S2 {}",
                               }));
  // Requests of an attached target are judged and answered on its own session.
  browser.event("Fetch.requestPaused", "S2", {{"requestId", "9"}, {"request", {{"url", "http://a.test/"}}}});
  ASSERT_TRUE(browser.wait_sent(kOpened + 6));
  EXPECT_EQ(browser.lines(kOpened + 5).back(), R"(Fetch.continueRequest S2 {"requestId":"9"})");

  // Without a session id nothing happens; a target that cannot be guarded is closed, not run.
  browser.event("Target.attachedToTarget", "S", {{"targetInfo", {{"targetId", "T3"}}}});
  browser.fails["Fetch.enable@S4"] = "not here";
  browser.event("Target.attachedToTarget", "S", {{"sessionId", "S4"}, {"targetInfo", {{"targetId", "T4"}}}});
  ASSERT_TRUE(browser.wait_sent(kOpened + 9));
  EXPECT_EQ(browser.lines(kOpened + 6), (std::vector<std::string>{
                                   R"(Fetch.enable S4 {"patterns":[{"requestStage":"Request","urlPattern":"*"}]})",
                                   R"(Target.setAutoAttach S4 {"autoAttach":true,"flatten":true,"waitForDebuggerOnStart":true})",
                                   R"(Target.closeTarget - {"targetId":"T4"})",
                               }));

  browser.event("Page.javascriptDialogOpening", "S", Json::object());
  ASSERT_TRUE(browser.wait_sent(kOpened + 10));
  EXPECT_EQ(browser.lines(kOpened + 9), (std::vector<std::string>{R"(Page.handleJavaScriptDialog S {"accept":true})"}));

  browser.event("Inspector.targetCrashed", "S", Json::object());
  browser.event("Target.targetCrashed", "S", Json::object());
  // The crashed page's session takes no more commands; an attached target's request is
  // still answered, once the events before it have been handled.
  browser.event("Page.javascriptDialogOpening", "S", Json::object());
  browser.event("Fetch.requestPaused", "S2", {{"requestId", "10"}, {"request", {{"url", "http://a.test/"}}}});
  ASSERT_TRUE(browser.wait_sent(kOpened + 11));
  EXPECT_EQ(browser.lines(kOpened + 10), (std::vector<std::string>{R"(Fetch.continueRequest S2 {"requestId":"10"})"}));
  EXPECT_TRUE(open.page->state().crashed.load());
  EXPECT_EQ(open.run->end_reason()->message, "the page crashed");
}

TEST(PageInput, MouseAndKeyEventSequences) {
  OpenPage open;
  auto& browser = open.browser;
  ASSERT_TRUE(run_on(browser.runtime, open.page->click_point(10, 20, 2)));
  EXPECT_EQ(browser.lines(kOpened), (std::vector<std::string>{
                                   R"(Input.dispatchMouseEvent S {"button":"none","type":"mouseMoved","x":10.0,"y":20.0})",
                                   R"(Input.dispatchMouseEvent S {"button":"left","clickCount":1,"type":"mousePressed","x":10.0,"y":20.0})",
                                   R"(Input.dispatchMouseEvent S {"button":"left","clickCount":1,"type":"mouseReleased","x":10.0,"y":20.0})",
                                   R"(Input.dispatchMouseEvent S {"button":"left","clickCount":2,"type":"mousePressed","x":10.0,"y":20.0})",
                                   R"(Input.dispatchMouseEvent S {"button":"left","clickCount":2,"type":"mouseReleased","x":10.0,"y":20.0})",
                               }));
  const auto before = browser.sent().size();
  ASSERT_TRUE(run_on(browser.runtime, open.page->click_point(1, 1, 0)));
  EXPECT_EQ(browser.sent().size(), before + 3);

  // Drag: two element centres, then 13 mouse events ending exactly on the target.
  browser.result = [](const Json& command) -> Json {
    if (command["method"] == "DOM.getContentQuads") {
      const bool from = command["params"]["objectId"] == "from";
      return from ? Json::parse(R"({"quads":[[0,0,10,0,10,10,0,10]]})") : Json::parse(R"({"quads":[[100,50,110,50,110,60,100,60]]})");
    }
    return Json::object();
  };
  const auto start = browser.sent().size();
  ASSERT_TRUE(run_on(browser.runtime, open.page->drag(page_handle({"from", true}), page_handle({"to", true}))));
  auto lines = browser.lines(start);
  ASSERT_EQ(lines.size(), 4u + 13u);
  EXPECT_EQ(lines[4], R"(Input.dispatchMouseEvent S {"button":"none","type":"mouseMoved","x":5.0,"y":5.0})");
  EXPECT_EQ(lines[5], R"(Input.dispatchMouseEvent S {"button":"left","clickCount":1,"type":"mousePressed","x":5.0,"y":5.0})");
  EXPECT_EQ(lines[6], R"(Input.dispatchMouseEvent S {"button":"none","type":"mouseMoved","x":15.0,"y":10.0})");
  EXPECT_EQ(lines[15], R"(Input.dispatchMouseEvent S {"button":"none","type":"mouseMoved","x":105.0,"y":55.0})");
  EXPECT_EQ(lines[16], R"(Input.dispatchMouseEvent S {"button":"left","clickCount":1,"type":"mouseReleased","x":105.0,"y":55.0})");

  // The second press of a double click fails: the first click stands, the error comes back.
  int presses = 0;
  browser.result = [&presses](const Json& command) -> Json {
    if (command["params"].value("type", "") == "mousePressed" && ++presses == 2) return Json::object();
    return Json::object();
  };
  browser.fails["Input.dispatchMouseEvent"] = "second press refused";
  auto failed = run_on(browser.runtime, open.page->click_point(1, 1, 2));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), StepError::error("browser: Input.dispatchMouseEvent: second press refused"));

  // Elements of the other kind are refused before anything is sent.
  const auto sent = browser.sent().size();
  auto foreign = run_on(browser.runtime, open.page->click(ElementHandle{SurfaceKind::desktop, Json(1), true}, 1));
  EXPECT_EQ(foreign.error(), StepError::error("element of another target"));
  EXPECT_EQ(browser.sent().size(), sent);
}

// A browser that answers the finds of one element: by role (document, accessibility
// query, resolution, visibility) and by CSS (the finder, visibility). The first command
// of the given method is never answered, as a browser leaves a command unanswered whose
// document went away.
std::function<Json(const Json&)> finds_answering(std::string unanswered_first, std::shared_ptr<std::atomic<int>> seen) {
  return [unanswered_first, seen](const Json& command) -> Json {
    const auto method = command["method"].get<std::string>();
    if (method == unanswered_first && seen->fetch_add(1) == 0) return Json(Json::value_t::discarded);
    if (method == "DOM.getDocument") return Json::parse(R"({"root":{"nodeId":1}})");
    if (method == "Accessibility.queryAXTree")
      return Json::parse(R"({"nodes":[{"backendDOMNodeId":5,"name":{"type":"computedString","value":"Arrived"}}]})");
    if (method == "DOM.resolveNode") return Json::parse(R"({"object":{"objectId":"O5"}})");
    if (method == "Runtime.evaluate") return Json::parse(R"({"result":{"type":"object","objectId":"O7"}})");
    if (method == "Runtime.callFunctionOn") return Json::parse(R"({"result":{"type":"boolean","value":true}})");
    return Json::object();
  };
}

Selector selector_of(const char* json) { return *Selector::from_json(Json::parse(json)); }

TEST(PageFind, ALookWhoseDocumentGoesAwayIsMadeAgainOnTheNewOne) {
  struct Case {
    const char* selector;
    const char* unanswered;
    std::size_t sent_as;  // the unanswered command's place among all commands
    const char* event;
    Json params;
    const char* element;
  };
  const Case cases[] = {
      {R"({"role":"heading","name":"Arrived"})", "Accessibility.queryAXTree", kOpened + 2, "Page.frameNavigated",
       {{"frame", {{"id", "T"}, {"loaderId", "L2"}}}}, "O5"},
      {R"("#arrived")", "Runtime.evaluate", kOpened + 1, "Page.frameNavigated", {{"frame", {{"id", "T"}}}}, "O7"},
      {R"({"text":"Arrived"})", "Runtime.evaluate", kOpened + 1, "DOM.documentUpdated", Json::object(), "O7"},
      {R"({"role":"heading"})", "DOM.getDocument", kOpened + 1, "DOM.documentUpdated", Json::object(), "O5"},
  };
  for (const auto& c : cases) {
    OpenPage open;
    auto& browser = open.browser;
    auto seen = std::make_shared<std::atomic<int>>(0);
    browser.result = finds_answering(c.unanswered, seen);
    const auto selector = selector_of(c.selector);
    // The wait's own limit is far away: only a look made again can end it.
    auto waiting = base::spawn_future(browser.runtime.executor(),
                                      open.page->wait_for(selector, WaitState::visible,
                                                          open.run->time().now() + std::chrono::minutes(5)));
    ASSERT_TRUE(browser.wait_sent(c.sent_as)) << c.selector;
    browser.event(c.event, "S", c.params);
    auto found = waiting.get();
    ASSERT_TRUE(found) << c.selector << ": " << found.error().message();
    ASSERT_TRUE(found.value()) << c.selector;
    EXPECT_EQ(found.value()->element, Json(c.element)) << c.selector;
    EXPECT_TRUE(found.value()->visible) << c.selector;
    EXPECT_EQ(seen->load(), 2) << c.selector;
  }
}

TEST(PageFind, ALookThatCannotFinishEndsWithItsWait) {
  // Events of another frame or session do not replace the page's document: the look
  // waits on, and the wait's deadline cuts it.
  struct Case {
    const char* event;
    const char* session;
    Json params;
  };
  const Case cases[] = {
      {"Page.frameStartedLoading", "S", {{"frameId", "T"}}},
      {"Page.frameNavigated", "S", {{"frame", {{"id", "F2"}, {"parentId", "T"}}}}},
      {"DOM.documentUpdated", "S2", Json::object()},
  };
  for (const auto& c : cases) {
    OpenPage open;
    auto& browser = open.browser;
    auto seen = std::make_shared<std::atomic<int>>(0);
    browser.result = finds_answering("Accessibility.queryAXTree", seen);
    browser.event("Target.attachedToTarget", "S", {{"sessionId", "S2"}, {"targetInfo", {{"targetId", "T2"}}}});
    ASSERT_TRUE(browser.wait_sent(kOpened + 5));
    const auto selector = selector_of(R"({"role":"heading","name":"Arrived"})");
    auto waiting = base::spawn_future(browser.runtime.executor(),
                                      open.page->wait_for(selector, WaitState::hidden,
                                                          std::chrono::steady_clock::now() + std::chrono::milliseconds(50)));
    ASSERT_TRUE(browser.wait_sent(kOpened + 7)) << c.event;  // the document, then the query
    browser.event(c.event, c.session, c.params);
    auto outcome = waiting.get();
    ASSERT_FALSE(outcome) << c.event;
    // A look that was cut never counts as "nothing there", even for a wait for hidden.
    EXPECT_EQ(outcome.error().kind, StepError::Kind::Fail) << c.event;
    EXPECT_TRUE(outcome.error().message().starts_with(R"({ role: "heading", name: "Arrived" } did not become hidden within )"))
        << outcome.error().message();
    EXPECT_EQ(seen->load(), 1) << c.event;
  }
}

// Waits until the page's event task has seen the start or the end of a navigation.
bool navigating_becomes(Page& page, bool wanted) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (page.state().navigating() != wanted) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::yield();
  }
  return true;
}

struct PageEvent {
  const char* method;
  const char* session;
  Json params;
};

TEST(PageFind, ARoleQueryWaitsOutANavigationOfTheMainFrame) {
  // The browser holds what a page is sent while its main frame navigates and hands it to
  // the next document: the query is not sent until the navigation has ended, whichever
  // way it ends. Navigations that keep the document hold nothing.
  const Json requested = {{"frameId", "T"}, {"disposition", "currentTab"}, {"url", "http://a.test/next"}};
  struct Case {
    const char* name;
    PageEvent begins;
    std::optional<PageEvent> ends;  // none: the query is not held
  };
  const Case cases[] = {
      {"asked for, then a new document", {"Page.frameRequestedNavigation", "S", requested},
       PageEvent{"Page.frameNavigated", "S", {{"frame", {{"id", "T"}, {"loaderId", "L2"}}}}}},
      {"begun, then stopped without a document (a 204)",
       {"Page.frameStartedNavigating", "S", {{"frameId", "T"}, {"navigationType", "differentDocument"}}},
       PageEvent{"Page.frameStoppedLoading", "S", {{"frameId", "T"}}}},
      {"asked for, then given up", {"Page.frameRequestedNavigation", "S", requested},
       PageEvent{"Page.frameClearedScheduledNavigation", "S", {{"frameId", "T"}}}},
      {"asked for, then a move within the document", {"Page.frameRequestedNavigation", "S", requested},
       PageEvent{"Page.navigatedWithinDocument", "S", {{"frameId", "T"}, {"url", "http://a.test/#x"}}}},
      {"begun within the document",
       {"Page.frameStartedNavigating", "S", {{"frameId", "T"}, {"navigationType", "sameDocument"}}}, std::nullopt},
      {"asked for in a new tab",
       {"Page.frameRequestedNavigation", "S", {{"frameId", "T"}, {"disposition", "newTab"}}}, std::nullopt},
      {"asked for by a child frame",
       {"Page.frameRequestedNavigation", "S", {{"frameId", "F2"}, {"disposition", "currentTab"}}}, std::nullopt},
      {"asked for on another session", {"Page.frameRequestedNavigation", "S2", requested}, std::nullopt},
  };
  const auto selector = selector_of(R"({"role":"heading","name":"Arrived"})");
  for (const auto& c : cases) {
    OpenPage open;
    auto& browser = open.browser;
    browser.result = finds_answering("none", std::make_shared<std::atomic<int>>(0));
    browser.event("Target.attachedToTarget", "S", {{"sessionId", "S2"}, {"targetInfo", {{"targetId", "T2"}}}});
    ASSERT_TRUE(browser.wait_sent(kOpened + 5)) << c.name;
    const auto before = browser.sent().size();
    browser.event(c.begins.method, c.begins.session, c.begins.params);
    if (c.ends) {
      ASSERT_TRUE(navigating_becomes(*open.page, true)) << c.name;
    }
    auto finding = base::spawn_future(browser.runtime.executor(), open.page->find(selector));
    if (c.ends) {
      // Nothing to await shows that a query is not on its way; a short look at what was
      // sent has to do.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      EXPECT_EQ(browser.sent().size(), before) << c.name;
      browser.event(c.ends->method, c.ends->session, c.ends->params);
    }
    auto found = finding.get();
    ASSERT_TRUE(found) << c.name << ": " << found.error().message();
    ASSERT_TRUE(found.value()) << c.name;
    EXPECT_EQ(found.value()->element, Json("O5")) << c.name;
    // The document is read (again, when the look starts over on a new document), then
    // queried under its root as the document's DOM agent numbered it: another document's
    // agent knows no such node.
    const auto lines = browser.lines(before);
    const auto query = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
      return line.starts_with("Accessibility.queryAXTree ");
    });
    ASSERT_NE(query, lines.begin()) << c.name;
    ASSERT_NE(query, lines.end()) << c.name;
    EXPECT_EQ(*query, R"(Accessibility.queryAXTree S {"nodeId":1,"role":"heading"})") << c.name;
    for (auto line = lines.begin(); line != query; ++line) EXPECT_EQ(*line, "DOM.getDocument S {\"depth\":0}") << c.name;
    EXPECT_FALSE(open.page->state().navigating()) << c.name;
  }
}

TEST(PageFind, ARoleQueryThatMeetsANavigationIsMadeAgainAfterIt) {
  // The navigation begins while the query is on its way; the browser hands the query to
  // the new document, where the node it names does not exist. That error is no failure
  // of the look: it is made again once the navigation is over.
  struct Case {
    const char* name;
    const char* answered_by;  // the command during whose answer the navigation begins
  };
  const Case cases[] = {{"after the document was read", "DOM.getDocument"},
                        {"after the query was sent", "Accessibility.queryAXTree"}};
  const auto selector = selector_of(R"({"role":"heading","name":"Arrived"})");
  for (const auto& c : cases) {
    OpenPage open;
    auto& browser = open.browser;
    auto answers = finds_answering("none", std::make_shared<std::atomic<int>>(0));
    // The command is held until the navigation has begun; the test answers it then.
    auto held = std::make_shared<std::promise<Json>>();
    auto first = std::make_shared<std::atomic<bool>>(true);
    browser.result = [answers, held, first, method = std::string(c.answered_by)](const Json& command) -> Json {
      if (command["method"] != method || !first->exchange(false)) return answers(command);
      held->set_value(command);
      return Json(Json::value_t::discarded);
    };
    const auto before = browser.sent().size();
    auto finding = base::spawn_future(browser.runtime.executor(), open.page->find(selector));
    auto command_future = held->get_future();
    ASSERT_EQ(command_future.wait_for(std::chrono::seconds(5)), std::future_status::ready) << c.name;
    const auto command = command_future.get();
    browser.event("Page.frameStartedNavigating", "S", {{"frameId", "T"}, {"navigationType", "differentDocument"}});
    ASSERT_TRUE(navigating_becomes(*open.page, true)) << c.name;
    if (std::string_view(c.answered_by) == "DOM.getDocument") {
      browser.connection->dispatch(Json{{"id", command["id"]}, {"result", answers(command)}});
    } else {
      browser.connection->dispatch(
          Json{{"id", command["id"]}, {"error", {{"code", -32000}, {"message", "Could not find node with given id"}}}});
    }
    // While the navigation lasts no query goes out (a short look at what was sent: nothing
    // to await shows that one is not on its way).
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto during = browser.lines(before);
    const auto queries = std::count_if(during.begin(), during.end(), [](const std::string& line) {
      return line.starts_with("Accessibility.queryAXTree ");
    });
    EXPECT_EQ(queries, std::string_view(c.answered_by) == "DOM.getDocument" ? 0 : 1) << c.name;
    browser.event("Page.frameNavigated", "S", {{"frame", {{"id", "T"}, {"loaderId", "L2"}}}});
    auto found = finding.get();
    ASSERT_TRUE(found) << c.name << ": " << found.error().message();
    ASSERT_TRUE(found.value()) << c.name;
    EXPECT_EQ(found.value()->element, Json("O5")) << c.name;
  }
}

TEST(PageFind, ANavigationThatNeverEndsHoldsARoleWaitOnlyUntilItsDeadline) {
  OpenPage open;
  auto& browser = open.browser;
  browser.result = finds_answering("none", std::make_shared<std::atomic<int>>(0));
  browser.event("Page.frameRequestedNavigation", "S", {{"frameId", "T"}, {"disposition", "currentTab"}});
  ASSERT_TRUE(navigating_becomes(*open.page, true));
  const auto selector = selector_of(R"({"role":"heading","name":"Arrived"})");
  auto outcome = run_on(browser.runtime, open.page->wait_for(selector, WaitState::visible,
                                                            std::chrono::steady_clock::now() + std::chrono::milliseconds(50)));
  ASSERT_FALSE(outcome);
  EXPECT_TRUE(outcome.error().message().starts_with(R"({ role: "heading", name: "Arrived" } did not become visible within )"))
      << outcome.error().message();
  EXPECT_EQ(browser.lines(kOpened).size(), 0u);
}

TEST(PageFind, ALookGivesWayWhenItsRunOrItsPagesSessionEnds) {
  // The look's command is never answered and the wait's limit is far away: only the end
  // ends the wait. A crash ends the run as the page crashed, even told only browser-wide,
  // where the event task never hears of it.
  using Ending = std::function<void(OpenPage&)>;
  struct Case {
    const char* name;
    Ending ending;
    const char* outcome;  // {} stands for the unanswered method
    const char* end;      // the run's end; "" while it lasts
  };
  const Case cases[] = {
      {"a crash told on the session",
       [](OpenPage& open) { open.browser.event("Inspector.targetCrashed", "S", Json::object()); },
       "aborted: aborted", "the page crashed"},
      {"a crash told by target id",
       [](OpenPage& open) { open.browser.connection->dispatch({{"method", "Target.targetCrashed"}, {"params", {{"targetId", "T"}}}}); },
       "aborted: aborted", "the page crashed"},
      {"a detach told browser-wide",
       [](OpenPage& open) {
         open.browser.connection->dispatch({{"method", "Target.detachedFromTarget"}, {"params", {{"sessionId", "S"}}}});
       },
       "error: browser: {}: target detached", ""},
      {"the run's end",
       [](OpenPage& open) { open.run->finish(RunEnd{"ended by the test", std::nullopt, false, RunOutcome::error}); },
       "aborted: aborted", "ended by the test"},
  };
  struct Look {
    const char* selector;
    const char* unanswered;
    std::size_t sent_as;
  };
  const Look looks[] = {
      {R"({"role":"heading","name":"Arrived"})", "Accessibility.queryAXTree", kOpened + 2},
      {R"("#arrived")", "Runtime.evaluate", kOpened + 1},
  };
  for (const auto& look : looks) {
    for (const auto& c : cases) {
      OpenPage open;
      auto& browser = open.browser;
      // As the browser tells of the page's target when it is attached.
      browser.connection->dispatch(
          {{"method", "Target.attachedToTarget"}, {"params", {{"sessionId", "S"}, {"targetInfo", {{"targetId", "T"}}}}}});
      browser.result = finds_answering("", std::make_shared<std::atomic<int>>(0));
      browser.hold = look.unanswered;
      const auto selector = selector_of(look.selector);
      auto waiting = base::spawn_future(browser.runtime.executor(),
                                        open.page->wait_for(selector, WaitState::visible,
                                                            open.run->time().now() + std::chrono::minutes(5)));
      ASSERT_TRUE(browser.wait_sent(look.sent_as)) << c.name;
      c.ending(open);
      ASSERT_EQ(waiting.wait_for(std::chrono::seconds(30)), std::future_status::ready) << look.selector << ", " << c.name;
      auto outcome = waiting.get();
      std::string want = c.outcome;
      if (auto at = want.find("{}"); at != std::string::npos) want.replace(at, 2, look.unanswered);
      EXPECT_EQ(outcome ? "found" : mvd::journey::testing::step_error_text(outcome.error()), want)
          << look.selector << ", " << c.name;
      EXPECT_EQ(open.run->end_reason().value_or(RunEnd{}).message, c.end) << look.selector << ", " << c.name;
      EXPECT_EQ(open.page->state().crashed.load(), std::string(c.end) == "the page crashed") << look.selector << ", " << c.name;
    }
  }
}

// The waits and the settle pause read and sleep on the run's clock: on a clock that stands
// still until the test moves it, the address is read every 100 ms until it matches or the
// wait's deadline has passed, and a look is cut when it is due.
TEST(PageWaits, WaitsAndTheSettlePauseOnTheRunsClock) {
  using namespace std::chrono_literals;
  struct Case {
    const char* name;
    int looks_until_done;  // 0: never
    int pauses;
    std::chrono::milliseconds ends_after;
    const char* want;
  };
  const Case cases[] = {
      {"matched on the third look", 3, 2, 200ms, "http://a.test/done"},
      {"never matched", 0, 3, 300ms, R"(fail: the URL did not match "/done" (at http://a.test/))"},
  };
  for (const auto& c : cases) {
    test::ManualTime time{base::parse_rfc3339("2024-05-01T08:00:00Z").value()};
    OpenPage open({"a.test"}, time);
    ASSERT_TRUE(open.page);
    auto looks = std::make_shared<std::atomic<int>>(0);
    open.browser.result = [looks, done = c.looks_until_done](const Json& command) -> Json {
      if (command["method"] != "Runtime.evaluate") return Json::object();
      const bool arrived = looks->fetch_add(1) + 1 == done;
      return {{"result", {{"type", "string"}, {"value", arrived ? "http://a.test/done" : "http://a.test/"}}}};
    };
    const auto start = time.now();
    auto reached = test::run_over_pauses(open.browser.runtime, time, c.pauses, open.page->wait_for_url("/done", start + 250ms));
    ASSERT_TRUE(reached) << c.name << ": the URL wait did not pause on the run's clock";
    EXPECT_EQ(*reached ? reached->value() : mvd::journey::testing::step_error_text(reached->error()), c.want) << c.name;
    EXPECT_EQ(time.now() - start, c.ends_after) << c.name;
  }

  {
    // A look never answered is cut when it is due on the run's clock: the first look of a
    // wait may take 1 s, however close the wait's deadline. The look sleeps until it is
    // due and, to give way to the run's end, until the run's deadline.
    test::ManualTime time{base::parse_rfc3339("2024-05-01T08:00:00Z").value()};
    OpenPage open({"a.test"}, time);
    ASSERT_TRUE(open.page);
    open.browser.result = finds_answering("Accessibility.queryAXTree", std::make_shared<std::atomic<int>>(0));
    const auto selector = selector_of(R"({"role":"heading","name":"Arrived"})");
    const auto start = time.now();
    auto cut = test::run_over_pauses(open.browser.runtime, time, 1,
                                     open.page->wait_for(selector, WaitState::visible, start + 50ms), 2);
    ASSERT_TRUE(cut) << "the look is not due on the run's clock";
    EXPECT_EQ(cut->error(), StepError::fail(R"({ role: "heading", name: "Arrived" } did not become visible within 1.0s)"));
    EXPECT_EQ(time.now() - start, 1s);
  }

  test::ManualTime time{base::parse_rfc3339("2024-05-01T08:00:00Z").value()};
  OpenPage open({"a.test"}, time);
  ASSERT_TRUE(open.page);
  const auto start = time.now();
  auto settled = test::run_over_pauses(open.browser.runtime, time, 1, open.page->settle(), 1);
  ASSERT_TRUE(settled) << "the settle pause is not on the run's clock";
  EXPECT_TRUE(*settled);
  EXPECT_EQ(time.now() - start, kSettleSlice);
}

TEST(PageNavigate, AnAbsoluteAddressNeedsNoBase) {
  struct Case {
    const char* input;
    std::vector<std::string> commands;
  };
  const Case cases[] = {
      {"http://a.test/x", {R"(Page.navigate S {"url":"http://a.test/x"})"}},
      {"HTTPS://a.test/y?q", {R"(Page.navigate S {"url":"https://a.test/y?q"})"}},
      {"/z", {R"(Runtime.evaluate S {"awaitPromise":true,"expression":"location.href","returnByValue":true})",
              R"(Page.navigate S {"url":"http://a.test/z"})"}},
      // A special scheme without "//" resolves against an address of the same scheme.
      {"http:w", {R"(Runtime.evaluate S {"awaitPromise":true,"expression":"location.href","returnByValue":true})",
                  R"(Page.navigate S {"url":"http://a.test/w"})"}},
      {" http://a.test/s", {R"(Runtime.evaluate S {"awaitPromise":true,"expression":"location.href","returnByValue":true})",
                            R"(Page.navigate S {"url":"http://a.test/s"})"}},
  };
  for (const auto& c : cases) {
    OpenPage open;
    // No loader in the answer: a navigation within the document, which ends at once.
    auto navigated = run_on(open.browser.runtime, open.page->navigate(c.input));
    ASSERT_TRUE(navigated) << c.input << ": " << navigated.error().message();
    EXPECT_EQ(open.browser.lines(kOpened), c.commands) << c.input;
  }
}

TEST(PageInput, AKeyPressSendsItsReleaseWithoutWaiting) {
  OpenPage open;
  auto& browser = open.browser;
  browser.hold = "Input.dispatchKeyEvent";
  auto pressing = base::spawn_future(browser.runtime.executor(), open.page->press("Tab"));
  ASSERT_TRUE(browser.wait_sent(kOpened + 2));
  auto lines = browser.lines(kOpened);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].find(R"(Down")") != std::string::npos) << lines[0];
  EXPECT_TRUE(lines[1].find(R"("type":"keyUp")") != std::string::npos) << lines[1];
  open.browser.connection->mark_closed();
  auto pressed = pressing.get();
  ASSERT_FALSE(pressed);
  EXPECT_EQ(pressed.error(), StepError::error("browser: browser connection closed"));
}

TEST(PageProxy, NamesTheHostARefusedRequestAskedFor) {
  struct Case { std::string_view line; std::optional<std::string> want; };
  const Case cases[] = {
      {"CONNECT evil.test:443 HTTP/1.1\r\n", "evil.test"},
      {"CONNECT [::2]:443 HTTP/1.1\r\n", "[::2]"},
      {"GET ws://127.0.0.2:9000/ws HTTP/1.1\r\n", "127.0.0.2"},
      {"GET http://Other.Test./x HTTP/1.1\r\n", "other.test."},
      {"garbage", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(proxy_request_host(c.line), c.want) << c.line;
}

TEST(PageProxy, BypassListHoldsOnlyHostNames) {
  EXPECT_EQ(proxy_bypass_list({}), "<-loopback>");
  EXPECT_EQ(proxy_bypass_list({"*.corp", "127.0.0.1", "::1", "app.corp"}), "<-loopback>;*.corp;*.corp.;127.0.0.1;[::1];app.corp;app.corp.");
  // Entries that could add rules of their own, or that match every host, stay out.
  EXPECT_EQ(proxy_bypass_list({"*", "*.", "a;b", "a b", "a,b", "<local>", "ok.test"}), "<-loopback>;ok.test;ok.test.");
}

}  // namespace
}  // namespace mvd::journey
