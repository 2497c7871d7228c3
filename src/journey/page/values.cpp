/*
 * Pure helpers that turn DevTools replies into step results and build the parameters of input and
 * function-call commands; none of them sends anything to the browser.
 */
#include "journey/page/values.h"

#include <fmt/format.h>


namespace mvd::journey {

StepError browser_step_error(const base::Error& error) { return StepError::error("browser: " + error.message); }

bool is_main_frame(const std::optional<std::string>& frame_id, std::string_view target_id) {
  return frame_id && *frame_id == target_id;
}

// contains is checked first, so a missing path gives null instead of the exception that at would
// throw.
base::Json json_at(const base::Json& value, const char* pointer) {
  const base::Json::json_pointer at(pointer);
  if (!value.contains(at)) return nullptr;
  return value.at(at);
}

std::string exception_text(const base::Json& details) {
  std::string text;
  if (auto description = json_at(details, "/exception/description"); description.is_string())
    text = description.get<std::string>();
  else if (details.is_object() && details.contains("text") && details["text"].is_string())
    text = details["text"].get<std::string>();
  else
    text = "exception";
  // Example: "TypeError: x\r\n at f" becomes "TypeError: x", with the carriage return before the
  // newline dropped as well.
  const auto newline = text.find('\n');
  if (newline == std::string::npos) return text;
  std::size_t end = newline;
  if (end > 0 && text[end - 1] == '\r') --end;
  return text.substr(0, end);
}

StepOutcome<base::Json> script_value(browser::cdp::runtime::Evaluation evaluation) {
  if (evaluation.exception_details)
    return StepError::error("page script: " + exception_text(*evaluation.exception_details));
  return std::move(evaluation.result.value);
}

// Quads of the wrong shape are skipped, and non-number corners count as 0. For corners (0,0),
// (10,0), (10,10), (0,10) the centre is (5,5).
std::optional<std::pair<double, double>> quad_center(const std::vector<base::Json>& quads) {
  for (const auto& quad : quads) {
    if (!quad.is_array() || quad.size() != 8) continue;
    double q[8];
    for (std::size_t i = 0; i < 8; ++i) q[i] = quad[i].is_number() ? quad[i].get<double>() : 0.0;
    return std::pair{(q[0] + q[2] + q[4] + q[6]) * 0.25, (q[1] + q[3] + q[5] + q[7]) * 0.25};
  }
  return std::nullopt;
}

browser::cdp::input::DispatchMouseEvent mouse_event_params(std::string_view kind, double x, double y,
                                                           std::uint32_t click_count) {
  browser::cdp::input::DispatchMouseEvent event;
  event.type = kind;
  event.x = x;
  event.y = y;
  if (kind == "mouseMoved") {
    event.button = "none";
  } else {
    event.button = "left";
    event.click_count = click_count;
  }
  return event;
}

std::pair<browser::cdp::input::DispatchKeyEvent, browser::cdp::input::DispatchKeyEvent> key_event_params(
    const KeyCombo& combo) {
  // Text goes only with a key that has text when neither Control nor Meta is held. Otherwise the
  // press is a rawKeyDown without text, so Ctrl+A does not type an "a".
  const bool types = combo.key.text.has_value() && (combo.modifiers & (kModifierControl | kModifierMeta)) == 0;
  browser::cdp::input::DispatchKeyEvent down;
  down.type = types ? "keyDown" : "rawKeyDown";
  down.key = combo.key.key;
  down.code = combo.key.code;
  down.windows_virtual_key_code = combo.key.windows_virtual_key_code;
  down.modifiers = combo.modifiers;
  // The key-up copy is taken before text is set, so only the key-down carries text.
  auto up = down;
  up.type = "keyUp";
  if (types) {
    down.text = *combo.key.text;
    down.unmodified_text = *combo.key.text;
  }
  return {std::move(down), std::move(up)};
}

browser::cdp::runtime::CallFunctionOn function_call_params(std::string object_id, std::string_view declaration,
                                                           std::vector<base::Json> arguments) {
  browser::cdp::runtime::CallFunctionOn call;
  call.object_id = std::move(object_id);
  call.function_declaration = declaration;
  call.arguments.reserve(arguments.size());
  for (auto& argument : arguments) call.arguments.push_back({std::move(argument), std::nullopt});
  call.return_by_value = true;
  // With the promise awaited, an async page function returns its settled value instead of a
  // promise handle.
  call.await_promise = true;
  return call;
}

}  // namespace mvd::journey
