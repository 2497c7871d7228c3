// The host guard, page events and navigation against a real browser: a second site on
// another loopback address stands for a host outside the journey's list.

#include <fmt/format.h>

#include <boost/asio/ip/udp.hpp>

#include <algorithm>
#include <filesystem>

#include "base/async/deadline.h"
#include "journey/browser/page_fixture.h"
#include "journey/page/values.h"

namespace mvd::journey::test {
namespace {

using base::Json;

class PageGuard : public PageTest {
 protected:
  void SetUp() override {
    other_.page("/landing", "<title>other</title>");
    other_.page("/pixel.png", mvd::test::StaticResponse{200, "image/png", "x", {}, {}});
    other_.page("/script.js", mvd::test::StaticResponse{200, "text/javascript", "window.loaded = true;", {}, {}});
    home_.page("/start", "<!doctype html><title>start</title><p>home</p>");
    // A redirect from an allowed page to other_, to check that the redirect is caught.
    home_.page("/redirect", mvd::test::StaticResponse{302, "text/plain", "", {{"Location", other_.url("/landing")}}, {}});
    home_.page("/away", fmt::format(R"(<!doctype html><a id="away" href="{}">away</a>)", other_.url("/landing")));
    // Two images, a script and a frame from other_, to check that each is refused without ending
    // the run.
    home_.page("/resources", fmt::format(R"(<!doctype html><title>resources</title>
      <img src="{0}/pixel.png"><img src="{0}/pixel.png?again"><script src="{0}/script.js"></script>
      <iframe src="{0}/landing"></iframe><p>still here</p>)",
                                         other_.origin()));
    home_.page("/sockets", "<!doctype html><title>sockets</title>");
    home_.page("/framed", R"HTML(<!doctype html><title>framed</title><p>outer text</p>
      <iframe src="/inner"></iframe><iframe src="/inner?slow"></iframe>)HTML");
    home_.page("/inner", "<!doctype html><p>inner text</p><a href=\"/start\" target=\"_top\">top</a>");
    home_.page("/dialog", R"HTML(<!doctype html><title>dialog</title>
      <button onclick="alert('hi'); document.title = confirm('sure?') ? 'confirmed' : 'refused'">ask</button>)HTML");
    // Answers after 1500 ms: slow, yet well inside a 30 second run.
    home_.page("/slow", mvd::test::StaticResponse{200, "text/html", "<title>slow</title>", {}, std::chrono::milliseconds(1500)});
    // Answers long after any run of these tests has ended: a wait for it never ends in time.
    home_.page("/stalled", mvd::test::StaticResponse{200, "text/html", "<title>stalled</title>", {}, std::chrono::hours(1)});
    // A 204 and an attachment both leave nothing to show, so navigation to either reports aborted.
    home_.page("/empty", mvd::test::StaticResponse{204, "text/html", "", {}, {}});
    home_.page("/download", mvd::test::StaticResponse{200, "application/octet-stream", "bytes",
                                                      {{"Content-Disposition", "attachment; filename=x.bin"}}, {}});
  }
  Page& open_home(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    // The allowed hosts come from home_'s start URL, and the page is taken there before the test
    // runs.
    Page& page = open(build_allowed_hosts(home_.url("/start"), {}), timeout);
    auto navigated = run(page.navigate(home_.url("/start")));
    EXPECT_TRUE(navigated) << error_of(navigated);
    return page;
  }
  // Empty while the run is still going.
  std::string end_message() const {
    auto end = state_->end_reason();
    return end ? end->message : "";
  }
  // Waits until the page's evaluation gives `want` (a JSON text), within two seconds.
  bool eventually(const std::string& expression, const std::string& want) {
    // Polls every 50 ms, comparing the evaluation's JSON dump with want, and gives up after two
    // seconds.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < until) {
      auto value = run(page_->evaluate(expression));
      if (value && value.value().dump() == want) return true;
      run([]() -> base::Awaitable<int> {
        co_await base::sleep_for(std::chrono::milliseconds(50));
        co_return 0;
      }());
    }
    return false;
  }

  mvd::test::StaticSite home_{"127.0.0.1"};
  mvd::test::StaticSite other_{"127.0.0.2"};
};

