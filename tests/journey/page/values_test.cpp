/*
 * Checks the small helpers that turn Chrome DevTools Protocol replies and events into journey
 * values: browser step errors, main-frame checks, exception text, evaluation results, element
 * centres, and the mouse and key events sent to the page. Each test parses a literal JSON reply
 * through the protocol readers and compares what the helper returns, so the cases also show which
 * malformed inputs are tolerated.
 */
#include "journey/page/values.h"

#include <gtest/gtest.h>

#include <limits>

#include "browser/cdp/protocol/dom.h"
#include "browser/cdp/protocol/page.h"

namespace mvd::journey {
namespace {

using base::Json;
namespace cdp = browser::cdp;

TEST(PageValues, StepErrors) {
  // Any browser error becomes an error-kind StepError, with its text kept whole behind a "browser:
  // " prefix.
  EXPECT_EQ(browser_step_error(base::Error{"Page.navigate: Cannot navigate to invalid URL"}),
            StepError::error("browser: Page.navigate: Cannot navigate to invalid URL"));
  EXPECT_EQ(browser_step_error(base::Error{"browser connection closed"}),
            StepError::error("browser: browser connection closed"));
}

TEST(PageValues, MainFrameEvents) {
  const auto main_frame = [](const Json& params, std::string_view target) {
    return is_main_frame(cdp::read_event<cdp::page::FrameStartedLoading>(params).frame_id, target);
  };
  EXPECT_TRUE(main_frame(Json::parse(R"({"frameId":"F"})"), "F"));
  EXPECT_FALSE(main_frame(Json::parse(R"({"frameId":"G"})"), "F"));
  // A numeric frameId never matches, even when its digits equal the target id.
  EXPECT_FALSE(main_frame(Json::parse(R"({"frameId":5})"), "5"));
  EXPECT_FALSE(main_frame(nullptr, "F"));
  // A page whose target id came back empty has no frame without an id for its own.
  EXPECT_FALSE(main_frame(Json::parse(R"({})"), ""));
}

TEST(PageValues, ExceptionText) {
  struct Case {
    std::string_view details;
    std::string_view want;
  };
  // The message is the description's first line, with a trailing carriage return dropped. Without
  // a description the text field is used, and with neither the fixed word "exception". An empty
  // description stays empty and does not fall back.
  const Case cases[] = {
      {R"({"exception":{"description":"Error: boom\n    at <anonymous>:1:7"},"text":"Uncaught"})", "Error: boom"},
      {R"({"exception":{"description":"Error: crlf\r\n    at x"}})", "Error: crlf"},
      {R"({"exception":{"value":3},"text":"Uncaught 3"})", "Uncaught 3"},
      {R"({"exception":{}})", "exception"},
      {R"({"exception":{"description":""}})", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(exception_text(Json::parse(c.details)), c.want) << c.details;
}

// Runs a raw Runtime.evaluate reply through the loose reader and script_value in one call.
StepOutcome<Json> script_value_of(std::string_view reply) {
  return script_value(cdp::read_loosely<cdp::runtime::Evaluation>(Json::parse(reply)));
}

TEST(PageValues, ScriptValue) {
  EXPECT_EQ(script_value_of(R"({"result":{"type":"number","value":3}})").value(), Json(3));
  // Both undefined and an object whose value is null come back as JSON null.
  EXPECT_EQ(script_value_of(R"({"result":{"type":"undefined"}})").value(), Json(nullptr));
  EXPECT_EQ(script_value_of(R"({"result":{"type":"object","value":null}})").value(), Json(nullptr));
  // A thrown script gives an error-kind StepError: "page script: " followed by the exception text,
  // here the first line of the description.
  auto thrown = script_value_of(R"({"result":{},"exceptionDetails":{"text":"Uncaught","exception":{"description":"TypeError: x\nstack"}}})");
  ASSERT_FALSE(thrown);
  EXPECT_EQ(thrown.error(), StepError::error("page script: TypeError: x"));
  // Details of any kind mean the script threw.
  auto bare = script_value_of(R"({"result":{"value":1},"exceptionDetails":null})");
  ASSERT_FALSE(bare);
  EXPECT_EQ(bare.error(), StepError::error("page script: exception"));
}

TEST(PageValues, QuadCenter) {
  const auto center = [](std::string_view reply) {
    return quad_center(cdp::read_loosely<cdp::dom::GetContentQuads::Reply>(Json::parse(reply)).quads);
  };
  // The centre averages the quad's four corners: x = (0+10+10+0)/4 = 5 and y = (0+0+20+20)/4 = 10.
  EXPECT_EQ(center(R"({"quads":[[0,0,10,0,10,20,0,20]]})"), (std::pair{5.0, 10.0}));
  // A quad with fewer than eight numbers is passed over, and the next quad is used.
  EXPECT_EQ(center(R"({"quads":[[1,2,3],[0,0,4,0,4,4,0,4]]})"), (std::pair{2.0, 2.0}));
  // The string entry reads as 0, so y = (0+0+8+8)/4 = 4.
  EXPECT_EQ(center(R"({"quads":[[0,"a",8,0,8,8,0,8]]})"), (std::pair{4.0, 4.0}));
  // Empty, non-array or missing quads give no centre.
  EXPECT_FALSE(center(R"({"quads":[]})"));
  EXPECT_FALSE(center(R"({"quads":{}})"));
  EXPECT_FALSE(center(R"({})"));
}

TEST(PageValues, MouseEventParams) {
  const auto sent = [](const cdp::input::DispatchMouseEvent& event) { return cdp::params_of(event).dump(); };
  // Only mouseMoved uses button "none" and leaves out clickCount. Coordinates are written as
  // doubles, so y = 2 dumps as 2.0.
  EXPECT_EQ(sent(mouse_event_params("mouseMoved", 1.5, 2, 3)), R"({"button":"none","type":"mouseMoved","x":1.5,"y":2.0})");
  EXPECT_EQ(sent(mouse_event_params("mousePressed", 1, 2, 2)),
            R"({"button":"left","clickCount":2,"type":"mousePressed","x":1.0,"y":2.0})");
  // An infinite coordinate dumps as JSON null.
  EXPECT_EQ(sent(mouse_event_params("mouseReleased", std::numeric_limits<double>::infinity(), 2, 1)),
            R"({"button":"left","clickCount":1,"type":"mouseReleased","x":null,"y":2.0})");
}

TEST(PageValues, KeyEventParams) {
  struct Case {
    std::string_view combination;
    std::string_view down;
    std::string_view up;
  };
  // Modifier bits here are Control 2, Meta 4 and Shift 8. Control or Meta combinations, and keys
  // without text such as Tab, send rawKeyDown with no text. Printable keys and Enter ("\r") send
  // keyDown with text and unmodifiedText, and Shift keeps the text. Key-up events never carry
  // text.
  const Case cases[] = {
      {"Control+a",
       R"({"code":"KeyA","key":"a","modifiers":2,"type":"rawKeyDown","windowsVirtualKeyCode":65})",
       R"({"code":"KeyA","key":"a","modifiers":2,"type":"keyUp","windowsVirtualKeyCode":65})"},
      {"a",
       R"({"code":"KeyA","key":"a","modifiers":0,"text":"a","type":"keyDown","unmodifiedText":"a","windowsVirtualKeyCode":65})",
       R"({"code":"KeyA","key":"a","modifiers":0,"type":"keyUp","windowsVirtualKeyCode":65})"},
      {"Shift+a",
       R"({"code":"KeyA","key":"a","modifiers":8,"text":"a","type":"keyDown","unmodifiedText":"a","windowsVirtualKeyCode":65})",
       R"({"code":"KeyA","key":"a","modifiers":8,"type":"keyUp","windowsVirtualKeyCode":65})"},
      {"Enter",
       R"({"code":"Enter","key":"Enter","modifiers":0,"text":"\r","type":"keyDown","unmodifiedText":"\r","windowsVirtualKeyCode":13})",
       R"({"code":"Enter","key":"Enter","modifiers":0,"type":"keyUp","windowsVirtualKeyCode":13})"},
      {"Tab", R"({"code":"Tab","key":"Tab","modifiers":0,"type":"rawKeyDown","windowsVirtualKeyCode":9})",
       R"({"code":"Tab","key":"Tab","modifiers":0,"type":"keyUp","windowsVirtualKeyCode":9})"},
      {"Meta+Enter",
       R"({"code":"Enter","key":"Enter","modifiers":4,"type":"rawKeyDown","windowsVirtualKeyCode":13})",
       R"({"code":"Enter","key":"Enter","modifiers":4,"type":"keyUp","windowsVirtualKeyCode":13})"},
  };
  for (const auto& c : cases) {
    auto combo = parse_key_combo(c.combination);
    ASSERT_TRUE(combo) << c.combination;
    auto [down, up] = key_event_params(*combo);
    EXPECT_EQ(cdp::params_of(down).dump(), c.down) << c.combination;
    EXPECT_EQ(cdp::params_of(up).dump(), c.up) << c.combination;
  }
}

}  // namespace
}  // namespace mvd::journey
