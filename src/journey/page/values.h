#pragma once
// Small pure helpers of the page code: the step errors that lower layers' failures become,
// readers of DevTools replies and events that never fail, and the commands of input.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "browser/cdp/protocol/input.h"
#include "browser/cdp/protocol/runtime.h"
#include "journey/model/step_error.h"
#include "journey/verbs/keys.h"

namespace mvd::journey {

// A failed DevTools command: Error "browser: {}" around the connection's text.
StepError browser_step_error(const base::Error& error);

// Whether an event's frame is the page's main frame: the frame the event names is the
// page's target.
bool is_main_frame(const std::optional<std::string>& frame_id, std::string_view target_id);

// One line telling what a page exception was: its description, else its text, else
// "exception"; only the first line is kept.
std::string exception_text(const base::Json& details);

// The value of an evaluation or function call: Error "page script: {}" when it threw,
// else the value (null when there is none).
StepOutcome<base::Json> script_value(browser::cdp::runtime::Evaluation evaluation);

// A function called on the object, each argument passed by value, the answer returned by
// value once its promise (if any) has settled.
browser::cdp::runtime::CallFunctionOn function_call_params(std::string object_id, std::string_view declaration,
                                                           std::vector<base::Json> arguments);

// The mean of the first quad of 8 numbers among an element's content quads.
std::optional<std::pair<double, double>> quad_center(const std::vector<base::Json>& quads);

// One mouse event at the point; a move presses no button.
browser::cdp::input::DispatchMouseEvent mouse_event_params(std::string_view kind, double x, double y,
                                                           std::uint32_t click_count);

// The key-down and the key-up event of a key combination.
std::pair<browser::cdp::input::DispatchKeyEvent, browser::cdp::input::DispatchKeyEvent> key_event_params(
    const KeyCombo& combo);


// The value at a JSON pointer, or null when it is not there.
base::Json json_at(const base::Json& value, const char* pointer);

}  // namespace mvd::journey
