/*
 * Defines the journey API as one constant table of verbs. Each row pairs the script's side of a
 * member (name, parameters, JavaScript body) with a handler that reads its argument record and
 * drives the SurfaceOperations and VerbRecorder it is given. dispatch_verb finds the row by the
 * operation's name, builds a VerbContext and runs it; journey_prelude and check_script are built
 * from the same rows, so the script's API and the handlers come from one list. The shared polling
 * loops live here too: poll_for_state for element waits, and poll_for_url and poll_for_window for
 * reads of the surface. Each ends with Aborted when the run ends and with a failure at the
 * deadline.
 */
#include "journey/verbs/verbs.h"

#include <fmt/format.h>

#include <array>

#include "base/async/deadline.h"
#include "base/text.h"
#include "base/unicode.h"
#include "journey/model/run_result.h"
#include "journey/script/check.h"

namespace mvd::journey {

namespace asio = boost::asio;

// The form is the script's spelling: waitFor({ window }) gives "waitFor({ window }) is for desktop
// journeys".
StepError desktop_only_error(std::string_view form) { return StepError::error(fmt::format("{} is for desktop journeys", form)); }

// One decimal of seconds: 1234 ms waited prints 1.2s.
std::string waited_seconds(std::chrono::nanoseconds waited) {
  return fmt::format("{:.1f}s", std::chrono::duration<double>(waited).count());
}

// Handles carry the kind of surface that found them, so a handle found by a page and passed to a
// desktop surface is refused here.
std::optional<StepError> foreign_element(SurfaceKind surface, const ElementHandle& element) {
  if (element.kind == surface) return std::nullopt;
  return StepError::error("element of another target");
}

// The default ignores `due` and never reports a cut look; a surface whose look can be bounded
// overrides it.
SurfaceOperations::Op<FindPass> SurfaceOperations::find_within(const Selector& selector, base::MonoTime) {
  auto found = co_await find(selector);
  if (!found) co_return std::move(found).error();
  co_return FindPass{std::move(found.value()), false};
}

asio::awaitable<StepOutcome<std::optional<ElementHandle>>> poll_for_state(SurfaceOperations& surface, RunLife& run,
                                                                         const Selector& selector, WaitState state,
                                                                         base::MonoTime deadline,
                                                                         std::chrono::milliseconds interval,
                                                                         std::string_view state_name) {
  // Looks for the selector until it reaches the state, sleeping `interval` between looks. visible
  // needs a shown match, attached any match, and hidden is reached by no match or a hidden one. A
  // look cut short by its due instant counts as not reached.
  auto& time = run.time();
  const auto start = time.now();
  bool first = true;
  for (;;) {
    if (run.is_over()) co_return StepError::aborted();
    // The first look may run until start plus kFirstLookGrace even when the deadline is earlier,
    // so a zero or past timeout still gets one real look. Later looks are due at the deadline.
    const auto due = first ? std::max(deadline, base::saturating_add(start, kFirstLookGrace)) : deadline;
    first = false;
    MVD_CO_TRY_LET(pass, co_await surface.find_within(selector, due));
    if (!pass.cut) {
      auto& element = pass.element;
      const bool reached = state == WaitState::visible    ? element && element->visible
                           : state == WaitState::attached ? element.has_value()
                                                          : !element || !element->visible;
      if (reached) co_return std::move(element);
    }
    // The deadline is tested only after a look, so a look is made even when the deadline has
    // already passed. The failure reports the time since the first look, rounded by
    // waited_seconds.
    const auto now = time.now();
    // A wait bounded by the run's own deadline ends with the run, not with a failure of
    // its own, however long the last find took.
    if (now >= deadline && run.is_over()) co_return StepError::aborted();
    if (now >= deadline)
      co_return StepError::fail(
          fmt::format("{} did not become {} within {}", selector.display(), state_name, waited_seconds(now - start)));
    // A run that ends during the sleep wakes the wait at once with Aborted instead of letting it
    // sleep out the interval.
    auto woken = unless_run_ends(run, time.sleep_for(interval));
    if (!co_await std::move(woken)) co_return StepError::aborted();
  }
}

namespace {

// The loop of the waits that read what a surface shows: one read every `interval` until
// `answer` finds the wait's answer in it, the run is over (Aborted) or the deadline has
// passed (the failure `missed` makes of the last read).
template <class Read, class Answer, class Missed>
asio::awaitable<StepOutcome<std::string>> poll_reads(RunLife& run, Read read, Answer answer, Missed missed,
                                                     base::MonoTime deadline, std::chrono::milliseconds interval) {
  auto& time = run.time();
  for (;;) {
    if (run.is_over()) co_return StepError::aborted();
    // `read` is called afresh on each pass, so every pass is a new read of the surface. An error
    // from the read ends the wait with that error.
    auto reading = read();
    MVD_CO_TRY_LET(seen, co_await std::move(reading));
    if (auto found = answer(seen)) co_return std::move(*found);
    // The answer is tested before the clock, so a read that crosses the deadline and matches still
    // succeeds.
    if (time.now() >= deadline) {
      // As for the element waits: the run's own deadline ends the wait with the run.
      if (run.is_over()) co_return StepError::aborted();
      co_return missed(seen);
    }
    auto woken = unless_run_ends(run, time.sleep_for(interval));
    if (!co_await std::move(woken)) co_return StepError::aborted();
  }
}

}  // namespace

asio::awaitable<StepOutcome<std::string>> poll_for_url(RunLife& run, ReadUrl read_url, std::string pattern,
                                                       base::MonoTime deadline, std::chrono::milliseconds interval) {
  // A case-sensitive substring match anywhere in the address: pattern "/done" matches
  // "/orders/done?id=1". The answer is the whole current address.
  auto answer = [&pattern](const std::string& current) {
    return current.find(pattern) != std::string::npos ? std::optional<std::string>(current) : std::nullopt;
  };
  auto missed = [&pattern](const std::string& current) {
    return StepError::fail(fmt::format("the URL did not match {} (at {})", base::quoted(pattern), current));
  };
  auto waiting = poll_reads(run, std::move(read_url), answer, missed, deadline, interval);
  co_return co_await std::move(waiting);
}

asio::awaitable<StepOutcome<std::string>> poll_for_window(RunLife& run, ReadWindowTitles read_titles,
                                                          std::string title, base::MonoTime deadline,
                                                          std::chrono::milliseconds interval) {
  // Both sides are lowered by base::to_lower, so "invoice" matches an open window titled "Invoice
  // 42". The first match in the order read is answered in its own case.
  const auto wanted = base::to_lower(title);
  auto answer = [&wanted](const std::vector<std::string>& titles) -> std::optional<std::string> {
    for (const auto& open : titles) {
      if (base::to_lower(open).find(wanted) != std::string::npos) return open;
    }
    return std::nullopt;
  };
  // The failure lists every title of the last read, quoted and comma-separated, or "none" when no
  // window was open.
  auto missed = [&title](const std::vector<std::string>& titles) {
    std::string open;
    for (const auto& t : titles) open += (open.empty() ? "" : ", ") + base::quoted(t);
    return StepError::fail(
        fmt::format("no window titled {} appeared (open: {})", base::quoted(title), open.empty() ? "none" : open));
  };
  auto waiting = poll_reads(run, std::move(read_titles), answer, missed, deadline, interval);
  co_return co_await std::move(waiting);
}

namespace {

// The runner's own operations.

VerbAnswer print_verb(VerbContext& c, PrintArgs args) {
  // Printing cannot fail; the script gets null.
  c.recorder.print(args.text);
  co_return base::Json(nullptr);
}

VerbAnswer step_verb(VerbContext& c, StepArgs args) { co_return co_await c.recorder.step(std::move(args.name), c.line); }

// This is reached only when the script's condition was false, since the row's JavaScript body
// calls op only then.
VerbAnswer assert_verb(VerbContext& c, AssertArgs args) {
  co_return c.recorder.fail_assertion(std::move(args.message), c.line);
}

// The recorder only checks the name. The script itself builds the { secret: n } record that
// read_text_arg later recognises.
VerbAnswer secret_verb(VerbContext& c, SecretArgs args) { co_return c.recorder.check_secret(args.name, c.line); }

// The verbs on the surface.

// Lets the surface settle after an action; the verb's own answer is null.
VerbAnswer settled(SurfaceOperations& surface) {
  MVD_CO_TRY(co_await surface.settle());
  co_return base::Json(nullptr);
}

// One look with no waiting. No match answers null rather than failing; a match answers its
// description.
VerbAnswer find_verb(VerbContext& c, FindArgs args) {
  MVD_CO_TRY_LET(found, co_await c.surface.find(args.selector));
  if (!found) co_return base::Json(nullptr);
  co_return co_await c.surface.describe(*found, args.selector);
}

VerbAnswer wait_for_verb(VerbContext& c, WaitForArgs args) {
  auto& surface = c.surface;
  // The timeout option becomes one deadline shared by all three kinds of wait. URL waits need a
  // page and window waits a desktop.
  const auto deadline = step_deadline(c.recorder.run(), args.timeout_ms);
  if (auto* url = std::get_if<WaitForArgs::Url>(&args.target)) {
    if (surface.kind() != SurfaceKind::page) co_return StepError::error(std::string(kUrlWaitOnDesktop));
    MVD_CO_TRY_LET(reached, co_await surface.wait_for_url(std::move(url->pattern), deadline));
    co_return base::Json(std::move(reached));
  }
  if (auto* window = std::get_if<WaitForArgs::Window>(&args.target)) {
    if (surface.kind() != SurfaceKind::desktop) co_return desktop_only_error("waitFor({ window })");
    MVD_CO_TRY_LET(title, co_await surface.wait_for_window(std::move(window->title), deadline));
    co_return base::Json(std::move(title));
  }
  const auto& selector = std::get<Selector>(args.target);
  MVD_CO_TRY_LET(found, co_await surface.wait_for(selector, args.state, deadline));
  // A selector wait that ends with no element answers null, as a hidden wait does when nothing
  // matches.
  if (!found) co_return base::Json(nullptr);
  co_return co_await surface.describe(*found, selector);
}

VerbAnswer click_verb(VerbContext& c, ClickArgs args) {
  MVD_CO_TRY_LET(element, co_await resolve_action_element(c.surface, c.recorder.run(), args.selector));
  MVD_CO_TRY(co_await c.surface.click(element, args.count));
  co_return co_await settled(c.surface);
}

// fill or clear: both need an editable element; only fill lets the surface settle.
VerbAnswer edit(VerbContext& c, const Selector& selector, std::optional<TextArg> filling) {
  // A secret is resolved before the element wait, so an unknown secret name fails at once without
  // waiting up to ten seconds.
  std::string text;
  if (filling) {
    MVD_CO_TRY_LET(resolved, resolve_text(c.recorder, *filling));
    text = std::move(resolved);
  }
  MVD_CO_TRY_LET(element, co_await resolve_action_element(c.surface, c.recorder.run(), selector));
  StepOutcome<void> done = base::ok();
  if (filling)
    done = co_await c.surface.fill(element, std::move(text));
  else
    done = co_await c.surface.clear(element);
  // Only the edit's own error is explained with the element's description; errors from finding the
  // element were returned above unchanged.
  if (!done) co_return co_await explain_not_editable(std::move(done).error(), c.surface, element, selector);
  // clear answers without the settle pause that fill takes.
  if (!filling) co_return base::Json(nullptr);
  co_return co_await settled(c.surface);
}

VerbAnswer fill_verb(VerbContext& c, FillArgs args) {
  co_return co_await edit(c, args.selector, std::optional<TextArg>(std::move(args.text)));
}

VerbAnswer clear_verb(VerbContext& c, ClearArgs args) { co_return co_await edit(c, args.selector, std::nullopt); }

VerbAnswer press_verb(VerbContext& c, PressArgs args) {
  MVD_CO_TRY(co_await c.surface.press(std::move(args.combination)));
  co_return co_await settled(c.surface);
}

VerbAnswer type_text_verb(VerbContext& c, TypeTextArgs args) {
  MVD_CO_TRY_LET(text, resolve_text(c.recorder, args.text));
  MVD_CO_TRY(co_await c.surface.type_text(std::move(text)));
  co_return co_await settled(c.surface);
}

// The text of the element the selector names, or of the whole page without one; secret
// values in it are hidden.
VerbAnswer read_text_verb(VerbContext& c, ReadTextArgs args) {
  std::optional<ElementHandle> element;
  if (args.selector) {
    // With a selector the element must be visible, under the same ten-second limit as the actions.
    MVD_CO_TRY_LET(resolved, co_await resolve_action_element(c.surface, c.recorder.run(), *args.selector));
    element = std::move(resolved);
  }
  MVD_CO_TRY_LET(text, co_await c.surface.read_text(element));
  co_return base::Json(redact_text(c.recorder.secrets(), text));
}

// Both elements are found before dragging, each with its own ten-second limit, so a drag may wait
// up to twenty seconds, still capped at the run's deadline.
VerbAnswer drag_verb(VerbContext& c, DragArgs args) {
  MVD_CO_TRY_LET(from, co_await resolve_action_element(c.surface, c.recorder.run(), args.from));
  MVD_CO_TRY_LET(to, co_await resolve_action_element(c.surface, c.recorder.run(), args.to));
  MVD_CO_TRY(co_await c.surface.drag(from, to));
  co_return co_await settled(c.surface);
}

VerbAnswer click_at_verb(VerbContext& c, ClickAtArgs args) {
  MVD_CO_TRY(co_await c.surface.click_at(args.x, args.y));
  co_return co_await settled(c.surface);
}

VerbAnswer snapshot_verb(VerbContext& c, SnapshotArgs) { co_return co_await c.surface.snapshot(); }

VerbAnswer screenshot_verb(VerbContext& c, ScreenshotArgs args) {
  // Without full evidence nothing is taken or counted.
  if (!c.recorder.full_evidence()) co_return base::Json(nullptr);
  // Counted per step by the recorder, so unnamed screenshots restart at shot1 in each step.
  const auto number = c.recorder.count_screenshot();
  // A given label replaces the number, but the shot is still counted, so after screenshot("cart")
  // the next unnamed one in that step is shot2.
  std::string label = args.label ? std::move(*args.label) : fmt::format("shot{}", number);
  co_await c.recorder.store_screenshot(std::move(label));
  co_return base::Json(nullptr);
}

VerbAnswer wait_verb(VerbContext& c, WaitArgs args) {
  // Every pause, even a zero one, is counted against the explicit-wait budget before any sleep. A
  // refused pause returns the recorder's error without sleeping.
  if (auto counted = c.recorder.add_wait(args.duration); !counted) co_return std::move(counted).error();
  if (args.duration > std::chrono::nanoseconds::zero()) {
    auto& run = c.recorder.run();
    if (run.is_over()) co_return StepError::aborted();
    auto woken = unless_run_ends(run, run.time().sleep_for(args.duration));
    if (!co_await std::move(woken)) co_return StepError::aborted();
  }
  co_return base::Json(nullptr);
}

VerbAnswer navigate_verb(VerbContext& c, NavigateArgs args) {
  // Unlike the other actions, navigate is not followed by a settle pause.
  MVD_CO_TRY(co_await c.surface.navigate(std::move(args.url)));
  co_return base::Json(nullptr);
}

// Reads the verb's argument record, then runs its handler with it.
template <class Args, VerbAnswer (*Handler)(VerbContext&, Args)>
VerbAnswer read_and_run(VerbContext& context, const VerbArgs& args) {
  // A reading error is returned before the handler runs, so bad arguments reach no surface call.
  auto read = Args::read(args);
  if (!read) co_return std::move(read).error();
  auto run = Handler(context, std::move(*read));
  co_return co_await std::move(run);
}

template <class Args, VerbAnswer (*Handler)(VerbContext&, Args)>
constexpr Verb verb(std::string_view name, std::string_view params, std::string_view body) {
  // Rows built here are marked as verbs on the surface (false). runners_own marks the runner's own
  // operations (true) and can keep a row out of app's members.
  return Verb{ApiMember{name, params, body}, false, &read_and_run<Args, Handler>};
}

template <class Args, VerbAnswer (*Handler)(VerbContext&, Args)>
constexpr Verb runners_own(std::string_view name, std::string_view params, std::string_view body, bool member = true) {
  return Verb{ApiMember{name, params, body, member}, true, &read_and_run<Args, Handler>};
}

// In the order of app's members; the JavaScript passes each argument as the record reads
// it, and `op` holds the row's name.
constexpr std::array kVerbs = {
    runners_own<StepArgs, step_verb>("step", "name", "call(op, [String(name)]);"),
    verb<FindArgs, find_verb>("find", "sel", "return call(op, [opt(sel)]);"),
    verb<WaitForArgs, wait_for_verb>("waitFor", "sel, opts", "return call(op, [opt(sel), opt(opts)]);"),
    verb<ClickArgs, click_verb>("click", "sel, opts", "call(op, [opt(sel), opt(opts)]);"),
    verb<FillArgs, fill_verb>("fill", "sel, value", "call(op, [opt(sel), val(value)]);"),
    verb<ClearArgs, clear_verb>("clear", "sel", "call(op, [opt(sel)]);"),
    verb<PressArgs, press_verb>("press", "key", "call(op, [String(key)]);"),
    verb<TypeTextArgs, type_text_verb>("typeText", "text", "call(op, [val(text)]);"),
    verb<ReadTextArgs, read_text_verb>("readText", "sel", "return call(op, [opt(sel)]);"),
    verb<DragArgs, drag_verb>("drag", "from, to", "call(op, [opt(from), opt(to)]);"),
    verb<ClickAtArgs, click_at_verb>("clickAt", "x, y", "call(op, [Number(x), Number(y)]);"),
    runners_own<AssertArgs, assert_verb>("assert", "cond, message",
                                         "if (!cond) call(op, [message === undefined ? null : String(message)]);"),
    verb<SnapshotArgs, snapshot_verb>("snapshot", "", "return call(op, []);"),
    verb<ScreenshotArgs, screenshot_verb>("screenshot", "label",
                                          "call(op, [label === undefined ? null : String(label)]);"),
    verb<WaitArgs, wait_verb>("wait", "ms", "call(op, [Number(ms)]);"),
    verb<NavigateArgs, navigate_verb>("navigate", "url", "call(op, [String(url)]);"),
    runners_own<SecretArgs, secret_verb>("secret", "name",
                                         "const n = String(name); call(op, [n]); return Object.freeze({ secret: n });"),
    // print() and console.log, not a member of app.
    runners_own<PrintArgs, print_verb>("print", "", "", false),
};

// Copies each row's script side in table order, at compile time, so kApiMembers matches kVerbs
// index for index.
constexpr std::array<ApiMember, kVerbs.size()> api_members() {
  std::array<ApiMember, kVerbs.size()> members{};
  for (std::size_t i = 0; i < kVerbs.size(); ++i) members[i] = kVerbs[i].api;
  return members;
}

// The script's side of each row, for the prelude and the check.
constexpr std::array<ApiMember, kVerbs.size()> kApiMembers = api_members();

}  // namespace

std::span<const Verb> journey_verbs() { return kVerbs; }

// A linear search by name over the table. print, though not a member of app, is still found by its
// name.
const Verb* verb_named(std::string_view op) {
  for (const auto& row : kVerbs)
    if (row.api.name == op) return &row;
  return nullptr;
}

// Built once on the first call and reused for every later one.
std::string_view journey_prelude() {
  static const std::string prelude = build_api_prelude(kApiMembers);
  return prelude;
}

// Checks a script against the same members the prelude defines.
std::vector<std::string> check_script(std::string_view script) { return check_script(script, kApiMembers); }

VerbAnswer dispatch_verb(SurfaceOperations& surface, VerbRecorder& recorder, std::string_view op, const VerbArgs& args,
                         VerbRecorder::Line line) {
  const Verb* row = verb_named(op);
  // An unknown operation is an error naming it, such as "app.hover is not part of the journey
  // API".
  if (row == nullptr) co_return StepError::error(fmt::format("app.{} is not part of the journey API", op));
  VerbContext context{surface, recorder, line};
  auto answer = row->call(context, args);
  co_return co_await std::move(answer);
}

}  // namespace mvd::journey
