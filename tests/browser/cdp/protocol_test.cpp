// Typed commands on the wire and typed replies and events read from it: the bytes each
// command is sent as, the errors of a failed command, and what the forgiving reading of
// replies and events makes of members that are missing or of another kind.

#include <gtest/gtest.h>

#include <cmath>

#include "browser/cdp/protocol/accessibility.h"
#include "browser/cdp/protocol/browser.h"
#include "browser/cdp/protocol/call.h"
#include "browser/cdp/protocol/dom.h"
#include "browser/cdp/protocol/emulation.h"
#include "browser/cdp/protocol/fetch.h"
#include "browser/cdp/protocol/input.h"
#include "browser/cdp/protocol/network.h"
#include "browser/cdp/protocol/page.h"
#include "browser/cdp/protocol/runtime.h"
#include "browser/cdp/protocol/target.h"
#include "support/scripted_browser.h"

namespace mvd::browser {
namespace {

using base::Json;

using test::run_on;
using test::ScriptedBrowser;

// Sends the command on session "S" and gives the text it went out as, without its id.
template <class C>
std::string wire(const C& command) {
  // Each call gets a fresh scripted browser, so the single recorded message belongs to this
  // command alone; the id is dropped so the expected text does not depend on it.
  ScriptedBrowser browser;
  auto sent = run_on(browser.runtime, cdp::call(*browser.connection, command, std::string("S")));
  // A failed send is reported, but the recorded text is still returned, so the comparison shows
  // what, if anything, went out.
  EXPECT_TRUE(sent) << (sent ? "" : sent.error().message);
  auto commands = browser.sent();
  // Any count other than one becomes a text that can never equal an expected message, so the
  // caller's comparison fails with the count in its output.
  if (commands.size() != 1) return "sent " + std::to_string(commands.size()) + " commands";
  auto message = commands.front();
  message.erase("id");
  // The whole dump is compared as one string, so every expected text below lists each object's
  // keys alphabetically, in the order dump gives them.
  return message.dump();
}

// All commands are encoded before any comparison, and each pair is checked with EXPECT, so one
// failing case does not hide the rest.
TEST(CdpProtocol, CommandsGoOutAsTheBrowserHasAlwaysBeenSentThem) {
  cdp::runtime::CallFunctionOn call;
  call.object_id = "O1";
  call.function_declaration = "function () {}";
  // The three arguments cover a null value, a string value and an object reference; the expected
  // text shows each argument carrying only the member that was set.
  call.arguments.resize(3);
  call.arguments[0].value = Json(nullptr);
  call.arguments[1].value = Json("x");
  call.arguments[2].object_id = "O2";
  call.return_by_value = true;
  call.await_promise = true;
  cdp::input::DispatchMouseEvent move;
  move.type = "mouseMoved";
  move.x = 2;
  // NaN serves as the non-finite value, while x is a whole number, so the expected 2.0 shows it is
  // still written as a float.
  move.y = std::nan("");
  move.button = "none";
  // Only the expression is set, and the expected text shows returnByValue written out as false.
  cdp::runtime::Evaluate evaluate;
  evaluate.expression = "1";
  // The png capture leaves quality unset and its expected text has no quality member; the jpeg one
  // writes quality 80.
  cdp::page::CaptureScreenshot png;
  png.format = "png";
  cdp::page::CaptureScreenshot jpeg;
  jpeg.format = "jpeg";
  jpeg.quality = 80;
  const std::pair<std::string, std::string> cases[] = {
      // Empty params are an empty object.
      {wire(cdp::page::Enable{}), R"({"method":"Page.enable","params":{},"sessionId":"S"})"},
      // Sizes and the scale factor are JSON integers.
      {wire(cdp::target::CreateTarget{.url = "about:blank", .browser_context_id = "C", .width = 800, .height = 600}),
       R"({"method":"Target.createTarget","params":{"browserContextId":"C","height":600,"url":"about:blank","width":800},"sessionId":"S"})"},
      {wire(cdp::emulation::SetDeviceMetricsOverride{.width = 1280, .height = 800}),
       R"({"method":"Emulation.setDeviceMetricsOverride","params":{"deviceScaleFactor":1,"height":800,"mobile":false,"width":1280},"sessionId":"S"})"},
      // Coordinates are floats, and null when not finite; a move has no click count.
      {wire(move),
       R"({"method":"Input.dispatchMouseEvent","params":{"button":"none","type":"mouseMoved","x":2.0,"y":null},"sessionId":"S"})"},
      // Values taken from the browser go back as they came, null included.
      {wire(cdp::dom::ResolveNode{.backend_node_id = Json(nullptr)}),
       R"({"method":"DOM.resolveNode","params":{"backendNodeId":null},"sessionId":"S"})"},
      {wire(cdp::accessibility::QueryAXTree{.node_id = Json(7), .role = "button"}),
       R"({"method":"Accessibility.queryAXTree","params":{"nodeId":7,"role":"button"},"sessionId":"S"})"},
      {wire(cdp::fetch::FailRequest{.request_id = Json("interception-1"), .error_reason = "BlockedByClient"}),
       R"({"method":"Fetch.failRequest","params":{"errorReason":"BlockedByClient","requestId":"interception-1"},"sessionId":"S"})"},
      // An evaluation for a remote object says nothing of promises.
      {wire(evaluate),
       R"({"method":"Runtime.evaluate","params":{"expression":"1","returnByValue":false},"sessionId":"S"})"},
      {wire(call),
       R"({"method":"Runtime.callFunctionOn","params":{"arguments":[{"value":null},{"value":"x"},{"objectId":"O2"}],"awaitPromise":true,"functionDeclaration":"function () {}","objectId":"O1","returnByValue":true},"sessionId":"S"})"},
      {wire(png),
       R"({"method":"Page.captureScreenshot","params":{"format":"png"},"sessionId":"S"})"},
      {wire(jpeg),
       R"({"method":"Page.captureScreenshot","params":{"format":"jpeg","quality":80},"sessionId":"S"})"},
      {wire(cdp::fetch::Enable{.patterns = {{.url_pattern = "*", .request_stage = "Request"}}}),
       R"({"method":"Fetch.enable","params":{"patterns":[{"requestStage":"Request","urlPattern":"*"}]},"sessionId":"S"})"},
  };
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

// One scripted browser serves three calls in turn: a reply read into a typed result, a command the
// script fails, and a call made after the connection is closed.
TEST(CdpProtocol, RepliesAreTypedAndErrorsKeepTheirText) {
  ScriptedBrowser browser;
  // Every command gets this reply; the id is long enough that moving it out exercises a heap-held
  // string, not a short in-place one.
  browser.result = [](const Json&) -> Json { return {{"browserContextId", "a context id long enough to live on the heap"}}; };
  // Only Target.createTarget fails, so CreateBrowserContext below still gets the reply above.
  browser.fails["Target.createTarget"] = "boom";
  // A command whose strings live on the heap, moved into the call.
  auto made = run_on(browser.runtime, [](CdpConnection connection) -> base::Awaitable<base::Result<std::string>> {
    cdp::target::CreateBrowserContext creating{.dispose_on_detach = true,
                                               .proxy_server = "http://127.0.0.1:1/a/rather/long/text",
                                               .proxy_bypass_list = "<-loopback>;a.test;a.test.;b.test"};
    // Passing the command as an rvalue checks that call accepts a moved command with heap-held
    // strings and still sends it and reads its reply.
    auto context = co_await cdp::call(connection, std::move(creating));
    // A failed call passes its error through unchanged, so the assertion below would print its
    // message.
    if (!context) co_return context.error();
    // The id is moved out of the typed reply, which must still hold the full string of the
    // scripted reply.
    co_return std::move(context->browser_context_id);
  }(*browser.connection));
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_EQ(*made, "a context id long enough to live on the heap");

  cdp::target::CreateTarget creating;
  creating.url = "about:blank";
  auto failed = run_on(browser.runtime, cdp::call(*browser.connection, creating));
  ASSERT_FALSE(failed);
  // The error text is the method name, a colon and the message the script gave for it.
  EXPECT_EQ(failed.error().message, "Target.createTarget: boom");

  // After mark_closed, the call fails with the connection's own message rather than a reply from
  // the script.
  browser.connection->mark_closed();
  auto closed = run_on(browser.runtime, cdp::call(*browser.connection, cdp::browser::GetVersion{}));
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().message, "browser connection closed");
}

// call only builds an awaitable: later is made first but awaited second, so the recorded order
// shows nothing went out when it was made.
TEST(CdpProtocol, NothingIsSentBeforeTheCallIsAwaited) {
  ScriptedBrowser browser;
  auto later = cdp::call(*browser.connection, cdp::page::Enable{});
  auto first = run_on(browser.runtime, cdp::call(*browser.connection, cdp::dom::Enable{}));
  ASSERT_TRUE(first);
  ASSERT_TRUE(run_on(browser.runtime, std::move(later)));
  auto commands = browser.sent();
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0]["method"], "DOM.enable");
  EXPECT_EQ(commands[1]["method"], "Page.enable");
}

