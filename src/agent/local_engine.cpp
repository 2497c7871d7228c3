/*
 * Holds the local engine's two openers, and each completes at once with a step error: open_page
 * ignores its arguments and open_app reports a target mismatch, so this engine never yields a
 * surface.
 */
#include "agent/local_engine.h"


namespace mvd::agent {

boost::asio::awaitable<journey::StepOutcome<std::unique_ptr<journey::Surface>>> LocalBrowserEngine::open_page(
    journey::AllowedHosts allowed_hosts, std::shared_ptr<journey::RunState> state, std::int32_t width,
    std::int32_t height) {
  (void)allowed_hosts, (void)state, (void)width, (void)height;
  co_return journey::StepError::error("browser: pages are not available in this build");
}

boost::asio::awaitable<journey::StepOutcome<std::unique_ptr<journey::Surface>>> LocalBrowserEngine::open_app(
    const std::string&, std::shared_ptr<journey::RunState>, std::string) {
  co_return journey::StepError::error("runner: the journey's target does not match the engine");
}

}  // namespace mvd::agent
