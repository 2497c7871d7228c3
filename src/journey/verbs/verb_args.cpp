/*
 * Reads each verb's argument record from the script's JSON argument list, producing the exact
 * error text the script receives, and holds the helpers the verbs share. The readers are built
 * from arg_value, arg_selector, check_options and read_text_arg. A text argument stays a TextArg
 * until resolve_text looks a secret name up in the recorder's secrets, so a secret's value is
 * fetched only when a verb uses it. step_deadline and resolve_action_element turn timeouts into
 * instants clipped to the run's deadline, and explain_not_editable rewrites an edit's error with
 * what the selector actually matched.
 */
#include "journey/verbs/verb_args.h"

#include <fmt/format.h>

#include <cmath>

#include "base/text.h"

namespace mvd::journey {

namespace {

// Any JSON number, integer or floating, becomes a double. Strings such as "5" and other kinds give
// nullopt rather than an error, so each caller decides what a missing number means.
std::optional<double> number_of(const base::Json& value) {
  if (!value.is_number()) return std::nullopt;
  return value.get<double>();
}

// Null both for a missing key and for options that are not an object, such as the null
// check_options answers when no options were given, so callers only test the value's kind.
base::Json option(const base::Json& options, const char* key) {
  if (!options.is_object()) return nullptr;
  auto it = options.find(key);
  return it == options.end() ? base::Json(nullptr) : *it;
}

// Only a string first argument is taken; a number, null or absent one falls back. So assert
// without a message reads "assertion failed", while print and step read an empty text.
std::string first_text(const VerbArgs& args, std::string fallback = {}) {
  return !args.empty() && args[0].is_string() ? args[0].get<std::string>() : std::move(fallback);
}

// A whole, finite, non-negative count of milliseconds as a span; one the clock cannot
// hold saturates instead of wrapping around.
std::chrono::nanoseconds saturating_ms(double ms) {
  // The limit is the clock's maximum in whole milliseconds, about 9.2e12 ms. At or above it the
  // maximum span is answered, so 1e300 ms becomes nanoseconds::max() instead of an overflowing
  // product. Below it the double is truncated toward zero (2.9 gives 2 ms).
  const auto max_ms = static_cast<double>(std::chrono::nanoseconds::max().count() / 1'000'000);
  return ms >= max_ms ? std::chrono::nanoseconds::max()
                      : std::chrono::nanoseconds(static_cast<std::int64_t>(ms) * 1'000'000);
}

// Zero, absent, negative or non-integer counts (2.5, "2") all mean a single click. Larger counts
// are capped at kMaxClickCount, so { count: 5 } clicks 3 times.
std::uint32_t click_count(const base::Json& options) {
  const auto count = option(options, "count");
  // Each branch caps before narrowing to uint32, so a huge count such as 2^40 still yields 3
  // instead of a truncated value.
  if (count.is_number_unsigned()) {
    const auto n = count.get<std::uint64_t>();
    return n == 0 ? 1 : static_cast<std::uint32_t>(std::min<std::uint64_t>(n, kMaxClickCount));
  }
  if (count.is_number_integer() && count.get<std::int64_t>() >= 0) {
    const auto n = count.get<std::int64_t>();
    return n == 0 ? 1 : static_cast<std::uint32_t>(std::min<std::int64_t>(n, kMaxClickCount));
  }
  return 1;
}

}  // namespace

// A missing argument reads as null, so readers of optional trailing arguments need no size checks.
base::Json arg_value(const VerbArgs& args, std::size_t index) {
  return index < args.size() ? args[index] : base::Json(nullptr);
}

// The selector's own message is passed on as an error rather than a failure, so a malformed
// selector is reported as a mistake in the script.
StepOutcome<Selector> arg_selector(const VerbArgs& args, std::size_t index) {
  auto selector = Selector::from_json(arg_value(args, index));
  if (!selector) return StepError::error(selector.error().message);
  return std::move(*selector);
}

// Options are always the second argument. An absent or null one yields null. An object comes back
// whole once every key is among `known`; anything else is refused. For example, click(sel, { cont:
// 2 }) reports cont as unknown and lists count. The non-object message names the first known
// option, so `known` must not be empty.
StepOutcome<base::Json> check_options(const VerbArgs& args, std::initializer_list<std::string_view> known) {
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

StepOutcome<TextArg> read_text_arg(const base::Json& value) {
  if (value.is_null()) return TextArg(std::string());
  if (value.is_string()) return TextArg(value.get<std::string>());
  if (value.is_object()) {
    auto it = value.find("secret");
    if (it == value.end() || !it->is_string()) return StepError::error("a text or app.secret(name) is expected");
    return TextArg(SecretName{it->get<std::string>()});
  }
  return TextArg(compact_json(value));
}

// Plain text passes through. A secret name must be a key of the recorder's secrets, whose value is
// answered; otherwise the error names the missing secret.
StepOutcome<std::string> resolve_text(VerbRecorder& recorder, const TextArg& text) {
  if (const auto* plain = std::get_if<std::string>(&text)) return *plain;
  const auto& name = std::get<SecretName>(text).name;
  const auto& secrets = recorder.secrets();
  auto found = secrets.find(name);
  if (found == secrets.end()) return StepError::error(fmt::format("{} is not one of the journey's secrets", base::quoted(name)));
  return found->second;
}

// Reading errors come first, so a malformed object is reported before any secret lookup.
StepOutcome<std::string> resolve_text_arg(VerbRecorder& recorder, const base::Json& value) {
  auto text = read_text_arg(value);
  if (!text) return std::move(text).error();
  return resolve_text(recorder, *text);
}

// These readers never fail: a missing or non-string first argument gives an empty text.
StepOutcome<PrintArgs> PrintArgs::read(const VerbArgs& args) { return PrintArgs{first_text(args)}; }

StepOutcome<StepArgs> StepArgs::read(const VerbArgs& args) { return StepArgs{first_text(args)}; }

StepOutcome<AssertArgs> AssertArgs::read(const VerbArgs& args) {
  return AssertArgs{first_text(args, "assertion failed")};
}

StepOutcome<SecretArgs> SecretArgs::read(const VerbArgs& args) { return SecretArgs{first_text(args)}; }

StepOutcome<FindArgs> FindArgs::read(const VerbArgs& args) {
  MVD_TRY_LET(selector, arg_selector(args, 0));
  return FindArgs{std::move(selector)};
}

// The options come first; a url or window wait looks at no state.
StepOutcome<WaitForArgs> WaitForArgs::read(const VerbArgs& args) {
  MVD_TRY_LET(options, check_options(args, {"timeout", "state"}));
  WaitForArgs read;
  // A timeout that is not a number is dropped rather than refused, and step_deadline then uses the
  // run's deadline.
  read.timeout_ms = number_of(option(options, "timeout"));
  const auto target = arg_value(args, 0);
  // Any object with a url key is a URL wait whatever else it holds. A window wait must have window
  // as its only key, so { window: "x", role: "y" } falls through to the selector reader.
  if (target.is_object() && target.contains("url")) {
    if (!target["url"].is_string()) return StepError::error("url must be a string");
    read.target = Url{target["url"].get<std::string>()};
    return read;
  }
  if (target.is_object() && target.size() == 1 && target.contains("window")) {
    if (!target["window"].is_string()) return StepError::error("window must be a string");
    read.target = Window{target["window"].get<std::string>()};
    return read;
  }
  MVD_TRY_LET(selector, arg_selector(args, 0));
  read.target = std::move(selector);
  // An absent or non-string state keeps visible. Only the three known words are accepted.
  if (const auto word = option(options, "state"); word.is_string()) {
    const auto& text = word.get_ref<const std::string&>();
    if (text == "attached")
      read.state = WaitState::attached;
    else if (text == "hidden")
      read.state = WaitState::hidden;
    else if (text != "visible")
      return StepError::error(fmt::format("unknown state {}", base::quoted(text)));
  }
  return read;
}

// The selector is read before the options, so a bad selector is reported first.
StepOutcome<ClickArgs> ClickArgs::read(const VerbArgs& args) {
  MVD_TRY_LET(selector, arg_selector(args, 0));
  MVD_TRY_LET(options, check_options(args, {"count"}));
  return ClickArgs{std::move(selector), click_count(options)};
}

// A missing value reads as the empty text, so fill(sel) empties the field through fill.
StepOutcome<FillArgs> FillArgs::read(const VerbArgs& args) {
  MVD_TRY_LET(selector, arg_selector(args, 0));
  MVD_TRY_LET(text, read_text_arg(arg_value(args, 1)));
  return FillArgs{std::move(selector), std::move(text)};
}

StepOutcome<ClearArgs> ClearArgs::read(const VerbArgs& args) {
  MVD_TRY_LET(selector, arg_selector(args, 0));
  return ClearArgs{std::move(selector)};
}

// The combination stays text here and is handed to the surface's press as it is.
StepOutcome<PressArgs> PressArgs::read(const VerbArgs& args) { return PressArgs{first_text(args)}; }

StepOutcome<TypeTextArgs> TypeTextArgs::read(const VerbArgs& args) {
  MVD_TRY_LET(text, read_text_arg(arg_value(args, 0)));
  return TypeTextArgs{std::move(text)};
}

// A null or absent first argument means the whole page; any other value must be a selector.
StepOutcome<ReadTextArgs> ReadTextArgs::read(const VerbArgs& args) {
  if (arg_value(args, 0).is_null()) return ReadTextArgs{};
  MVD_TRY_LET(selector, arg_selector(args, 0));
  return ReadTextArgs{std::move(selector)};
}

StepOutcome<DragArgs> DragArgs::read(const VerbArgs& args) {
  MVD_TRY_LET(from, arg_selector(args, 0));
  MVD_TRY_LET(to, arg_selector(args, 1));
  return DragArgs{std::move(from), std::move(to)};
}

// Both coordinates must be JSON numbers; either one missing gives the same message.
StepOutcome<ClickAtArgs> ClickAtArgs::read(const VerbArgs& args) {
  const auto x = number_of(arg_value(args, 0));
  const auto y = number_of(arg_value(args, 1));
  if (!x || !y) return StepError::error("clickAt needs numeric x and y");
  return ClickAtArgs{*x, *y};
}

// A non-string label, including the null the script sends for no label, leaves the label empty so
// the verb numbers the shot.
StepOutcome<ScreenshotArgs> ScreenshotArgs::read(const VerbArgs& args) {
  const auto label = arg_value(args, 0);
  if (!label.is_string()) return ScreenshotArgs{};
  return ScreenshotArgs{label.get<std::string>()};
}

// Never fails. A non-number, an infinite value, or a value at or below zero after flooring
// (including 0.5) leaves the duration at zero. 250.7 becomes 250 ms.
StepOutcome<WaitArgs> WaitArgs::read(const VerbArgs& args) {
  const auto value = arg_value(args, 0);
  WaitArgs read;
  if (value.is_number()) {
    const double ms = std::floor(value.get<double>());
    if (std::isfinite(ms) && ms > 0) {
      // A span the clock cannot hold is over any budget; the recorder refuses it.
      read.duration = saturating_ms(ms);
    }
  }
  return read;
}

StepOutcome<NavigateArgs> NavigateArgs::read(const VerbArgs& args) {
  const auto url = arg_value(args, 0);
  if (!url.is_string()) return StepError::error("navigate needs a URL");
  return NavigateArgs{url.get<std::string>()};
}

// No timeout, or an infinite or negative one, means the run's deadline. Otherwise the deadline is
// now plus the floored timeout, clipped to the run's deadline. For example, with now at 100 s, a
// timeout of 2500.9 ms and a run deadline of 101 s, the candidate is 102.5 s and the answer is 101
// s.
base::MonoTime step_deadline(RunLife& run, std::optional<double> timeout_ms) {
  const auto run_deadline = run.deadline();
  if (!timeout_ms || !std::isfinite(*timeout_ms) || *timeout_ms < 0) return run_deadline;
  const auto candidate = base::saturating_add(run.time().now(), saturating_ms(std::floor(*timeout_ms)));
  return std::min(candidate, run_deadline);
}

boost::asio::awaitable<StepOutcome<ElementHandle>> resolve_action_element(SurfaceOperations& surface, RunLife& run,
                                                                          const Selector& selector) {
  // Waits for a visible match for at most kElementWaitLimit (10 s), or until the run's deadline if
  // that is earlier.
  const auto deadline = std::min(base::saturating_add(run.time().now(), kElementWaitLimit), run.deadline());
  auto found = co_await surface.wait_for(selector, WaitState::visible, deadline);
  // A failed wait becomes one message naming the selector, so a timeout and a no-match read alike.
  // Other kinds, such as Aborted, pass through unchanged.
  if (!found) {
    if (found.error().kind == StepError::Kind::Fail)
      co_return StepError::fail(fmt::format("no visible element matches {}", selector.display()));
    co_return std::move(found).error();
  }
  // A successful wait that answers no element is reported the same way.
  if (!found.value()) co_return StepError::fail(fmt::format("no visible element matches {}", selector.display()));
  co_return std::move(*found.value());
}

boost::asio::awaitable<StepError> explain_not_editable(StepError error, SurfaceOperations& surface,
                                                       const ElementHandle& element, const Selector& selector) {
  // Only Error-kind outcomes are explained; failures and aborts come back unchanged.
  if (error.kind != StepError::Kind::Error) co_return error;
  // The description is asked for after the edit failed. If it cannot be had, the tag reads "?" and
  // the role "none".
  auto described = co_await surface.describe(element, selector);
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
  // Pages name the HTML tag first and desktop surfaces the role first, each with a role example of
  // its own platform.
  if (surface.kind() == SurfaceKind::page)
    co_return StepError::error(fmt::format(
        "{}: {} matched a <{}> (role {}); select the field itself, e.g. {{ role: \"textbox\", name: \u2026 }}",
        error.text, selector.display(), tag, role));
  co_return StepError::error(
      fmt::format("{}: {} matched a {} ({}); select the field itself, e.g. {{ role: \"edit\", name: \u2026 }}",
                  error.text, selector.display(), role, tag));
}

}  // namespace mvd::journey
