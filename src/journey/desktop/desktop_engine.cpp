/*
 * Connects the run engine interface to the desktop: open_page always answers with a step error,
 * and open_app opens a DesktopSurface in the worker session the engine holds and hands it back as
 * generic surface operations.
 */
#include "journey/desktop/desktop_engine.h"

#include "journey/desktop/surface.h"

namespace mvd::journey {

boost::asio::awaitable<journey::StepOutcome<std::unique_ptr<journey::SurfaceOperations>>> DesktopEngine::open_page(
    journey::AllowedHosts, std::shared_ptr<journey::RunState>, std::int32_t, std::int32_t) {
  co_return journey::StepError::error("runner: the journey's target does not match the engine");
}

boost::asio::awaitable<journey::StepOutcome<std::unique_ptr<journey::SurfaceOperations>>> DesktopEngine::open_app(
    const std::string& app, std::shared_ptr<journey::RunState> state, std::string context) {
  MVD_CO_TRY_LET(surface, co_await journey::DesktopSurface::open(session_, std::move(state), app, std::move(context)));
  co_return std::unique_ptr<journey::SurfaceOperations>(std::move(surface));
}

}  // namespace mvd::journey
