#include "journey/page/values.h"

#include <gtest/gtest.h>

#include <limits>

namespace mvd::journey {
namespace {

using base::Json;

TEST(PageValues, StepErrors) {
  EXPECT_EQ(browser_step_error(base::Error{"Page.navigate: Cannot navigate to invalid URL"}),
            StepError::error("browser: Page.navigate: Cannot navigate to invalid URL"));
  EXPECT_EQ(browser_step_error(base::Error{"browser connection closed"}),
            StepError::error("browser: browser connection closed"));
}

TEST(PageValues, JsonStrField) {
  EXPECT_EQ(json_str_field(Json::parse(R"({"targetId":"T1"})"), "targetId"), "T1");
  EXPECT_EQ(json_str_field(Json::parse(R"({"targetId":7})"), "targetId"), "");
  EXPECT_EQ(json_str_field(Json::parse(R"({})"), "targetId"), "");
  EXPECT_EQ(json_str_field(Json::parse(R"(["targetId"])"), "targetId"), "");
}

TEST(PageValues, MainFrameEvents) {
  EXPECT_TRUE(is_main_frame_event(Json::parse(R"({"frameId":"F"})"), "F"));
  EXPECT_FALSE(is_main_frame_event(Json::parse(R"({"frameId":"G"})"), "F"));
  EXPECT_FALSE(is_main_frame_event(Json::parse(R"({"frameId":5})"), "5"));
  EXPECT_FALSE(is_main_frame_event(nullptr, "F"));
}

TEST(PageValues, ExceptionText) {
  struct Case {
    std::string_view details;
    std::string_view want;
  };
  const Case cases[] = {
      {R"({"exception":{"description":"Error: boom\n    at <anonymous>:1:7"},"text":"Uncaught"})", "Error: boom"},
      {R"({"exception":{"description":"Error: crlf\r\n    at x"}})", "Error: crlf"},
      {R"({"exception":{"value":3},"text":"Uncaught 3"})", "Uncaught 3"},
      {R"({"exception":{}})", "exception"},
      {R"({"exception":{"description":""}})", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(exception_text(Json::parse(c.details)), c.want) << c.details;
}

TEST(PageValues, ScriptValue) {
  EXPECT_EQ(script_value(Json::parse(R"({"result":{"type":"number","value":3}})")).value(), Json(3));
  EXPECT_EQ(script_value(Json::parse(R"({"result":{"type":"undefined"}})")).value(), Json(nullptr));
  auto thrown = script_value(Json::parse(R"({"result":{},"exceptionDetails":{"text":"Uncaught","exception":{"description":"TypeError: x\nstack"}}})"));
  ASSERT_FALSE(thrown);
  EXPECT_EQ(thrown.error(), StepError::error("page script: TypeError: x"));
}

TEST(PageValues, QuadCenter) {
  EXPECT_EQ(quad_center(Json::parse(R"({"quads":[[0,0,10,0,10,20,0,20]]})")), (std::pair{5.0, 10.0}));
  EXPECT_EQ(quad_center(Json::parse(R"({"quads":[[1,2,3],[0,0,4,0,4,4,0,4]]})")), (std::pair{2.0, 2.0}));
  EXPECT_EQ(quad_center(Json::parse(R"({"quads":[[0,"a",8,0,8,8,0,8]]})")), (std::pair{4.0, 4.0}));
  EXPECT_FALSE(quad_center(Json::parse(R"({"quads":[]})")));
  EXPECT_FALSE(quad_center(Json::parse(R"({})")));
}

TEST(PageValues, MouseEventParams) {
  EXPECT_EQ(mouse_event_params("mouseMoved", 1.5, 2, 3).dump(), R"({"button":"none","type":"mouseMoved","x":1.5,"y":2.0})");
  EXPECT_EQ(mouse_event_params("mousePressed", 1, 2, 2).dump(),
            R"({"button":"left","clickCount":2,"type":"mousePressed","x":1.0,"y":2.0})");
  EXPECT_EQ(mouse_event_params("mouseReleased", std::numeric_limits<double>::infinity(), 2, 1).dump(),
            R"({"button":"left","clickCount":1,"type":"mouseReleased","x":null,"y":2.0})");
}

}  // namespace
}  // namespace mvd::journey
