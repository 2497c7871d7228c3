/*
 * Opens browser-page surfaces for a run by delegating to Page::open, and turns down any request
 * for an app surface with a step error, since this engine only drives pages.
 */
#include "journey/page/page_engine.h"

#include "journey/page/page.h"

namespace mvd::journey {

boost::asio::awaitable<journey::StepOutcome<std::unique_ptr<journey::SurfaceOperations>>> PageEngine::open_page(
    journey::AllowedHosts allowed_hosts, std::shared_ptr<journey::RunState> state, std::int32_t width,
    std::int32_t height) {
  MVD_CO_TRY_LET(page, co_await journey::Page::open(connection_, static_cast<std::uint32_t>(width),
                                           static_cast<std::uint32_t>(height), std::move(allowed_hosts),
                                           std::move(state)));
  // The caller now owns the page through its surface interface; dropping it disposes of the page's
  // browser context.
  co_return std::unique_ptr<journey::SurfaceOperations>(std::move(page));
}

boost::asio::awaitable<journey::StepOutcome<std::unique_ptr<journey::SurfaceOperations>>> PageEngine::open_app(
    const std::string&, std::shared_ptr<journey::RunState>, std::string) {
  // Every argument is ignored: this engine has no app surface to open.
  co_return journey::StepError::error("runner: the journey's target does not match the engine");
}

}  // namespace mvd::journey
