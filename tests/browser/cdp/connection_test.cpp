#include "browser/cdp/connection.h"

#include <gtest/gtest.h>

#include "base/async/deadline.h"
#include "support/websocket_server.h"

namespace mvd::browser {
namespace {

using namespace std::chrono_literals;
using base::Awaitable;
using base::Json;
namespace asio = boost::asio;

std::string describe(const base::Result<Json>& outcome) {
  return outcome ? outcome->dump() : "error: " + outcome.error().message;
}

// Answers like a browser would, steered by the method name.
std::optional<std::string> scripted_browser(const std::string& text) {
  auto command = Json::parse(text);
  auto id = command["id"];
  auto method = command["method"].get<std::string>();
  if (method == "Silent.method") return std::nullopt;
  if (method == "Fail.withMessage") return Json{{"id", id}, {"error", {{"code", -32000}, {"message", "T"}}}}.dump();
  if (method == "Fail.withoutMessage") return Json{{"id", id}, {"error", {{"code", -32000}}}}.dump();
  if (method == "Fail.notAnObject") return Json{{"id", id}, {"error", "bad"}}.dump();
  if (method == "Both.members") return Json{{"id", id}, {"error", {{"message", "E"}}}, {"result", 1}}.dump();
  if (method == "Neither.member") return Json{{"id", id}}.dump();
  return Json{{"id", id}, {"result", {{"method", method}}}, {"sessionId", "ignored"}}.dump();
}

TEST(CdpConnection, OpensWithAPlainHandshake) {
  test::WebSocketServer server(scripted_browser);
  base::Runtime rt(2);
  auto connection = rt.block_on(CdpConnection::connect(server.url()));
  ASSERT_TRUE(connection) << connection.error().message;
  auto headers = server.handshake_headers();
  EXPECT_NE(headers.find("Host: 127.0.0.1:" + std::to_string(server.port()) + "\n"), std::string::npos) << headers;
  EXPECT_EQ(headers.find("Origin"), std::string::npos) << headers;
  EXPECT_FALSE(connection->is_closed());
}

TEST(CdpConnection, ReportsAnEndpointThatCannotBeOpened) {
  base::Runtime rt(2);
  unsigned short port;
  { test::WebSocketServer gone; port = gone.port(); }
  struct Case {
    std::string url, want;
  };
  const Case cases[] = {
      {"ws://127.0.0.1:" + std::to_string(port) + "/devtools/browser/x", "browser connection: Connection refused"},
      {"http://127.0.0.1/x", "browser connection: unsupported URL http://127.0.0.1/x"},
  };
  for (const auto& c : cases) {
    auto connection = rt.block_on(CdpConnection::connect(c.url));
    ASSERT_FALSE(connection) << c.url;
    EXPECT_EQ(connection.error().message, c.want);
  }
}

TEST(CdpConnection, NumbersCommandsFromOneAndMatchesReplies) {
  test::WebSocketServer server(scripted_browser);
  base::Runtime rt(2);
  auto outcomes = rt.block_on([&]() -> Awaitable<std::vector<std::string>> {
    auto connection = (co_await CdpConnection::connect(server.url())).value();
    std::vector<std::string> out;
    out.push_back(describe(co_await connection.call("Browser.getVersion", Json::object())));
    Json params = {{"url", "x"}, {"a", 1}};  // built outside co_await: g++ 12 mishandles braced lists there
    out.push_back(describe(co_await connection.call("Page.navigate", std::move(params), std::string("S1"))));
    out.push_back(describe(co_await connection.call("Fail.withMessage", Json::object())));
    out.push_back(describe(co_await connection.call("Fail.withoutMessage", Json::object())));
    out.push_back(describe(co_await connection.call("Fail.notAnObject", Json::object())));
    out.push_back(describe(co_await connection.call("Both.members", Json::object())));
    out.push_back(describe(co_await connection.call("Neither.member", Json::object())));
    co_return out;
  }());
  EXPECT_EQ(outcomes, (std::vector<std::string>{
                          R"({"method":"Browser.getVersion"})",
                          R"({"method":"Page.navigate"})",
                          "error: Fail.withMessage: T",
                          "error: Fail.withoutMessage: error",
                          "error: Fail.notAnObject: error",
                          "error: Both.members: E",
                          "null",
                      }));
  EXPECT_EQ(server.next_received(), R"({"id":1,"method":"Browser.getVersion","params":{}})");
  EXPECT_EQ(server.next_received(), R"({"id":2,"method":"Page.navigate","params":{"a":1,"url":"x"},"sessionId":"S1"})");
  EXPECT_EQ(Json::parse(server.next_received().value())["id"], 3);
}

TEST(CdpConnection, ManyCallersShareOneConnection) {
  test::WebSocketServer server(scripted_browser);
  base::Runtime rt(4);
  auto connection = rt.block_on(CdpConnection::connect(server.url())).value();
  constexpr int kCallers = 8, kEach = 25;
  std::vector<std::thread> callers;
  std::atomic<int> answered{0};
  for (int c = 0; c < kCallers; ++c) {
    callers.emplace_back([&, c] {
      for (int i = 0; i < kEach; ++i) {
        auto method = "M.c" + std::to_string(c) + "i" + std::to_string(i);
        auto reply = rt.block_on(connection.call(method, Json::object()));
        if (reply && (*reply)["method"] == method) ++answered;
      }
    });
  }
  for (auto& t : callers) t.join();
  EXPECT_EQ(answered, kCallers * kEach);
}

TEST(CdpConnection, SkipsMessagesItCannotUseAndTakesBinaryReplies) {
  test::WebSocketServer server;
  base::Runtime rt(2);
  auto connection = rt.block_on(CdpConnection::connect(server.url())).value();
  auto pending = base::spawn_future(rt.executor(), connection.call("Target.getTargets", Json::object()));
  ASSERT_TRUE(server.next_received());
  server.send_text("not json");
  server.send_text(std::string(200, '[') + std::string(200, ']'));  // nested too deep
  server.send_text(R"({"id":"1","result":{}})");                  // a string id is no reply
  server.send_text(R"({"id":1.0,"result":{}})");
  server.send_text(R"({"id":-1,"result":{}})");
  server.send_text(R"({"id":99,"result":{}})");                   // nobody waits for 99
  server.send_binary("{\"id\":1,\"result\":{\"text\":\"a\xFF\"}}");
  EXPECT_EQ(describe(pending.get()), R"({"text":"a�"})");
  EXPECT_FALSE(connection.is_closed());
}

TEST(CdpConnection, AReplyForACallerThatGaveUpChangesNothing) {
  test::WebSocketServer server(scripted_browser);
  base::Runtime rt(2);
  auto connection = rt.block_on(CdpConnection::connect(server.url())).value();
  auto abandoned = rt.block_on(base::with_timeout(connection.call("Silent.method", Json::object()), 20ms));
  EXPECT_FALSE(abandoned.has_value());
  ASSERT_TRUE(server.next_received());
  server.send_text(R"({"id":1,"result":{"late":true}})");
  EXPECT_EQ(describe(rt.block_on(connection.call("Next.call", Json::object()))), R"({"method":"Next.call"})");
  EXPECT_EQ(Json::parse(server.next_received().value())["id"], 2);
}

TEST(CdpConnection, EndsEveryWaitWhenTheSocketEnds) {
  enum class End { CloseFrame, DroppedSocket };
  for (auto end : {End::CloseFrame, End::DroppedSocket}) {
    test::WebSocketServer server;
    base::Runtime rt(2);
    auto connection = rt.block_on(CdpConnection::connect(server.url())).value();
    auto [events_tx, events] = base::make_channel<CdpEvent>(rt.executor());
    connection.subscribe("S", std::move(events_tx));
    auto waiting = base::spawn_future(rt.executor(), connection.call("Silent.method", Json::object()));
    ASSERT_TRUE(server.next_received());
    end == End::CloseFrame ? server.close() : server.drop_socket();
    EXPECT_EQ(describe(waiting.get()), "error: browser connection closed");
    EXPECT_TRUE(connection.is_closed());
    EXPECT_EQ(rt.block_on(events.recv()).has_value(), false);  // the event channel ended
    EXPECT_EQ(describe(rt.block_on(connection.call("After.close", Json::object()))),
              "error: browser connection closed");
    EXPECT_EQ(server.next_received(50ms), std::nullopt);  // nothing was sent
  }
}

// Routing is exercised on a connection without a socket, feeding dispatch directly.
struct Routing : ::testing::Test {
  base::Runtime rt{2};
  base::Receiver<std::string> outgoing;
  std::optional<CdpConnection> connection;
  Routing() {
    auto [tx, rx] = base::make_channel<std::string>(rt.executor());
    outgoing = std::move(rx);
    connection = CdpConnection::detached(rt.executor(), std::move(tx));
  }
  base::Receiver<CdpEvent> subscribe(const std::string& session) {
    auto [tx, rx] = base::make_channel<CdpEvent>(rt.executor());
    connection->subscribe(session, std::move(tx));
    return std::move(rx);
  }
  void event(const std::string& method, const std::string& session, Json params = nullptr) {
    Json message = {{"method", method}, {"sessionId", session}};
    if (!params.is_null()) message["params"] = std::move(params);
    connection->dispatch(message);
  }
  static std::vector<std::string> drain(base::Receiver<CdpEvent>& events) {
    std::vector<std::string> out;
    while (auto e = events.try_recv()) out.push_back(e->method + "@" + e->session_id + (e->params.is_null() ? "" : e->params.dump()));
    return out;
  }
};

TEST_F(Routing, DeliversEventsOfSubscribedSessionsOnly) {
  auto page = subscribe("S");
  event("Page.loadEventFired", "S", {{"timestamp", 1}});
  event("Page.loadEventFired", "T");                              // never subscribed
  connection->dispatch({{"method", "Target.targetCreated"}});     // browser-wide
  connection->dispatch({{"method", 5}, {"sessionId", "S"}});      // method not a string
  connection->dispatch({{"id", "7"}, {"method", "Odd.id"}, {"sessionId", "S"}});  // an event after all
  EXPECT_EQ(drain(page), (std::vector<std::string>{R"(Page.loadEventFired@S{"timestamp":1})", "Odd.id@S"}));
}

TEST_F(Routing, FollowsAttachedChildrenUntilTheyDetach) {
  auto page = subscribe("S");
  event("Target.attachedToTarget", "S", {{"sessionId", "C"}});
  event("Runtime.consoleAPICalled", "C");
  event("Target.attachedToTarget", "C", {{"sessionId", "G"}});  // a grandchild, through the child
  event("Network.requestWillBeSent", "G");
  event("Target.detachedFromTarget", "S", {{"sessionId", "C"}});
  event("Runtime.consoleAPICalled", "C");  // dropped now
  EXPECT_EQ(drain(page), (std::vector<std::string>{
                             R"(Target.attachedToTarget@S{"sessionId":"C"})", "Runtime.consoleAPICalled@C",
                             R"(Target.attachedToTarget@C{"sessionId":"G"})", "Network.requestWillBeSent@G",
                             R"(Target.detachedFromTarget@S{"sessionId":"C"})"}));
}

TEST_F(Routing, UnsubscribingRemovesEverySessionOfTheChannel) {
  for (std::string removed : {"S", "C"}) {
    auto page = subscribe("S");
    auto other = subscribe("O");
    event("Target.attachedToTarget", "S", {{"sessionId", "C"}});
    connection->unsubscribe(removed);
    connection->unsubscribe("never-subscribed");
    event("A.event", "S");
    event("B.event", "C");
    event("C.event", "O");
    EXPECT_EQ(drain(page), (std::vector<std::string>{R"(Target.attachedToTarget@S{"sessionId":"C"})"})) << removed;
    EXPECT_EQ(rt.block_on(page.recv()), std::nullopt) << "the page's channel ends";
    EXPECT_EQ(drain(other), (std::vector<std::string>{"C.event@O"}));
    connection->unsubscribe("O");
  }
}

TEST_F(Routing, ASecondSubscriptionReplacesTheFirst) {
  auto first = subscribe("S");
  auto second = subscribe("S");
  event("A.event", "S");
  EXPECT_EQ(rt.block_on(first.recv()), std::nullopt);
  EXPECT_EQ(drain(second), (std::vector<std::string>{"A.event@S"}));
}

TEST_F(Routing, ACallAfterTheCloseFailsAtOnceAndSendsNothing) {
  connection->mark_closed();
  EXPECT_EQ(describe(rt.block_on(connection->call("X.y", Json::object()))), "error: browser connection closed");
  EXPECT_EQ(outgoing.try_recv(), std::nullopt);
}

TEST_F(Routing, ACallWhoseQueueIsGoneFailsAtOnce) {
  outgoing.close();
  EXPECT_EQ(describe(rt.block_on(connection->call("X.y", Json::object()))), "error: browser connection closed");
}

}  // namespace
}  // namespace mvd::browser