// The target id comes out empty whenever the member is not a string or the reply is not an object,
// including null and an array holding the key's name.
TEST(CdpProtocol, AnIdTheReplyLacksIsEmpty) {
  struct Case {
    Json reply;
    std::string want;
  };
  const Case cases[] = {
      {Json::parse(R"({"targetId":"T1"})"), "T1"},
      {Json::parse(R"({"targetId":7})"), ""},
      {Json::parse(R"({"targetId":null})"), ""},
      {Json::parse(R"({})"), ""},
      {Json::parse(R"(["targetId"])"), ""},
      {nullptr, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cdp::read_loosely<cdp::target::CreateTarget::Reply>(c.reply).target_id, c.want) << c.reply.dump();
  }
}

// Members are checked one by one: those that fit are read, and those of another kind keep their
// default without spoiling the rest.
TEST(CdpProtocol, RepliesReadWhatFitsAndKeepDefaultsForTheRest) {
  auto navigated = cdp::read_loosely<cdp::page::Navigate::Reply>(Json::parse(R"({"loaderId":"L","errorText":5})"));
  EXPECT_EQ(navigated.loader_id, "L");
  // errorText was the number 5, not a string, so the optional stays empty rather than holding a
  // converted text.
  EXPECT_FALSE(navigated.error_text);

  auto document = cdp::read_loosely<cdp::dom::GetDocument::Reply>(Json::parse(R"({"root":{"backendNodeId":1}})"));
  // A missing nodeId stays a null JSON value.
  EXPECT_EQ(document.root.node_id, Json(nullptr));
  document = cdp::read_loosely<cdp::dom::GetDocument::Reply>(Json::parse(R"({"root":{"nodeId":"odd"}})"));
  // node_id is kept as raw JSON, so a string is taken as it is, unlike typed members, which drop a
  // value of the wrong kind.
  EXPECT_EQ(document.root.node_id, Json("odd"));

  auto resolved = cdp::read_loosely<cdp::dom::ResolveNode::Reply>(Json::parse(R"({"object":{"objectId":3}})"));
  // objectId 3 is a number, so the optional string stays empty.
  EXPECT_FALSE(resolved.object.object_id);

  // The nodes of a tree are taken out of the reply, not copied.
  auto reply = Json::parse(R"({"nodes":[{"nodeId":"1","name":{"value":"a long name that needs the heap"}}],"x":1})");
  // take_loosely works on a non-const reply and moves the nodes out, which is why the moved node's
  // slot in reply reads as null afterwards.
  auto tree = cdp::take_loosely<cdp::accessibility::Tree>(reply);
  ASSERT_EQ(tree.nodes.size(), 1u);
  EXPECT_EQ(tree.nodes[0]["name"]["value"], "a long name that needs the heap");
  EXPECT_EQ(reply["nodes"][0], Json(nullptr));
  // nodes given as an object instead of an array is read as no nodes at all.
  EXPECT_TRUE(cdp::read_loosely<cdp::accessibility::Tree>(Json::parse(R"({"nodes":{}})")).nodes.empty());
}

