/*
 * Same role for the Surface interface: open_page always answers with a step error, and open_app
 * opens a DesktopSurface in the held session and returns it as a Surface.
 */
#include "journey/desktop/engine.h"

#include "journey/desktop/surface.h"

namespace mvd::journey {

boost::asio::awaitable<journey::StepOutcome<std::unique_ptr<journey::Surface>>> DesktopEngine::open_page(
    journey::AllowedHosts, std::shared_ptr<journey::RunState>, std::int32_t, std::int32_t) {
  co_return journey::StepError::error("runner: the journey's target does not match the engine");
}

boost::asio::awaitable<journey::StepOutcome<std::unique_ptr<journey::Surface>>> DesktopEngine::open_app(
    const std::string& app, std::shared_ptr<journey::RunState> state, std::string context) {
  auto surface = co_await journey::DesktopSurface::open(session_, std::move(state), app, std::move(context));
  // An open failure goes back as the step's error without wrapping.
  if (!surface) co_return std::move(surface).error();
  co_return std::unique_ptr<journey::Surface>(std::move(surface).value());
}

}  // namespace mvd::journey
