#include "journey/verbs/verb_args.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "base/text.h"
#include "journey/model/runnable.h"
#include "journey/run/recorder.h"
#include "journey/run/run_state.h"

namespace mvd::journey {

base::Json arg_value(const std::vector<base::Json>& args, std::size_t index) {
  return index < args.size() ? args[index] : base::Json(nullptr);
}

StepOutcome<Selector> arg_selector(const std::vector<base::Json>& args, std::size_t index) {
  auto selector = Selector::from_json(arg_value(args, index));
  if (!selector) return StepError::error(selector.error().message);
  return std::move(*selector);
}

StepOutcome<base::Json> check_options(const std::vector<base::Json>& args, std::initializer_list<std::string_view> known) {
  if (args.size() < 2 || args[1].is_null()) return base::Json(nullptr);
  const base::Json& options = args[1];
  std::string known_list;
  for (auto name : known) {
    if (!known_list.empty()) known_list += ", ";
    known_list += name;
  }
  if (options.is_object()) {
    for (const auto& [key, _] : options.items()) {
      bool found = false;
      for (auto name : known) found = found || name == key;
      if (!found) return StepError::error(fmt::format("unknown option {} (known: {})", base::quoted(key), known_list));
    }
    return options;
  }
  return StepError::error(
      fmt::format("options must be an object such as {{ {}: \u2026 }}, not {}", *known.begin(), compact_json(options)));
}

base::MonoTime step_deadline(RunRecorder& recorder, std::optional<double> timeout_ms) {
  const auto run_deadline = recorder.state().deadline();
  if (!timeout_ms || !std::isfinite(*timeout_ms) || *timeout_ms < 0) return run_deadline;
  // Huge values saturate instead of wrapping around the clock.
  const double ms = std::floor(*timeout_ms);
  const auto max_ms = static_cast<double>(std::numeric_limits<std::int64_t>::max() / 1'000'000);
  const auto span = ms >= max_ms ? std::chrono::nanoseconds::max()
                                 : std::chrono::nanoseconds(static_cast<std::int64_t>(ms) * 1'000'000);
  const auto candidate = base::saturating_add(recorder.state().time().now(), span);
  return std::min(candidate, run_deadline);
}

StepOutcome<std::string> resolve_text_arg(RunRecorder& recorder, const base::Json& value) {
  if (value.is_null()) return std::string();
  if (value.is_string()) return value.get<std::string>();
  if (value.is_object()) {
    auto it = value.find("secret");
    if (it == value.end() || !it->is_string()) return StepError::error("a text or app.secret(name) is expected");
    const auto& name = it->get_ref<const std::string&>();
    const auto& secrets = recorder.journey().secrets;
    auto found = secrets.find(name);
    if (found == secrets.end()) return StepError::error(fmt::format("{} is not one of the journey's secrets", base::quoted(name)));
    return found->second;
  }
  return compact_json(value);
}

boost::asio::awaitable<StepOutcome<ElementHandle>> resolve_action_element(RunRecorder& recorder, const Selector& selector) {
  const auto deadline = std::min(base::saturating_add(recorder.state().time().now(), kElementWaitLimit),
                                 recorder.state().deadline());
  auto found = co_await recorder.surface().wait_for(selector, WaitState::visible, deadline);
  if (!found) {
    if (found.error().kind == StepError::Kind::Fail)
      co_return StepError::fail(fmt::format("no visible element matches {}", selector.display()));
    co_return std::move(found).error();
  }
  if (!found.value()) co_return StepError::fail(fmt::format("no visible element matches {}", selector.display()));
  co_return std::move(*found.value());
}

boost::asio::awaitable<StepError> explain_not_editable(StepError error, RunRecorder& recorder, const ElementHandle& element,
                                                       const Selector& selector) {
  if (error.kind != StepError::Kind::Error) co_return error;
  auto described = co_await recorder.surface().describe(element, selector);
  base::Json description = described ? described.value() : base::Json(nullptr);
  auto text_of = [&](const char* key, const char* fallback) {
    if (description.is_object()) {
      auto it = description.find(key);
      if (it != description.end() && it->is_string()) return it->get<std::string>();
    }
    return std::string(fallback);
  };
  const std::string tag = text_of("tag", "?");
  const std::string role = text_of("role", "none");
  if (recorder.surface().kind() == SurfaceKind::page)
    co_return StepError::error(fmt::format(
        "{}: {} matched a <{}> (role {}); select the field itself, e.g. {{ role: \"textbox\", name: \u2026 }}",
        error.text, selector.display(), tag, role));
  co_return StepError::error(
      fmt::format("{}: {} matched a {} ({}); select the field itself, e.g. {{ role: \"edit\", name: \u2026 }}",
                  error.text, selector.display(), role, tag));
}

boost::asio::awaitable<StepOutcome<base::Json>> dispatch_surface_op(RunRecorder& recorder, std::string_view op,
                                                                    const std::vector<base::Json>& args) {
  co_return co_await recorder.surface().dispatch(recorder, op, args);
}

}  // namespace mvd::journey
