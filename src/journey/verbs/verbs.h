#pragma once
// The verbs of the journey API, one row each in one table: the name a script calls, the
// JavaScript that passes its arguments to the bridge, and the handler, which reads the
// verb's argument record (verb_args.h) and carries it out on the surface's operations or
// through the runner's own. The prelude's `app`, the script check's member names, the
// runner's own operations and the dispatch all come from this table: a new verb is one
// row and its handler. The page and desktop surfaces supply the operations; the verb rules
// live here once.

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/time.h"
#include "journey/model/selector.h"
#include "journey/model/step_error.h"
#include "journey/script/api.h"
#include "journey/verbs/operations.h"
#include "journey/verbs/run_life.h"
#include "journey/verbs/verb_args.h"
#include "journey/verbs/verb_recorder.h"

namespace mvd::journey {

// However close its deadline, a wait's first look may take this long, so that a wait
// whose deadline has already passed still looks once.
inline constexpr std::chrono::seconds kFirstLookGrace{1};

// What one call is carried out with: the surface's operations, the recorder's part for
// the verbs and the script line of the call.
struct VerbContext {
  SurfaceOperations& surface;
  VerbRecorder& recorder;
  VerbRecorder::Line line;
};

using VerbAnswer = boost::asio::awaitable<StepOutcome<base::Json>>;

struct Verb {
  ApiMember api;
  // The runner's own operations are not actions: they are not counted, not bounded by
  // the deadline, and their errors reach the script as they are.
  bool runners_own = false;
  // Reads the argument record, then carries the verb out.
  VerbAnswer (*call)(VerbContext& context, const VerbArgs& args) = nullptr;
};

// Every verb, in the order of app's members.
std::span<const Verb> journey_verbs();
// The row of the operation, or nothing.
const Verb* verb_named(std::string_view op);

// The prelude of journey scripts, with app made of the table.
std::string_view journey_prelude();
// The script check with app's members from the table.
std::vector<std::string> check_script(std::string_view script);

// Carries out one call of the journey API; an operation that is no row is an error.
VerbAnswer dispatch_verb(SurfaceOperations& surface, VerbRecorder& recorder, std::string_view op,
                         const VerbArgs& args, VerbRecorder::Line line = std::nullopt);

// The "did not become" wait shared by both surfaces: one find per pass until the state
// holds, the run is over (Aborted) or the deadline passes (Fail). A find that cannot
// finish by the deadline is cut there.
boost::asio::awaitable<StepOutcome<std::optional<ElementHandle>>> poll_for_state(
    SurfaceOperations& surface, RunLife& run, const Selector& selector, WaitState state, base::MonoTime deadline,
    std::chrono::milliseconds interval, std::string_view state_name);

// Reads a surface's address, or the titles of its open windows, for the waits below.
using ReadUrl = std::function<boost::asio::awaitable<StepOutcome<std::string>>()>;
using ReadWindowTitles = std::function<boost::asio::awaitable<StepOutcome<std::vector<std::string>>>()>;

// The URL wait of a surface with an address: reads it every `interval` until it contains
// the pattern (the address is the answer), the run is over (Aborted) or the deadline
// passes (Fail).
boost::asio::awaitable<StepOutcome<std::string>> poll_for_url(RunLife& run, ReadUrl read_url, std::string pattern,
                                                              base::MonoTime deadline, std::chrono::milliseconds interval);

// The window wait of a surface with windows: reads their titles every `interval` until one
// contains the text, whatever the letter case (that title is the answer), the run is over
// (Aborted) or the deadline passes (Fail, naming the windows open then).
boost::asio::awaitable<StepOutcome<std::string>> poll_for_window(RunLife& run, ReadWindowTitles read_titles,
                                                                 std::string title, base::MonoTime deadline,
                                                                 std::chrono::milliseconds interval);

// What a URL wait answers on a surface without an address.
inline constexpr std::string_view kUrlWaitOnDesktop =
    "waitFor({ url }) is for browser journeys; desktop journeys wait for a window with waitFor({ window })";

// Error "{} is for desktop journeys".
StepError desktop_only_error(std::string_view form);

// A waited time as messages show it: seconds with one decimal and "s" ("2.5s").
std::string waited_seconds(std::chrono::nanoseconds waited);

}  // namespace mvd::journey
