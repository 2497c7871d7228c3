#pragma once
// The records of a Usage document's spec table: which agents collect application and
// web usage, how often, on which local port they serve it, and how applications map to
// products. (The usage settings the listener serves to a runner are another record.)

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/record.h"
#include "core/label_selector.h"
#include "spec_model/codecs.h"

namespace mvd::spec {

struct Product {
  std::string name;
  std::vector<std::string> match;  // glob patterns, in file order

  static constexpr auto record() {
    using base::field;
    return base::record("Product", field("name", &Product::name), field("match", &Product::match))
        .deny_unknown_keys();
  }
  friend bool operator==(const Product&, const Product&) = default;
};

// What becomes of applications that match no product ("drop" or "bucket").
struct UsageApps {
  std::optional<std::string> unmapped;

  static constexpr auto record() {
    using base::field;
    return base::record("UsageApps", field("unmapped", &UsageApps::unmapped)).deny_unknown_keys();
  }
  friend bool operator==(const UsageApps&, const UsageApps&) = default;
};

struct UsageWeb {
  std::vector<std::string> domains;
  std::optional<std::string> idle_threshold;  // a duration text

  static constexpr auto record() {
    using base::field;
    return base::record("UsageWeb", field("domains", &UsageWeb::domains),
                        field("idleThreshold", &UsageWeb::idle_threshold))
        .deny_unknown_keys();
  }
  friend bool operator==(const UsageWeb&, const UsageWeb&) = default;
};

struct Usage {
  core::LabelSelector selector;
  std::string interval;  // a duration text
  std::uint16_t port = 0;
  std::vector<Product> products;
  UsageApps apps;  // written also when it holds nothing, as an empty table
  std::optional<UsageWeb> web;

  static constexpr auto record() {
    using base::field;
    return base::record("Usage", field("selector", &Usage::selector),
                        field("interval", &Usage::interval), field("port", &Usage::port),
                        field("products", &Usage::products).defaulted().skip_empty(),
                        field("apps", &Usage::apps).defaulted(), field("web", &Usage::web))
        .deny_unknown_keys();
  }
  friend bool operator==(const Usage&, const Usage&) = default;

  // Reads a spec table; a fault is "{path}: {message}" or the message alone.
  static base::Result<Usage> from_value(const base::Json& value);
  base::Json serialize() const;
};

}  // namespace mvd::spec
