#include "agent/local_engine.h"

#include "journey/host_guard.h"
#if __has_include("journey/page.h")
#include "journey/page.h"
#endif

namespace mvd::agent {

boost::asio::awaitable<journey::StepOutcome<std::unique_ptr<journey::Surface>>> LocalBrowserEngine::open_page(
    const journey::BrowserTarget& target, std::shared_ptr<journey::RunState> state, std::int32_t width,
    std::int32_t height) {
#if __has_include("journey/page.h")
  auto page = co_await journey::Page::open(browser_.connection(), static_cast<std::uint32_t>(width),
                                           static_cast<std::uint32_t>(height),
                                           journey::build_allowed_hosts(target.start_url, target.allow_hosts),
                                           std::move(state));
  if (!page) co_return std::move(page).error();
  co_return std::unique_ptr<journey::Surface>(std::move(page).value());
#else
  (void)target, (void)state, (void)width, (void)height;
  co_return journey::StepError::error("browser: pages are not available in this build");
#endif
}

boost::asio::awaitable<journey::StepOutcome<std::unique_ptr<journey::Surface>>> LocalBrowserEngine::open_app(
    const std::string&, std::shared_ptr<journey::RunState>, std::string) {
  co_return journey::StepError::error("runner: the journey's target does not match the engine");
}

}  // namespace mvd::agent