TEST_F(PageGuard, NavigationOutsideTheListEndsTheRunWithoutSendingIt) {
  Page& page = open_home();
  // The guard refuses before the request is sent: other_ sees nothing, and a refused navigation is
  // not listed as a blocked host.
  EXPECT_EQ(error_of(run(page.navigate(other_.url("/landing")))), "aborted: aborted");
  EXPECT_EQ(end_message(), "host guard: navigation to 127.0.0.2 is outside allowHosts");
  EXPECT_TRUE(other_.requests().empty());
  EXPECT_TRUE(state_->blocked_hosts().empty());
}

TEST_F(PageGuard, PageInitiatedNavigationsAreRefusedByTheEventTask) {
  struct Case {
    std::string_view name;
    std::string path;
    bool click;
  };
  // A clicked link and a server redirect both leave home_ from within the page, so the run must be
  // ended by the page's event handling rather than by navigate.
  const Case cases[] = {{"link", "/away", true}, {"redirect", "/redirect", false}};
  for (const auto& c : cases) {
    Page& page = open_home();
    if (c.click) {
      ASSERT_TRUE(run(page.navigate(home_.url(c.path))));
      auto selector = Selector::from_json(Json("#away"));
      auto link = run(page.find(*selector));
      ASSERT_TRUE(link && link.value());
      ASSERT_TRUE(run(page.click(*link.value(), 1)));
      run(page.settle());
    } else {
      EXPECT_EQ(error_of(run(page.navigate(home_.url(c.path)))), "aborted: aborted") << c.name;
    }
    // One more round trip through the page before the end reason is read.
    EXPECT_TRUE(eventually("1", "1"));
    auto end = state_->end_reason();
    ASSERT_TRUE(end) << c.name;
    EXPECT_EQ(end->message,
              fmt::format("host guard: navigation to 127.0.0.2 is outside allowHosts ({})", other_.url("/landing")))
        << c.name;
    // The end message names the URL and the run counts as an error.
    EXPECT_EQ(end->outcome, RunOutcome::error);
    EXPECT_TRUE(state_->blocked_hosts().empty()) << c.name;
    // Closes each case's page before the next case opens another, because open replaces page_.
    run([this]() -> base::Awaitable<int> {
      co_await page_->close();
      co_return 0;
    }());
    page_.reset();
  }
  EXPECT_TRUE(other_.requests().empty());
}

TEST_F(PageGuard, SubResourcesOutsideTheListAreFailedAndNoted) {
  Page& page = open_home();
  ASSERT_TRUE(run(page.navigate(home_.url("/resources"))));
  // The script from other_ never ran, so window.loaded is undefined.
  EXPECT_EQ(run(page.evaluate("typeof window.loaded")).value(), "undefined");
  auto fetched = run(page.evaluate(fmt::format("fetch('{}').then(() => 'ok', () => 'refused')", other_.url("/landing"))));
  EXPECT_EQ(fetched.value(), "refused");
  EXPECT_FALSE(state_->end_reason());
  // All the blocked resources and the fetch came from one host, which is noted once.
  EXPECT_EQ(state_->blocked_hosts(), std::vector<std::string>{"127.0.0.2"});
  EXPECT_TRUE(other_.requests().empty());
}

TEST_F(PageGuard, WebSocketsReachOnlyAllowedHosts) {
  Page& page = open_home();
  const auto script = [](const std::string& url) {
    // The promise settles on the echo, an error or a close, so the evaluation ends whichever way
    // the socket goes.
    return fmt::format(R"(new Promise((done) => {{
      const ws = new WebSocket('{}');
      ws.onopen = () => ws.send('ping');
      ws.onmessage = (e) => done('echo ' + e.data);
      ws.onerror = () => done('error');
      ws.onclose = () => done('closed');
    }}))",
                       url);
  };
  auto allowed = run(page.evaluate(script(fmt::format("ws://127.0.0.1:{}/ws", home_.port()))));
  ASSERT_TRUE(allowed) << error_of(allowed);
  EXPECT_EQ(allowed.value(), "echo ping");
  EXPECT_TRUE(home_.received("/ws"));
  auto other = run(page.evaluate(script(fmt::format("ws://127.0.0.2:{}/ws", other_.port()))));
  ASSERT_TRUE(other) << error_of(other);
  EXPECT_EQ(other.value(), "error");
  const auto requests = home_.requests();
  // Only the allowed socket reached home_, and the refused one never reached other_.
  EXPECT_EQ(std::count(requests.begin(), requests.end(), "/ws"), 1);
  EXPECT_TRUE(other_.requests().empty());
  EXPECT_FALSE(state_->end_reason());
  // Refused by the proxy, not by request interception, and still named.
  EXPECT_EQ(state_->blocked_hosts(), std::vector<std::string>{"127.0.0.2"});
}

