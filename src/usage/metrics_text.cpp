/*
 * Renders the usage totals, the installed products and the collector statuses as one block of
 * exposition text. Each metric family gets a HELP and TYPE header followed by one sample line per
 * entry, in a fixed family order. Label values go through escape_label_value. Metric names, label
 * names and numbers are appended as given.
 */
#include "usage/metrics_text.h"

#include "base/number_format.h"

namespace mvd::usage {

namespace {

// Writes the two header lines of a family, with name, help and type appended as given.
void header(std::string& out, std::string_view name, std::string_view help, std::string_view type) {
  out.append("# HELP ").append(name).append(" ").append(help).append("\n");
  out.append("# TYPE ").append(name).append(" ").append(type).append("\n");
}

// Writes one line of the form name{label="value"} number; only the value is escaped. For example,
// sample(out, "m", "product", "a\"b", "2") writes m{product="a\"b"} 2.
void sample(std::string& out, std::string_view name, std::string_view label, std::string_view value,
            std::string_view number) {
  out.append(name).append("{").append(label).append("=\"").append(escape_label_value(value)).append("\"} ");
  out.append(number).append("\n");
}

}  // namespace

// The reservation is the unescaped size, so the string grows past it once escapes appear; for
// example, a\b becomes a\\b.
std::string escape_label_value(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      default: out += c;
    }
  }
  return out;
}

std::string render_metrics(const State& totals, const std::vector<InstalledProduct>& installed,
                           const std::vector<CollectorStatus>& collectors) {
  std::string out;
  // Reserves about 160 bytes per sample line: each app twice (active and foreground), each
  // installed product once and each web domain once, with collectors covered by the fixed 1024.
  // For example, 3 apps, 2 installed and 1 domain give 1024 + 160 * 9 = 2464.
  out.reserve(1024 + 160 * (2 * totals.apps.size() + installed.size() + totals.web.size()));

  constexpr std::string_view kActive = "marovindale_app_active_seconds_total";
  header(out, kActive, "Seconds a product was in the foreground with user input.", "counter");
  // The map is sorted by product name, so both app families list products in the same order.
  for (const auto& [name, value] : totals.apps) sample(out, kActive, "product", name, base::format_double_plain(value.active_s));

  constexpr std::string_view kForeground = "marovindale_app_foreground_seconds_total";
  header(out, kForeground, "Seconds a product was in the foreground.", "counter");
  for (const auto& [name, value] : totals.apps) {
    sample(out, kForeground, "product", name, base::format_double_plain(value.foreground_s));
  }

  constexpr std::string_view kInstalled = "marovindale_app_installed";
  header(out, kInstalled, "1 for a product installed on this host.", "gauge");
  // Built inline because it carries two labels; the value is always 1, and an empty version gives
  // version="".
  for (const auto& item : installed) {
    out.append(kInstalled).append("{product=\"").append(escape_label_value(item.product));
    out.append("\",version=\"").append(escape_label_value(item.version)).append("\"} 1\n");
  }

  constexpr std::string_view kWeb = "marovindale_web_active_seconds_total";
  header(out, kWeb, "Seconds an allowlisted domain was in the active tab.", "counter");
  for (const auto& [domain, seconds] : totals.web) sample(out, kWeb, "domain", domain, base::format_double_plain(seconds));

  constexpr std::string_view kUp = "marovindale_usage_up";
  header(out, kUp, "1 when a collector last ran without error.", "gauge");
  // Each collector's health is written as 1 or 0.
  for (const auto& collector : collectors) sample(out, kUp, "source", collector.name, collector.up ? "1" : "0");

  constexpr std::string_view kTimestamp = "marovindale_usage_collection_timestamp_seconds";
  header(out, kTimestamp, "When a collector last succeeded.", "gauge");
  // The header is written even when no collector has succeeded yet, leaving the family without
  // samples.
  for (const auto& collector : collectors) {
    if (collector.last_success) sample(out, kTimestamp, "source", collector.name, std::to_string(*collector.last_success));
  }
  return out;
}

}  // namespace mvd::usage
