/*
 * Exercises CdpConnection, the client end of the DevTools protocol, in two settings. First it runs
 * over a real pipe pair, with a PipePeer thread acting as the browser. Then the Routing fixture
 * runs it without a pipe: tests inject parsed messages through dispatch or raw text through
 * receive, and read the commands it would write from a channel. Commands are NUL-framed JSON
 * numbered from one, and replies are matched back by id. Events reach subscribers by session,
 * including child sessions attached below them. A session's pending calls end when its target
 * crashes or detaches, or when the connection closes.
 */
#include "browser/cdp/connection.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <thread>

#include "base/async/deadline.h"

namespace mvd::browser {
namespace {

using namespace std::chrono_literals;
using base::Awaitable;
using base::Json;
namespace asio = boost::asio;

// Flattens an outcome into one comparable string, so success and failure can be checked with a
// single EXPECT_EQ. The string is the reply's dump, or 'error: ' followed by the message.
std::string describe(const base::Result<Json>& outcome) {
  return outcome ? outcome->dump() : "error: " + outcome.error().message;
}

// The browser's side of the pipe pair: records what the connection sends (NUL-ended
// messages on the browser's descriptor 3) and answers through `responder` or by hand.
class PipePeer {
 public:
  using Responder = std::function<std::optional<std::string>(const std::string&)>;
  // Builds two pipes: commands carry what the connection writes, replies carry the peer's answers
  // back. The peer keeps the command read end and the reply write end. The other two ends wait
  // until connect moves them into the connection. The reader thread starts at once and must be
  // joined before the members are destroyed.
  explicit PipePeer(Responder responder = {}) : responder_(std::move(responder)) {
    auto commands = base::make_pipe().value();
    auto replies = base::make_pipe().value();
    commands_ = std::move(commands.read);
    replies_ = std::move(replies.write);
    to_browser_ = std::move(commands.write);
    from_browser_ = std::move(replies.read);
    reader_ = std::thread([this] { read_commands(); });
  }
  // join waits for read_commands, which stops only when read on the command pipe returns end of
  // file or an error. That happens only after the write end handed to the connection is closed.
  ~PipePeer() {
    close();
    reader_.join();
  }
  // Moves the stored ends out, so it is meant to be called once per peer.
  CdpConnection connect(base::Executor executor) {
    return CdpConnection::over_pipe(std::move(executor), std::move(to_browser_), std::move(from_browser_));
  }
  // Pops the oldest message the connection sent, waiting up to limit. nullopt means nothing
  // arrived in time, which some tests use to show that nothing was sent.
  std::optional<std::string> next_received(std::chrono::milliseconds limit = 5s) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, limit, [&] { return !received_.empty(); })) return std::nullopt;
    auto message = std::move(received_.front());
    received_.pop_front();
    return message;
  }
  // Writes the bytes as given, without adding a NUL, so tests can merge or split messages. After
  // close resets the reply end, writes are skipped. write_mutex_ keeps test writes and responder
  // answers from interleaving or racing close.
  void send_raw(std::string_view bytes) {
    std::lock_guard lock(write_mutex_);
    if (replies_) [[maybe_unused]] auto n = ::write(replies_.get(), bytes.data(), bytes.size());
  }
  void send_text(std::string message) { send_raw(message.append(1, '\0')); }
  // The browser's end of its answers goes, as when it exits.
  void close() {
    std::lock_guard lock(write_mutex_);
    replies_.reset();
  }

 private:
  // Reassembles NUL-ended messages from arbitrary read chunks. Each complete one is answered first
  // and then queued for next_received.
  void read_commands() {
    std::string pending;
    char chunk[4096];
    for (ssize_t got; (got = ::read(commands_.get(), chunk, sizeof chunk)) > 0;) {
      pending.append(chunk, static_cast<std::size_t>(got));
      // Loops because one chunk may hold several messages. An unfinished tail stays in pending for
      // the next read.
      for (auto end = pending.find('\0'); end != std::string::npos; end = pending.find('\0')) {
        auto message = pending.substr(0, end);
        pending.erase(0, end + 1);
        // The answer is written before the message is queued. So when next_received returns a
        // command, its reply is already on the pipe.
        if (responder_) {
          if (auto answer = responder_(message)) send_text(*answer);
        }
        std::lock_guard lock(mutex_);
        received_.push_back(std::move(message));
        changed_.notify_all();
      }
    }
  }

  Responder responder_;
  // commands_ and replies_ are the peer's ends; to_browser_ and from_browser_ belong to the
  // connection once connect runs.
  base::Fd commands_, replies_, to_browser_, from_browser_;
  // mutex_ guards received_ together with changed_; write_mutex_ guards replies_.
  std::mutex mutex_, write_mutex_;
  std::condition_variable changed_;
  std::deque<std::string> received_;
  std::thread reader_;
};