// Event params are read as forgivingly as replies: members that fit are read, the others keep
// their defaults, and a nested member of the wrong kind leaves its optional empty.
TEST(CdpProtocol, EventsReadWhatFitsAndKeepDefaultsForTheRest) {
  auto paused = cdp::read_event<cdp::fetch::RequestPaused>(
      Json::parse(R"({"request":{"url":"http://a.test/"},"resourceType":"Document","frameId":"F"})"));
  EXPECT_EQ(paused.request_id, Json(nullptr));  // answered with a null id all the same
  EXPECT_EQ(paused.request.url, "http://a.test/");
  EXPECT_EQ(paused.resource_type, "Document");
  EXPECT_EQ(paused.frame_id, "F");
  // requestId 12 is kept as raw JSON, but the url 3 is not a string and falls back to empty, and
  // the absent frameId stays unset.
  paused = cdp::read_event<cdp::fetch::RequestPaused>(Json::parse(R"({"requestId":12,"request":{"url":3}})"));
  EXPECT_EQ(paused.request_id, Json(12));
  EXPECT_EQ(paused.request.url, "");
  EXPECT_FALSE(paused.frame_id);

  // Each case gives event params and whether the frame and its parentId are expected to be
  // present.
  struct Frame {
    std::string_view params;
    bool frame;
    bool parent;
  };
  const Frame frames[] = {
      {R"({"frame":{"id":"T"}})", true, false},
      {R"({"frame":{"id":"T","parentId":"P"}})", true, true},
      {R"({"frame":{"id":"T","parentId":null}})", true, true},  // there all the same
      {R"({"frame":"T"})", false, false},
      {R"({})", false, false},
  };
  for (const auto& f : frames) {
    auto navigated = cdp::read_event<cdp::page::FrameNavigated>(Json::parse(f.params));
    // ASSERT ends the test on a mismatch, so frame-> below is only reached when the frame really
    // is present.
    ASSERT_EQ(navigated.frame.has_value(), f.frame) << f.params;
    if (f.frame) {
      EXPECT_EQ(navigated.frame->parent_id.has_value(), f.parent) << f.params;
    }
  }

  // A numeric sessionId leaves the optional session id empty.
  EXPECT_FALSE(cdp::read_event<cdp::target::AttachedToTarget>(Json::parse(R"({"sessionId":5})")).session_id);
  auto attached = cdp::read_event<cdp::target::AttachedToTarget>(
      Json::parse(R"({"sessionId":"C","targetInfo":{"targetId":"T2","type":"iframe"}})"));
  EXPECT_EQ(attached.session_id, "C");
  EXPECT_EQ(attached.target_info.target_id, "T2");
  EXPECT_EQ(cdp::read_event<cdp::network::WebSocketCreated>(Json::parse(R"({"url":"wss://b.test/"})")).url,
            "wss://b.test/");
}

}  // namespace
}  // namespace mvd::browser
