#include "journey/page/values.h"

#include <fmt/format.h>

#include <cmath>

namespace mvd::journey {

StepError browser_step_error(const base::Error& error) { return StepError::error("browser: " + error.message); }

std::string json_str_field(const base::Json& value, std::string_view key) {
  if (!value.is_object()) return {};
  auto it = value.find(key);
  if (it == value.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

bool is_main_frame_event(const base::Json& params, std::string_view frame_id) {
  if (!params.is_object()) return false;
  auto it = params.find("frameId");
  return it != params.end() && it->is_string() && it->get_ref<const std::string&>() == frame_id;
}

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
  const auto newline = text.find('\n');
  if (newline == std::string::npos) return text;
  std::size_t end = newline;
  if (end > 0 && text[end - 1] == '\r') --end;
  return text.substr(0, end);
}

StepOutcome<base::Json> script_value(const base::Json& result) {
  if (result.is_object() && result.contains("exceptionDetails"))
    return StepError::error("page script: " + exception_text(result["exceptionDetails"]));
  return json_at(result, "/result/value");
}

std::optional<std::pair<double, double>> quad_center(const base::Json& result) {
  if (!result.is_object() || !result.contains("quads") || !result["quads"].is_array()) return std::nullopt;
  for (const auto& quad : result["quads"]) {
    if (!quad.is_array() || quad.size() != 8) continue;
    double q[8];
    for (std::size_t i = 0; i < 8; ++i) q[i] = quad[i].is_number() ? quad[i].get<double>() : 0.0;
    return std::pair{(q[0] + q[2] + q[4] + q[6]) * 0.25, (q[1] + q[3] + q[5] + q[7]) * 0.25};
  }
  return std::nullopt;
}

base::Json mouse_event_params(std::string_view kind, double x, double y, std::uint32_t click_count) {
  base::Json params = base::Json::object();
  params["type"] = kind;
  params["x"] = std::isfinite(x) ? base::Json(x) : base::Json(nullptr);
  params["y"] = std::isfinite(y) ? base::Json(y) : base::Json(nullptr);
  if (kind == "mouseMoved") {
    params["button"] = "none";
  } else {
    params["button"] = "left";
    params["clickCount"] = click_count;
  }
  return params;
}

base::Json function_call_params(std::string object_id, std::string_view declaration, std::vector<base::Json> arguments) {
  base::Json args = base::Json::array();
  for (auto& argument : arguments) args.push_back(object_of("value", std::move(argument)));
  return object_of("objectId", std::move(object_id), "functionDeclaration", declaration, "arguments", std::move(args),
                   "returnByValue", true, "awaitPromise", true);
}

}  // namespace mvd::journey
