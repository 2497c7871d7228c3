/*
 * Turns a delivered journey into a runnable one plus its repeat interval. prepare_journey parses
 * both durations, requires exactly one of the browser and desktop sections, decodes that section
 * with the strict readers above, resolves each secret alias against the delivered values, then
 * copies the remaining fields. The first failing step ends the call, so no partly prepared journey
 * is ever returned.
 */
#include "listener/prepared_journey.h"

#include "core/duration.h"
#include "listener/agent_config.h"
#include "listener/agent_journey.h"
#include "spec_model/journey.h"

namespace mvd::listener {

base::Result<spec::Browser> browser_from_value(const base::Json& value) {
  return base::from_json_without_path<spec::Browser>(value);
}
base::Result<spec::Desktop> desktop_from_value(const base::Json& value) {
  return base::from_json_without_path<spec::Desktop>(value);
}
base::Result<spec::Viewport> viewport_from_value(const base::Json& value) {
  return base::from_json_without_path<spec::Viewport>(value);
}

base::Result<PreparedJourney> prepare_journey(const MarovindaleAgentJourney& delivered, std::int64_t revision,
                                              const std::map<std::string, std::string>* delivered_secrets) {
  // Interval is parsed before timeout, so when both are malformed the interval's message is the
  // one returned.
  MVD_TRY_LET(interval, core::parse_duration(delivered.interval));
  auto timeout = core::parse_duration(delivered.timeout);
  if (!timeout) return std::move(timeout).error();

  const bool has_browser = delivered.browser && !delivered.browser->is_null();
  const bool has_desktop = delivered.desktop && !delivered.desktop->is_null();
  // A section counts only when present and not JSON null, so both given or both missing (or null)
  // fails.
  if (has_browser == has_desktop) return base::fail("a journey has either browser or desktop");

  journey::RunnableJourney prepared;
  if (has_browser) {
    auto browser = browser_from_value(*delivered.browser);
    if (!browser) return base::fail("browser: " + browser.error().message);
    journey::BrowserTarget target{browser->start_url, browser->allow_hosts, std::nullopt};
    if (browser->viewport) {
      target.viewport = journey::Viewport{static_cast<std::int32_t>(browser->viewport->width),
                                          static_cast<std::int32_t>(browser->viewport->height)};
    }
    prepared.target = std::move(target);
  } else {
    auto desktop = desktop_from_value(*delivered.desktop);
    if (!desktop) return base::fail("desktop: " + desktop.error().message);
    prepared.target = journey::DesktopTarget{desktop->app};
  }

  // A null delivered map means no lookup at all: each alias is recorded as withheld. With a map,
  // one missing name fails the whole journey even if other aliases resolved.
  for (const auto& [alias, reference] : delivered.secrets) {
    if (!delivered_secrets) {
      prepared.withheld_secrets.insert(alias);
      continue;
    }
    // The lookup key is the reference's base name, not the alias, so two aliases with the same
    // reference get the same value.
    const auto name = std::string(secret_base_name(reference));
    const auto found = delivered_secrets->find(name);
    if (found == delivered_secrets->end()) {
      return base::fail("secret " + name + " was not delivered to this runner (its grant must select this host)");
    }
    prepared.secrets.emplace(alias, found->second);
  }

  prepared.name = delivered.name;
  prepared.script = delivered.script;
  prepared.script_hash = delivered.script_hash;
  prepared.timeout = timeout->to_chrono();
  prepared.revision = revision;
  prepared.evidence = delivered.evidence;
  // Interval is floored at one second (200ms becomes 1s, 5s stays 5s); the timeout is not floored.
  return PreparedJourney{std::move(prepared), std::max<std::chrono::nanoseconds>(interval.to_chrono(), std::chrono::seconds(1))};
}

}  // namespace mvd::listener
