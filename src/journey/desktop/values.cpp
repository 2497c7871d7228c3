/*
 * Translates between journey terms and the desktop worker's: worker errors into step errors, the
 * run's deadline into a millisecond limit, selectors into worker queries, and worker element
 * records into the JSON a describe step returns.
 */
#include "journey/desktop/values.h"

#include <algorithm>
#include <limits>

namespace mvd::journey {

StepError desktop_step_error(const desktop::DesktopError& error) {
  // Worker-level failures become errors prefixed desktop:; otherwise the failure's own kind
  // decides between a step fail and a step error.
  if (error.kind == desktop::DesktopError::Kind::Worker) return StepError::error("desktop: " + error.text);
  if (error.failure.kind == desktop::FailureKind::fail) return StepError::fail(error.failure.message);
  return StepError::error(error.failure.message);
}

desktop::TimeLimitMs time_left_ms(base::MonoTime deadline, base::MonoTime now) {
  if (deadline <= now) return 0;
  // Rounded up so that time still left never becomes 0: 1.2 ms left gives 2, and 0.3 ms gives 1.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
  // Spans beyond the uint32 range are capped at its maximum.
  return static_cast<std::uint32_t>(std::min<std::int64_t>(left, std::numeric_limits<std::uint32_t>::max()));
}

StepOutcome<desktop::Query> to_desktop_query(const Selector& selector) {
  desktop::Query query;
  if (const auto* role = std::get_if<RoleSelector>(&selector.form)) {
    query.role = role->role;
    query.name = role->name;
  } else if (const auto* text = std::get_if<TextSelector>(&selector.form)) {
    query.text = text->text;
  } else if (const auto* fields = std::get_if<DesktopSelector>(&selector.form)) {
    query.role = fields->role;
    query.name = fields->name;
    query.text = fields->text;
    query.automation_id = fields->automation_id;
    query.class_name = fields->class_name;
    query.ocr = fields->ocr;
    query.window = fields->window;
  } else {
    // Any other selector form is refused with a message listing the desktop forms.
    return StepError::error(selector.display() +
                            " is a browser selector; desktop journeys select by { role, name }, { text }, "
                            "{ automationId } or { ocr }");
  }
  return query;
}

base::Json describe_desktop_element(const desktop::Element& element, const Selector& selector) {
  base::Json out = base::Json::object();
  out["automationId"] = element.automation_id;
  out["enabled"] = element.enabled;
  out["name"] = element.name;
  out["role"] = element.role;
  out["selector"] = selector.to_json();
  out["tag"] = element.class_name;
  // text falls back to the name when the element has no value, and value is then null.
  out["text"] = element.value ? *element.value : element.name;
  out["value"] = element.value ? base::Json(*element.value) : base::Json(nullptr);
  out["visible"] = element.visible;
  out["window"] = element.window;
  return out;
}

}  // namespace mvd::journey
