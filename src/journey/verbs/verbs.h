#pragma once
// The verbs of the journey API on a surface: reading and checking a call's arguments,
// waiting for the elements an action needs, acting, settling after input, the explicit
// wait budget, labelled screenshots and what each verb answers. Page and desktop surfaces
// supply the operations; the verb rules live here once.

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/time.h"
#include "journey/model/selector.h"
#include "journey/model/step_error.h"
#include "journey/verbs/operations.h"
#include "journey/verbs/surface.h"

namespace mvd::journey {

class RunRecorder;
class RunState;

inline constexpr std::uint32_t kMaxClickCount = 3;
// However close its deadline, a wait's first look may take this long, so that a wait
// whose deadline has already passed still looks once.
inline constexpr std::chrono::seconds kFirstLookGrace{1};

// Carries out one verb of the journey API on the surface's operations; the recorder is
// lent for its length.
boost::asio::awaitable<StepOutcome<base::Json>> dispatch_verb(SurfaceOperations& surface, RunRecorder& recorder,
                                                              std::string_view op, const std::vector<base::Json>& args);

// The "did not become" wait shared by both surfaces: one find per pass until the state
// holds, the run is over (Aborted) or the deadline passes (Fail). A find that cannot
// finish by the deadline is cut there.
boost::asio::awaitable<StepOutcome<std::optional<ElementHandle>>> poll_for_state(
    SurfaceOperations& surface, RunState& run, const Selector& selector, WaitState state, base::MonoTime deadline,
    std::chrono::milliseconds interval, std::string_view state_name);

}  // namespace mvd::journey