// Answers like a browser would, steered by the method name.
std::optional<std::string> scripted_browser(const std::string& text) {
  // Silent.method gets no reply, so a call on it keeps waiting. The failure methods cover an error
  // with a message, one without a message, a non-object error, an error beside a result, and
  // neither member. Any other method is echoed back with a stray sessionId, which must not appear
  // in the result.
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

TEST(CdpConnection, SplitsMessagesAtNulBytesHoweverTheyArrive) {
  PipePeer peer;
  base::Runtime rt(2);
  auto connection = peer.connect(rt.executor());
  // Both calls are in flight before any reply is sent, and the assertion below waits until the
  // peer holds both. That way ids 1 and 2 are assigned before the replies arrive.
  auto first = base::spawn_future(rt.executor(), connection.call("A.a", Json::object()));
  auto second = base::spawn_future(rt.executor(), connection.call("B.b", Json::object()));
  ASSERT_TRUE(peer.next_received() && peer.next_received());
  // Two replies in one write, the second split across two more.
  peer.send_raw(std::string(R"({"id":1,"result":{"n":1}})") + '\0' + R"({"id":2,"res)");
  // Only this NUL completes the second reply; until then the connection must hold its first half.
  peer.send_raw(std::string(R"(ult":{"n":2}})") + '\0');
  EXPECT_EQ(describe(first.get()), R"({"n":1})");
  EXPECT_EQ(describe(second.get()), R"({"n":2})");
}

TEST(CdpConnection, NumbersCommandsFromOneAndMatchesReplies) {
  PipePeer server(scripted_browser);
  base::Runtime rt(2);
  auto connection = server.connect(rt.executor());
  auto outcomes = rt.block_on([&]() -> Awaitable<std::vector<std::string>> {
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
  // A missing or non-object message becomes the word 'error', and an error beside a result wins
  // over it. A reply with neither member resolves as null rather than failing.
  EXPECT_EQ(outcomes, (std::vector<std::string>{
                          R"({"method":"Browser.getVersion"})",
                          R"({"method":"Page.navigate"})",
                          "error: Fail.withMessage: T",
                          "error: Fail.withoutMessage: error",
                          "error: Fail.notAnObject: error",
                          "error: Both.members: E",
                          "null",
                      }));
  // The command's keys, params included, come out in sorted order (a before url). The sessionId is
  // added only when the call names one.
  EXPECT_EQ(server.next_received(), R"({"id":1,"method":"Browser.getVersion","params":{}})");
  EXPECT_EQ(server.next_received(), R"({"id":2,"method":"Page.navigate","params":{"a":1,"url":"x"},"sessionId":"S1"})");
  // The five failures each consumed an id as well.
  EXPECT_EQ(Json::parse(server.next_received().value())["id"], 3);
}

TEST(CdpConnection, ManyCallersShareOneConnection) {
  PipePeer server(scripted_browser);
  // Eight threads block on their own calls over a four-thread runtime. Every echoed method must
  // reach the caller that sent it, 200 calls in all.
  base::Runtime rt(4);
  auto connection = server.connect(rt.executor());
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

TEST(CdpConnection, SkipsMessagesItCannotUseAndRepairsBadText) {
  PipePeer server;
  base::Runtime rt(2);
  auto connection = server.connect(rt.executor());
  auto pending = base::spawn_future(rt.executor(), connection.call("Target.getTargets", Json::object()));
  ASSERT_TRUE(server.next_received());
  // None of these messages may complete the pending call or close the connection. Only the last
  // one, with numeric id 1, answers it.
  server.send_text("not json");
  server.send_text(std::string(200, '[') + std::string(200, ']'));  // nested too deep
  server.send_text(R"({"id":"1","result":{}})");                  // a string id is no reply
  // The floating-point id 1.0 is not taken as id 1; otherwise the pending call would resolve to {}
  // here.
  server.send_text(R"({"id":1.0,"result":{}})");
  // A negative id matches no call either.
  server.send_text(R"({"id":-1,"result":{}})");
  server.send_text(R"({"id":99,"result":{}})");                   // nobody waits for 99
  server.send_text("");
  // The invalid byte \xFF inside the string is repaired to U+FFFD before parsing, so the reply
  // still parses and is delivered.
  server.send_text("{\"id\":1,\"result\":{\"text\":\"a\xFF\"}}");
  EXPECT_EQ(describe(pending.get()), R"({"text":"a�"})");
  EXPECT_FALSE(connection.is_closed());
}

TEST(CdpConnection, AReplyForACallerThatGaveUpChangesNothing) {
  PipePeer server(scripted_browser);
  base::Runtime rt(2);
  auto connection = server.connect(rt.executor());
  // with_timeout gives up after 20ms and drops the waiting call, but its id 1 stays used.
  auto abandoned = rt.block_on(base::with_timeout(connection.call("Silent.method", Json::object()), 20ms));
  EXPECT_FALSE(abandoned.has_value());
  ASSERT_TRUE(server.next_received());
  // This late reply for id 1 must be dropped quietly. The next call gets id 2 and its own answer.
  server.send_text(R"({"id":1,"result":{"late":true}})");
  EXPECT_EQ(describe(rt.block_on(connection.call("Next.call", Json::object()))), R"({"method":"Next.call"})");
  EXPECT_EQ(Json::parse(server.next_received().value())["id"], 2);
}

// Closing the peer's reply end makes the connection treat the browser as gone. The waiting call
// fails with the closed error and subscribed channels end. Later calls fail without writing
// anything.
TEST(CdpConnection, EndsEveryWaitWhenThePipeEnds) {
  {
    PipePeer server;
    base::Runtime rt(2);
    auto connection = server.connect(rt.executor());
    auto [events_tx, events] = base::make_channel<CdpEvent>(rt.executor());
    connection.subscribe("S", std::move(events_tx));
    auto waiting = base::spawn_future(rt.executor(), connection.call("Silent.method", Json::object()));
    ASSERT_TRUE(server.next_received());
    server.close();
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
  // Without a pipe, whatever the connection would write arrives on outgoing.
  base::Runtime rt{2};
  base::Receiver<std::string> outgoing;
  // Held in an optional so a test can replace it with a fresh connection for each case.
  std::optional<CdpConnection> connection;
  Routing() {
    auto [tx, rx] = base::make_channel<std::string>(rt.executor());
    outgoing = std::move(rx);
    connection = CdpConnection::detached(rt.executor(), std::move(tx));
  }
  // Each subscription gets a new channel; the returned receiver is the test's view of what was
  // routed to that session.
  base::Receiver<CdpEvent> subscribe(const std::string& session) {
    auto [tx, rx] = base::make_channel<CdpEvent>(rt.executor());
    connection->subscribe(session, std::move(tx));
    return std::move(rx);
  }
  // params is omitted entirely when null, like events that carry none.
  void event(const std::string& method, const std::string& session, Json params = nullptr) {
    Json message = {{"method", method}, {"sessionId", session}};
    if (!params.is_null()) message["params"] = std::move(params);
    connection->dispatch(message);
  }
  // Takes only what is already queued, without waiting. Each event is rendered as method@session,
  // followed by its params when present.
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
  // Only S's events arrive. A message whose id is a string is still routed as an event, because a
  // string id never makes a reply.
  EXPECT_EQ(drain(page), (std::vector<std::string>{R"(Page.loadEventFired@S{"timestamp":1})", "Odd.id@S"}));
}

TEST_F(Routing, FollowsAttachedChildrenUntilTheyDetach) {
  auto page = subscribe("S");
  // An attach event whose params name session C makes C's events reach S's subscriber. Attaching G
  // on C likewise routes G there.
  event("Target.attachedToTarget", "S", {{"sessionId", "C"}});
  event("Runtime.consoleAPICalled", "C");
  event("Target.attachedToTarget", "C", {{"sessionId", "G"}});  // a grandchild, through the child
  event("Network.requestWillBeSent", "G");
  // The detach event itself is still delivered through S, but C's later events are dropped.
  event("Target.detachedFromTarget", "S", {{"sessionId", "C"}});
  event("Runtime.consoleAPICalled", "C");  // dropped now
  EXPECT_EQ(drain(page), (std::vector<std::string>{
                             R"(Target.attachedToTarget@S{"sessionId":"C"})", "Runtime.consoleAPICalled@C",
                             R"(Target.attachedToTarget@C{"sessionId":"G"})", "Network.requestWillBeSent@G",
                             R"(Target.detachedFromTarget@S{"sessionId":"C"})"}));
}

TEST_F(Routing, UnsubscribingRemovesEverySessionOfTheChannel) {
  // Runs twice. Unsubscribing by the subscribed session S or by its child C ends the whole
  // channel, covering both sessions. O is untouched, and an unknown name is ignored.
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
    // Removes O so the next round starts with no subscriptions left.
    connection->unsubscribe("O");
  }
}

// Subscribing S again ends the first channel instead of sending each event to both.
TEST_F(Routing, ASecondSubscriptionReplacesTheFirst) {
  auto first = subscribe("S");
  auto second = subscribe("S");
  event("A.event", "S");
  EXPECT_EQ(rt.block_on(first.recv()), std::nullopt);
  EXPECT_EQ(drain(second), (std::vector<std::string>{"A.event@S"}));
}

TEST_F(Routing, ACallAfterTheCloseFailsAtOnceAndSendsNothing) {
  // A closed connection refuses the call before it is queued, so outgoing stays empty.
  connection->mark_closed();
  EXPECT_EQ(describe(rt.block_on(connection->call("X.y", Json::object()))), "error: browser connection closed");
  EXPECT_EQ(outgoing.try_recv(), std::nullopt);
}

TEST_F(Routing, ACallWhoseQueueIsGoneFailsAtOnce) {
  // With the receiving side of outgoing closed, the command cannot be queued, and the call reports
  // the connection as closed.
  outgoing.close();
  EXPECT_EQ(describe(rt.block_on(connection->call("X.y", Json::object()))), "error: browser connection closed");
}

TEST_F(Routing, SentCommandsTravelAheadOfTheirReplies) {
  // send queues the command at once and returns a CdpPending whose reply() is awaited later.
  // Replies can therefore be dispatched in any order.
  auto first = connection->send("A.one", Json::object());
  auto second = connection->send("B.two", Json{{"x", 1}}, "S");
  // Both are on the wire before either is answered, in the order they were sent.
  EXPECT_EQ(outgoing.try_recv(), std::optional<std::string>(R"({"id":1,"method":"A.one","params":{}})"));
  EXPECT_EQ(outgoing.try_recv(), std::optional<std::string>(R"({"id":2,"method":"B.two","params":{"x":1},"sessionId":"S"})"));
  // Answered in reverse order, each reply still reaches its own command by id.
  connection->dispatch({{"id", 2u}, {"result", {{"b", true}}}});
  connection->dispatch({{"id", 1u}, {"error", {{"message", "no"}}}});
  EXPECT_EQ(describe(rt.block_on(second.reply())), R"({"b":true})");
  EXPECT_EQ(describe(rt.block_on(first.reply())), "error: A.one: no");

  // A command dropped unanswered is forgotten: its late reply reaches nobody, and the
  // next command is answered as usual.
  { auto dropped = connection->send("C.three", Json::object()); }
  // Id 3 belonged to the dropped command. Dispatching its reply must not disturb id 4.
  connection->dispatch({{"id", 3u}, {"result", 1}});
  auto fourth = connection->send("D.four", Json::object());
  connection->dispatch({{"id", 4u}, {"result", 4}});
  EXPECT_EQ(describe(rt.block_on(fourth.reply())), "4");

  // Refused at once on a closed connection, without an id.
  connection->mark_closed();
  // reply() resolves at once with the closed error.
  auto refused = connection->send("E.five", Json::object());
  EXPECT_EQ(describe(rt.block_on(refused.reply())), "error: browser connection closed");
}

TEST_F(Routing, AReplyIsReadThroughTheFilterOfItsCommand) {
  // The filter drops every member named "drop" while the reply is read.
  ReplyFilter filter = [](int, Json::parse_event_t event, Json& parsed) {
    // Returning false for a key event makes the parser discard that member along with its whole
    // value, arrays and objects included.
    return !(event == Json::parse_event_t::key && parsed == "drop");
  };
  struct Case {
    std::string text;  // the reply as received; {} stands for the command's id
    std::string want;
  };
  // The filter applies only when the reply begins exactly {"id":N, with id first and no space.
  // Otherwise the reply is read whole, and drop survives.
  const Case cases[] = {
      {R"({"id":{},"result":{"keep":1,"drop":[1,{"a":2}]}})", R"({"keep":1})"},
      {R"({"id": {},"result":{"drop":2}})", R"({"drop":2})"},  // not written as the browser writes: read whole
      {R"({"result":{"drop":3},"id":{}})", R"({"drop":3})"},
  };
  for (const auto& c : cases) {
    auto filtered = connection->send("F.filtered", Json::object(), std::nullopt, filter);
    auto plain = connection->send("P.plain", Json::object());
    auto first = Json::parse(*outgoing.try_recv());
    auto second = Json::parse(*outgoing.try_recv());
    auto text_for = [&](const Json& command) {
      std::string text = c.text;
      text.replace(text.find("{}"), 2, command["id"].dump());
      return text;
    };
    // The plain reply is fed first, so the filtered one must be matched by id and not by order.
    connection->receive(text_for(second));
    connection->receive(text_for(first));
    EXPECT_EQ(describe(rt.block_on(filtered.reply())), c.want) << c.text;
    // A command without a filter gets its reply whole.
    EXPECT_EQ(Json::parse(describe(rt.block_on(plain.reply()))).contains("drop"), true) << c.text;
  }
  // Unparsable text and text nested too deep are dropped; the connection goes on.
  connection->receive("{not json");
  connection->receive(std::string(200, '['));
  auto after = connection->send("A.after", Json::object());
  // The id is read from the sent command rather than assumed, since the earlier cases consumed
  // several ids.
  connection->receive(R"({"id":)" + Json::parse(*outgoing.try_recv())["id"].dump() + R"(,"result":5})");
  EXPECT_EQ(describe(rt.block_on(after.reply())), "5");
}

TEST_F(Routing, TheCallsOfASessionEndWhenItsTargetCrashesOrItDetaches) {
  // Every case speaks of session S (target T), and leaves session O and the browser's
  // own calls alone. P is a session that S's target was attached below.
  const std::string attach_browser_wide = R"({"method":"Target.attachedToTarget","params":{"sessionId":"S","targetInfo":{"targetId":"T"}}})";
  const std::string attach_below_p = R"({"method":"Target.attachedToTarget","sessionId":"P","params":{"sessionId":"S","targetInfo":{"targetId":"T"}}})";
  const std::string crash_on_s = R"({"method":"Inspector.targetCrashed","sessionId":"S","params":{}})";
  const std::string detach_browser_wide = R"({"method":"Target.detachedFromTarget","params":{"sessionId":"S","targetId":"T"}})";
  struct Case {
    std::string name;
    std::vector<std::string> messages;
    std::optional<SessionEnd> end;  // nullopt: S lasts
  };
  // A crash is told either on the session itself or by target id; the latter needs an earlier
  // attach that ties T to S, whether browser-wide or below P. A detach is told through
  // params.sessionId, from any session. The first end wins, so a later detach or crash leaves the
  // recorded kind unchanged. Without a target id or a session id, nothing ends.
  const Case cases[] = {
      {"a crash told on the session", {crash_on_s}, SessionEnd::crashed},
      {"a crash told by target id",
       {attach_browser_wide, R"({"method":"Target.targetCrashed","params":{"targetId":"T","status":"crashed","errorCode":139}})"},
       SessionEnd::crashed},
      {"a crash by id of a target attached below another",
       {attach_below_p, R"({"method":"Target.targetCrashed","params":{"targetId":"T"}})"}, SessionEnd::crashed},
      {"a detach told browser-wide", {detach_browser_wide}, SessionEnd::detached},
      {"a detach told on the session above",
       {R"({"method":"Target.detachedFromTarget","sessionId":"P","params":{"sessionId":"S"}})"}, SessionEnd::detached},
      {"a crash, then the detach of the crashed target", {crash_on_s, detach_browser_wide}, SessionEnd::crashed},
      {"a crash of another target", {attach_browser_wide, R"({"method":"Target.targetCrashed","params":{"targetId":"T2"}})"}, std::nullopt},
      {"a detach, then a crash of the detached target",
       {attach_browser_wide, detach_browser_wide, R"({"method":"Target.targetCrashed","params":{"targetId":"T"}})"},
       SessionEnd::detached},
      {"a crash told on another session", {R"({"method":"Inspector.targetCrashed","sessionId":"X","params":{}})"}, std::nullopt},
      {"a crash without a target id", {attach_browser_wide, R"({"method":"Target.targetCrashed","params":{}})"}, std::nullopt},
      {"a detach naming no session", {R"({"method":"Target.detachedFromTarget","params":{"targetId":"T"}})"}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto [tx, rx] = base::make_channel<std::string>(rt.executor());
    outgoing = std::move(rx);
    // A fresh connection per case restarts the ids and keeps one case's ended session from leaking
    // into the next.
    connection = CdpConnection::detached(rt.executor(), std::move(tx));
    auto page = subscribe("S");
    auto first = connection->send("A.one", Json::object(), "S");
    // This command carries a filter that keeps everything, so ending a session also covers
    // filtered commands.
    auto second = connection->send("B.two", Json::object(), "S", [](int, Json::parse_event_t, Json&) { return true; });
    auto other = connection->send("O.other", Json::object(), "O");
    auto browser_wide = connection->send("W.wide", Json::object());
    std::vector<std::uint64_t> ids;
    while (auto sent = outgoing.try_recv()) ids.push_back(Json::parse(*sent)["id"].get<std::uint64_t>());
    // All four were written, which shows S was still open while they were sent.
    ASSERT_EQ(ids.size(), 4u) << c.name;

    for (const auto& message : c.messages) connection->receive(message);
    EXPECT_EQ(connection->session_end("S"), c.end) << c.name;
    EXPECT_EQ(connection->session_end("O"), std::nullopt) << c.name;
    if (c.end) {
      const std::string how = *c.end == SessionEnd::crashed ? "crashed" : "detached";
      // Ended at once, their replies are no longer awaited; a late one reaches nobody.
      EXPECT_EQ(describe(rt.block_on(first.reply())), "error: A.one: target " + how) << c.name;
      // The late reply to an already ended call is dropped, and the call keeps its ended error.
      connection->dispatch({{"id", ids[1]}, {"result", 2}});
      EXPECT_EQ(describe(rt.block_on(second.reply())), "error: B.two: target " + how) << c.name;
      // A call made after the end fails at once and sends nothing.
      EXPECT_EQ(describe(rt.block_on(connection->call("C.after", Json::object(), std::string("S")))),
                "error: C.after: target " + how)
          << c.name;
      EXPECT_EQ(outgoing.try_recv(), std::nullopt) << c.name;
    } else {
      connection->dispatch({{"id", ids[0]}, {"result", 1}});
      connection->dispatch({{"id", ids[1]}, {"result", 2}});
      EXPECT_EQ(describe(rt.block_on(first.reply())), "1") << c.name;
      EXPECT_EQ(describe(rt.block_on(second.reply())), "2") << c.name;
    }
    // O's call and the browser-wide call are answered normally in every case.
    connection->dispatch({{"id", ids[2]}, {"result", 3}});
    connection->dispatch({{"id", ids[3]}, {"result", 4}});
    EXPECT_EQ(describe(rt.block_on(other.reply())), "3") << c.name;
    EXPECT_EQ(describe(rt.block_on(browser_wide.reply())), "4") << c.name;
    // The events of the session still reach its subscriber, the crash among them.
    std::vector<std::string> heard;
    // Keeps only the method name of each event S's subscriber heard.
    for (const auto& e : drain(page)) heard.push_back(e.substr(0, e.find('@')));
    const bool crash_heard = std::find(heard.begin(), heard.end(), "Inspector.targetCrashed") != heard.end();
    const bool crash_sent = std::find(c.messages.begin(), c.messages.end(), crash_on_s) != c.messages.end();
    // Inspector.targetCrashed on S is heard exactly when it was sent; ending the session does not
    // swallow the event.
    EXPECT_EQ(crash_heard, crash_sent) << c.name;
  }
}

TEST_F(Routing, AfterTheCloseACallOnAnEndedSessionFailsAsClosedToo) {
  auto waiting = connection->send("A.one", Json::object(), "S");
  connection->receive(R"({"method":"Inspector.targetCrashed","sessionId":"S","params":{}})");
  connection->mark_closed();
  // The crash ended A.one before the close, so it keeps the crash error. Once closed, new calls
  // report the closed error, even on S.
  EXPECT_EQ(describe(rt.block_on(waiting.reply())), "error: A.one: target crashed");
  EXPECT_EQ(describe(rt.block_on(connection->call("B.two", Json::object(), std::string("S")))),
            "error: browser connection closed");
  EXPECT_EQ(describe(rt.block_on(connection->call("C.three", Json::object(), std::string("O")))),
            "error: browser connection closed");
}

TEST_F(Routing, OnlyTheLatestSessionEndsAreKept) {
  // Feeds kCdpRememberedSessionEnds + 1 detaches, S0 through SN. The oldest, S0, is forgotten
  // while S1 through SN are kept. The doubled braces in the format string stand for literal
  // braces.
  for (std::size_t i = 0; i <= kCdpRememberedSessionEnds; ++i)
    connection->receive(fmt::format(R"({{"method":"Target.detachedFromTarget","params":{{"sessionId":"S{}"}}}})", i));
  EXPECT_EQ(connection->session_end("S0"), std::nullopt);
  EXPECT_EQ(connection->session_end("S1"), SessionEnd::detached);
  EXPECT_EQ(connection->session_end(fmt::format("S{}", kCdpRememberedSessionEnds)), SessionEnd::detached);
  // A session forgotten this way is taken again: its command goes to the browser.
  auto again = connection->send("A.one", Json::object(), "S0");
  ASSERT_TRUE(outgoing.try_recv());
}

TEST_F(Routing, NoCallOnASessionOutlivesItsEndWhicheverThreadSendsIt) {
  // Callers on other threads send on S while the reader hears its target crash: each
  // call is either sent before the end and released by it, or refused after it.
  constexpr int kThreads = 4, kEach = 300;
  std::atomic<int> sent{0};
  std::vector<std::vector<CdpPending>> calls(kThreads);
  std::vector<std::thread> callers;
  for (int t = 0; t < kThreads; ++t) {
    callers.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        calls[t].push_back(connection->send("X.y", Json::object(), "S"));
        ++sent;
      }
    });
  }
  while (sent.load() < kThreads * kEach / 4) std::this_thread::yield();
  connection->receive(R"({"method":"Inspector.targetCrashed","sessionId":"S","params":{}})");
  for (auto& t : callers) t.join();
  int ended = 0;
  for (auto& of_thread : calls) {
    for (auto& call : of_thread) {
      // The two-second bound turns a call left waiting into a test failure instead of a hang.
      auto outcome = rt.block_on(base::with_timeout(call.reply(), 2s));
      ASSERT_TRUE(outcome.has_value()) << "a call still waits after its session ended";
      if (describe(*outcome) == "error: X.y: target crashed") ++ended;
    }
  }
  // Every call ends as crashed, whether it was sent before the crash and released by it, or
  // refused after.
  EXPECT_EQ(ended, kThreads * kEach);
}

}  // namespace
}  // namespace mvd::browser