TEST_F(PageGuard, PeerConnectionsCannotReachAnyHost) {
  // A STUN and TURN server address outside the list; nothing may arrive there.
  boost::asio::io_context io;
  // Port 0 lets the system pick a free port on 127.0.0.2.
  boost::asio::ip::udp::socket listener(io, {boost::asio::ip::make_address_v4("127.0.0.2"), 0});
  const auto port = listener.local_endpoint().port();
  Page& page = open_home();
  // Tries a peer connection from the page and from a fresh iframe, then checks that the prefixed
  // constructor is gone.
  auto outcome = run(page.evaluate(fmt::format(R"((async () => {{
    const attempt = async (w) => {{
      try {{
        const pc = new w.RTCPeerConnection({{iceServers: [{{urls: "stun:127.0.0.2:{0}"}},
          {{urls: "turn:127.0.0.2:{0}?transport=udp", username: "carried-out", credential: "x"}}]}});
        pc.createDataChannel("d");
        const gathered = new Promise((done) => pc.onicegatheringstatechange =
          () => pc.iceGatheringState === "complete" && done());
        await pc.setLocalDescription(await pc.createOffer());
        await gathered;
        return "connected";
      }} catch (e) {{ return "refused"; }}
    }};
    const frame = document.createElement("iframe");
    document.body.appendChild(frame);
    return [await attempt(window), await attempt(frame.contentWindow),
            typeof webkitRTCPeerConnection].join(" ");
  }})())",
                                               port)));
  ASSERT_TRUE(outcome) << error_of(outcome);
  EXPECT_EQ(outcome.value(), "refused refused undefined");
  // A non-blocking receive returns would_block only if no datagram arrived.
  listener.non_blocking(true);
  char datagram[1500];
  boost::system::error_code error;
  listener.receive(boost::asio::buffer(datagram), 0, error);
  EXPECT_EQ(error, boost::asio::error::would_block) << "a datagram reached 127.0.0.2";
}

TEST_F(PageGuard, AnAllowedHostWrittenWithAFinalDotLoads) {
  // localhost with a final dot names the same host as the listed localhost.
  const auto dotted = fmt::format("http://localhost.:{}/start", home_.port());
  Page& page = open(build_allowed_hosts(fmt::format("http://localhost:{}/start", home_.port()), {}));
  auto navigated = run(page.navigate(dotted));
  EXPECT_TRUE(navigated) << error_of(navigated);
  EXPECT_TRUE(state_->blocked_hosts().empty());
}

TEST_F(PageGuard, WebSocketsToLoopbackNeedLoopbackInTheList) {
  Page& page = open({"127.0.0.2"});
  ASSERT_TRUE(run(page.navigate(other_.url("/landing"))));
  for (const char* host : {"localhost", "127.0.0.1", "[::1]"}) {
    auto outcome = run(page.evaluate(fmt::format(R"(new Promise((done) => {{
        const ws = new WebSocket('ws://{}:{}/ws');
        ws.onopen = () => done('open'); ws.onerror = () => done('error'); ws.onclose = () => done('closed'); }}))",
                                                 host, home_.port())));
    // Every attempt must settle; the check that matters is that home_ received nothing.
    ASSERT_TRUE(outcome) << host << " " << error_of(outcome);
  }
  EXPECT_TRUE(home_.requests().empty());
}

TEST_F(PageGuard, DialogsAreAccepted) {
  Page& page = open_home();
  ASSERT_TRUE(run(page.navigate(home_.url("/dialog"))));
  auto button = run(page.find(*Selector::from_json(Json("button"))));
  ASSERT_TRUE(button && button.value());
  ASSERT_TRUE(run(page.click(*button.value(), 1)));
  // The alert is accepted and the confirm answers true, so the title becomes confirmed.
  EXPECT_TRUE(eventually("document.title", R"("confirmed")"));
}

TEST_F(PageGuard, ACrashEndsTheRun) {
  Page& page = open_home();
  crash_page(page.session_id());
  // The crash command is never answered, so the end of the run is polled for up to five seconds.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!state_->end_reason() && std::chrono::steady_clock::now() < until)
    run([]() -> base::Awaitable<int> {
      co_await base::sleep_for(std::chrono::milliseconds(20));
      co_return 0;
    }());
  EXPECT_EQ(end_message(), "the page crashed");
  EXPECT_TRUE(page.state().crashed.load());
}

