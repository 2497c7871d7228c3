#pragma once
// Small pure helpers of the page code: the step errors that lower layers' failures become,
// and readers of DevTools replies and events that never fail.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "journey/model/step_error.h"

namespace mvd::journey {

// A failed DevTools command: Error "browser: {}" around the connection's text.
StepError browser_step_error(const base::Error& error);

// The string under the key, or the empty text when the value is no object, the key is
// absent or its value is not a string.
std::string json_str_field(const base::Json& value, std::string_view key);

// Whether an event's params name this frame as their "frameId".
bool is_main_frame_event(const base::Json& params, std::string_view frame_id);

// One line telling what a page exception was: its description, else its text, else
// "exception"; only the first line is kept.
std::string exception_text(const base::Json& details);

// The value of a "Runtime.evaluate" or "Runtime.callFunctionOn" result: Error
// "page script: {}" when it threw, else the value (null when there is none).
StepOutcome<base::Json> script_value(const base::Json& result);

// The parameters of "Runtime.callFunctionOn" on the object, each argument passed by value,
// the answer returned by value once its promise (if any) has settled.
base::Json function_call_params(std::string object_id, std::string_view declaration, std::vector<base::Json> arguments);

// The mean of the first quad of 8 numbers in a "DOM.getContentQuads" result.
std::optional<std::pair<double, double>> quad_center(const base::Json& result);

// The parameters of one "Input.dispatchMouseEvent".
base::Json mouse_event_params(std::string_view kind, double x, double y, std::uint32_t click_count);

// A JSON object from key and value pairs: object_of("a", 1, "b", "x"). Coroutines use it
// where a braced list would have to live across a co_await, which GCC 12 cannot compile.
inline void add_fields(base::Json&) {}
template <class V, class... Rest>
void add_fields(base::Json& object, std::string_view key, V&& value, Rest&&... rest) {
  object[std::string(key)] = base::Json(std::forward<V>(value));
  add_fields(object, std::forward<Rest>(rest)...);
}
template <class... Args>
base::Json object_of(Args&&... args) {
  base::Json object = base::Json::object();
  add_fields(object, std::forward<Args>(args)...);
  return object;
}

// The value at a JSON pointer, or null when it is not there.
base::Json json_at(const base::Json& value, const char* pointer);

}  // namespace mvd::journey
