/*
 * Checks for the journey and usage kinds. Each reads its spec table through the findings.h
 * accessors and adds one finding per broken rule, with a dotted document path. Neither stops at
 * the first problem, so one spec can yield several findings. Journeys get their durations, script
 * size, browser-or-desktop target and secret names checked. Usage specs get their interval, port,
 * unmapped policy, product names and glob patterns, and web domains checked.
 */
#include <map>
#include <set>
#include <string>

#include <fmt/format.h>

#include "base/text.h"
#include "base/unicode.h"
#include "core/duration.h"
#include "core/glob.h"
#include "spec_model/validate/kind_checks.h"
#include "spec_model/validate/name_rules.h"

namespace mvd::spec {
namespace {

// Compared with the whole seconds of the parsed duration.
constexpr std::uint64_t kMaxJourneyTimeoutSeconds = 60;
// 256 × 1024 bytes, the figure given in the finding's message.
constexpr std::size_t kMaxScriptBytes = 262144;
// One hour in seconds.
constexpr std::uint64_t kMinUsageIntervalSeconds = 3600;

bool is_http_url(std::string_view text) {
  return text.starts_with("https://") || text.starts_with("http://");
}

// The name under which usage of a web domain is counted.
std::string reported_name(std::string_view domain) {
  // Example: " *.*.Example.COM " is trimmed, loses both "*." prefixes and is lowered to
  // "example.com".
  domain = base::trim_white_space(domain);
  while (domain.starts_with("*.")) domain.remove_prefix(2);
  return base::ascii_lower(domain);
}

}  // namespace

void check_journey(const base::Json& spec, Findings& findings) {
  // An absent key reads as the empty text and is parsed like any other value.
  for (std::string_view key : {"interval", "timeout"}) {
    const auto text = text_or_empty(spec, key);
    auto duration = core::parse_duration(text);
    if (!duration) {
      findings.add("spec.invalid_duration", fmt::format("invalid duration {}", base::quoted(text)),
                   fmt::format("spec.{}", key));
    } else if (key == "timeout" && duration->seconds > kMaxJourneyTimeoutSeconds) {
      findings.add("journey.timeout", "timeout is at most 60s", "spec.timeout");
    }
  }

  if (text_or_empty(spec, "script").size() > kMaxScriptBytes) {
    findings.add("journey.script_size", "script is larger than 256 KiB", "spec.script");
  }

  const auto* browser = member(spec, "browser");
  const auto* desktop = member(spec, "desktop");
  // True when both are absent or both are present; exactly one of them must be set.
  if ((browser == nullptr) == (desktop == nullptr)) {
    findings.add("journey.target", "a journey has either browser or desktop", "spec");
  } else if (desktop) {
    // A whitespace-only app counts as missing.
    if (base::trim_white_space(text_or_empty(*desktop, "app")).empty()) {
      findings.add("journey.app", "desktop.app names the app to start", "spec.desktop.app");
    }
  } else if (!is_http_url(text_or_empty(*browser, "startUrl"))) {
    findings.add("journey.start_url", "startUrl must be an http(s) URL", "spec.browser.startUrl");
  }

  // Each secret entry is checked on its key and on its secretRef. Both findings share the entry's
  // location, and a ref that is no table yields an empty secretRef.
  for (const auto& [name, ref] : table_member(spec, "secrets").items()) {
    const auto location = fmt::format("spec.secrets.{}", name);
    if (!is_secret_name(name)) {
      findings.add("journey.secret_name",
                   fmt::format("secret name {} must match [A-Za-z0-9_]+", base::quoted(name)),
                   location);
    }
    const auto secret_ref = text_or_empty(ref, "secretRef");
    if (!is_secret_name(secret_ref)) {
      findings.add("journey.secret_name",
                   fmt::format("secretRef {} is not a Secret name", base::quoted(secret_ref)),
                   location);
    }
  }
}

void check_usage(const base::Json& spec, Findings& findings) {
  const auto interval = text_or_empty(spec, "interval");
  if (auto duration = core::parse_duration(interval); !duration) {
    findings.add("spec.invalid_duration", fmt::format("invalid duration {}", base::quoted(interval)),
                 "spec.interval");
  } else if (duration->seconds < kMinUsageIntervalSeconds) {
    findings.add("usage.interval", "interval is at least 1h: the source reports whole hours",
                 "spec.interval");
  }

  // An absent, non-integer or negative port gives no finding; only values 0 to 1023 are reported.
  if (auto port = count_member(spec, "port"); port && *port < 1024) {
    findings.add("usage.port", "port is above 1023", "spec.port");
  }

  // Checked only when unmapped is present as text.
  if (auto unmapped = text_member(table_member(spec, "apps"), "unmapped");
      unmapped && *unmapped != "drop" && *unmapped != "bucket") {
    findings.add("usage.unmapped",
                 fmt::format("unmapped is drop or bucket, not {}", base::quoted(*unmapped)),
                 "spec.apps.unmapped");
  }

  // Only names that pass the syntax rule are recorded, so an invalid name never also counts as a
  // duplicate.
  std::set<std::string, std::less<>> product_names;
  const auto& products = array_member(spec, "products");
  for (std::size_t i = 0; i < products.size(); ++i) {
    const auto& product = products[i];
    const auto name = text_or_empty(product, "name");
    const auto name_location = fmt::format("spec.products.{}.name", i);
    if (!is_lower_name(name)) {
      findings.add("usage.product_name",
                   fmt::format("product name {} must match [a-z0-9_-]+", base::quoted(name)),
                   name_location);
    } else if (!product_names.emplace(name).second) {
      findings.add("usage.product_name",
                   fmt::format("product {} is named twice", base::quoted(name)), name_location);
    }
    // Tested on its own, so a first "other" is inserted as valid and still gets this finding.
    if (name == "other") {
      findings.add("usage.product_name",
                   fmt::format("{} is the name unmatched apps are reported under", base::quoted(name)),
                   name_location);
    }
    const auto& match = array_member(product, "match");
    if (match.empty()) {
      findings.add("usage.product_match", "a product needs at least one match pattern",
                   fmt::format("spec.products.{}.match", i));
    }
    for (std::size_t k = 0; k < match.size(); ++k) {
      // An element that is not text is compiled as the empty pattern.
      const auto pattern = match[k].is_string() ? match[k].get<std::string>() : std::string();
      if (auto glob = core::compile_glob(pattern); !glob) {
        findings.add("usage.product_match",
                     fmt::format("pattern {}: {}", base::quoted(pattern), glob.error().message),
                     fmt::format("spec.products.{}.match.{}", i, k));
      }
    }
  }

  const auto* web = member(spec, "web");
  // Everything after this concerns web, so a spec without it ends here.
  if (!web) return;
  const auto& domains = array_member(*web, "domains");
  if (domains.empty()) {
    findings.add("usage.web_domains",
                 "web.domains lists the domains to count; without one, remove web",
                 "spec.web.domains");
  }
  std::map<std::string, std::string, std::less<>> reported;
  for (std::size_t i = 0; i < domains.size(); ++i) {
    const auto domain = domains[i].is_string() ? domains[i].get<std::string>() : std::string();
    const auto location = fmt::format("spec.web.domains.{}", i);
    if (auto glob = core::compile_glob(domain); !glob) {
      findings.add("usage.web_domains",
                   fmt::format("domain {}: {}", base::quoted(domain), glob.error().message), location);
      continue;
    }
    // Reached only once the glob compiles. Empty or "*" entries are reported and kept out of the
    // duplicate map.
    if (domain.empty() || domain == "*") {
      findings.add("usage.web_domains", "a domain allowlist cannot be \"*\"", location);
      continue;
    }
    // Keyed by the reported name. Example: "*.example.com" and then "Example.com" both map to
    // "example.com", so the second gets a finding naming the first.
    auto [it, inserted] = reported.try_emplace(reported_name(domain), domain);
    if (!inserted) {
      findings.add("usage.web_domains",
                   fmt::format("{} and {} would both be reported as {}", base::quoted(domain),
                               base::quoted(it->second), base::quoted(it->first)),
                   location);
      // The map keeps the latest domain, so a third collision names the second one.
      it->second = domain;
    }
  }
  // Checked only when idleThreshold is present as text.
  if (auto idle = text_member(*web, "idleThreshold"); idle && !core::parse_duration(*idle)) {
    findings.add("spec.invalid_duration", fmt::format("invalid idleThreshold {}", base::quoted(*idle)),
                 "spec.web.idleThreshold");
  }
}

}  // namespace mvd::spec