TEST_F(PageGuard, NavigationOutcomes) {
  Page& blank = open(build_allowed_hosts(home_.url("/start"), {}));
  // The blank page has no base URL, so relative URLs fail to parse.
  EXPECT_EQ(error_of(run(blank.navigate("next"))), "error: invalid URL next: relative URL without a base");
  EXPECT_EQ(error_of(run(blank.navigate("http://a b/"))), "error: invalid URL http://a b/: invalid domain character");
  ASSERT_TRUE(run(blank.navigate(home_.origin())));
  EXPECT_EQ(run(blank.url()).value(), home_.origin() + "/");
  // Once on home_, a relative path resolves against the current URL.
  ASSERT_TRUE(run(blank.navigate("start")));
  EXPECT_EQ(run(blank.url()).value(), home_.url("/start"));
  // A fragment-only change stays in the document, leaving nothing loading.
  ASSERT_TRUE(run(blank.navigate("#part")));
  EXPECT_FALSE(blank.state().loading());
  EXPECT_EQ(run(blank.url()).value(), home_.url("/start#part"));
  // An empty URL lands on the page without its fragment.
  ASSERT_TRUE(run(blank.navigate("")));
  EXPECT_EQ(run(blank.url()).value(), home_.url("/start"));

  // A port nothing listens on any more.
  auto closed_site = std::make_unique<mvd::test::StaticSite>("127.0.0.1");
  const auto closed = closed_site->url("/x");
  // Destroying the site frees its port, so the connection is refused.
  closed_site.reset();
  auto refused = run(blank.navigate(closed));
  EXPECT_EQ(error_of(refused), fmt::format("fail: navigation to {} failed: net::ERR_CONNECTION_REFUSED", closed));
  EXPECT_FALSE(blank.state().loading());
  // A failed load fails the step but does not end the run.
  EXPECT_FALSE(state_->end_reason());
}

TEST_F(PageGuard, NavigationsThatCannotLoad) {
  Page& page = open_home();
  for (const char* path : {"/empty", "/download"}) {
    auto outcome = run(page.navigate(home_.url(path)));
    EXPECT_EQ(error_of(outcome), fmt::format("fail: navigation to {} failed: net::ERR_ABORTED", home_.url(path))) << path;
    EXPECT_FALSE(page.state().loading()) << path;
  }
  // Downloads are denied: the file is written nowhere, not even in the profile.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(chromium_->profile_dir()))
    EXPECT_NE(entry.path().filename().string().find("x.bin"), 0u) << entry.path();
}

TEST_F(PageGuard, ASlowLoadIsAwaitedUntilTheRunEnds) {
  Page& page = open_home();
  // The run's clock starts once the page stands, so a slow machine cannot eat it up.
  state_->rearm(std::chrono::milliseconds(700));
  // The answer comes an hour later: only the run's end can end this navigation.
  EXPECT_EQ(error_of(run(page.navigate(home_.url("/stalled")))), "aborted: aborted");
  // The run's timeout, not the navigation, ends the wait.
  EXPECT_TRUE(end_message().starts_with("timeout: "));
}

TEST_F(PageGuard, FramesBelongToThePageTheyAreIn) {
  Page& page = open_home();
  ASSERT_TRUE(run(page.navigate(home_.url("/framed"))));
  EXPECT_EQ(run(page.url()).value(), home_.url("/framed"));
  EXPECT_FALSE(page.state().loading());
  // Finding looks in the page's own document: the frames' texts are not the page's.
  auto outer = run(page.find(*Selector::from_json(Json::parse(R"({"text":"outer text"})"))));
  ASSERT_TRUE(outer && outer.value());
  auto inner = run(page.find(*Selector::from_json(Json::parse(R"({"text":"inner text"})"))));
  ASSERT_TRUE(inner);
  // The inner text lives in a frame's document, so find returns nothing.
  EXPECT_FALSE(inner.value());
  const auto frames = home_.requests();
  // Each frame was requested exactly once.
  EXPECT_EQ(std::count(frames.begin(), frames.end(), "/inner"), 1);
  EXPECT_EQ(std::count(frames.begin(), frames.end(), "/inner?slow"), 1);
}

TEST_F(PageGuard, ASlowLoadThatEndsInTime) {
  Page& page = open_home();
  ASSERT_TRUE(run(page.navigate(home_.url("/slow"))));
  // The 1500 ms answer still arrives within the 30 second run.
  EXPECT_EQ(run(page.location())["title"], "slow");
}

}  // namespace
}  // namespace mvd::journey::test
