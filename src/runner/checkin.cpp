#include "runner/checkin.h"

#include "platform/host.h"

namespace mvd::runner {

std::pair<listener::Health, std::optional<std::string>> health_report(Scheduler& scheduler, std::uint64_t dropped) {
  const auto kinds = scheduler.journey_kinds();
  const auto browser = scheduler.engines()->browser_status();
  if (!browser.available && (kinds.has_browser_journeys || !kinds.has_desktop_journeys)) {
    return {listener::Health::failed, browser.message.value_or("chromium not available")};
  }
  const auto desktop = scheduler.engines()->desktop_status();
  if (kinds.has_desktop_journeys && !desktop.available) {
    return {listener::Health::failed, "desktop: " + desktop.message.value_or("not available")};
  }
  if (dropped > 0) {
    return {listener::Health::degraded, std::to_string(dropped) + " results dropped while the server was unreachable"};
  }
  return {listener::Health::healthy, std::nullopt};
}

listener::EnrollRequest enroll_request(const Engines& engines) {
  listener::EnrollRequest request;
  request.hostname = platform::host_name();
  request.browser = engines.browser_status();
  auto desktop = engines.desktop_status();
  if (desktop.enabled) request.desktop = std::move(desktop);
  return request;
}

listener::CheckinRequest checkin_request(Scheduler& scheduler, const std::optional<std::string>& applied_artifact,
                               std::uint64_t dropped, std::uint32_t explore_sessions) {
  listener::CheckinRequest request;
  auto [health, message] = health_report(scheduler, dropped);
  request.health = health;
  request.message = std::move(message);
  auto desktop = scheduler.engines()->desktop_status();
  if (desktop.enabled) request.desktop = std::move(desktop);
  request.applied_artifact = applied_artifact;
  request.browser = scheduler.engines()->browser_status();
  request.results_dropped = dropped;
  if (explore_sessions != 0) request.explore = listener::ExploreOffer{explore_sessions};
  // Without a running usage collection the body has no usage member.
  if (auto usage = scheduler.usage()) {
    const auto summary = usage->metrics()->status();
    request.usage = listener::UsageStatus{summary.last_collection, summary.error, summary.products};
  }
  return request;
}

}  // namespace mvd::runner
