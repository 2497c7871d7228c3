/*
 * Declares the record shapes of a target set document. Targets brings together the teams that may
 * use the set, the key that identifies hosts, extra attributes, a host cap, removal limits and the
 * source the hosts come from. Each struct's static record() pairs JSON keys with members. Because
 * Targets has no hand-written parse or to_json, the spec codec reads and writes it through that
 * list. UsableBy is also shared with documents outside this file, and every record here is marked
 * deny_unknown_keys.
 */
#pragma once
// Target set documents: where the hosts of a set come from, how they are keyed and
// described; and the teams that may use an object.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/record.h"
#include "spec_model/codecs.h"
#include "spec_model/objects/tables.h"

namespace mvd::spec {

struct UsableBy {
  std::vector<std::string> teams;

  // Records holding a UsableBy leave it out when it names no team.
  bool empty() const { return teams.empty(); }

  static constexpr auto record() {
    using base::field;
    return base::record("UsableBy", field("teams", &UsableBy::teams).defaulted()).deny_unknown_keys();
  }
  friend bool operator==(const UsableBy&, const UsableBy&) = default;
};

// Reads the `usableBy` key of a Route's or a Template's spec table by hand: absent
// means no teams; else a table whose only key is `teams`, a list of strings.
base::Result<UsableBy> parse_usable_by(const base::Json& spec);

enum class TargetKey { address, name };
// The names are listed in enumerator order, and the array length of 2 must change if an enumerator
// is added.
constexpr std::array<std::string_view, 2> enum_names(TargetKey) { return {"address", "name"}; }

enum class WapiObject { ipv4address, record_host };
// record_host is written as "record:host"; a colon cannot appear in a C++ identifier, so the text
// and the enumerator differ.
constexpr std::array<std::string_view, 2> enum_names(WapiObject) { return {"ipv4address", "record:host"}; }

struct TargetLimits {
  std::optional<std::uint32_t> removed_percent;
  std::optional<std::uint32_t> removed_min;

  // Empty only when neither limit is set. Targets marks its limits field skip_empty, which pairs
  // with this test.
  bool empty() const { return !removed_percent && !removed_min; }

  static constexpr auto record() {
    using base::field;
    return base::record("TargetLimits", field("removedPercent", &TargetLimits::removed_percent),
                        field("removedMin", &TargetLimits::removed_min))
        .deny_unknown_keys();
  }
  friend bool operator==(const TargetLimits&, const TargetLimits&) = default;
};

struct HostsSource {
  // core::LabelSelector comes from spec_model/codecs.h. Its JSON form is defined there, not here.
  core::LabelSelector selector;

  static constexpr auto record() {
    using base::field;
    return base::record("HostsSource", field("selector", &HostsSource::selector)).deny_unknown_keys();
  }
  friend bool operator==(const HostsSource&, const HostsSource&) = default;
};

struct TargetSource {
  // Every member except networks and network_attrs is an optional with no defaulted marking. Those
  // two are defaulted and skip_empty.
  std::optional<std::string> connection;
  std::optional<WapiObject> object;
  std::optional<std::string> network_view;
  std::vector<std::string> networks;
  StringTable network_attrs;
  std::optional<std::string> name;
  std::optional<std::string> dns_view;
  std::optional<HostsSource> hosts;

  static constexpr auto record() {
    using base::field;
    return base::record("TargetSource", field("connection", &TargetSource::connection),
                        field("object", &TargetSource::object),
                        field("networkView", &TargetSource::network_view),
                        field("networks", &TargetSource::networks).defaulted().skip_empty(),
                        field("networkAttrs", &TargetSource::network_attrs).defaulted().skip_empty(),
                        field("name", &TargetSource::name), field("dnsView", &TargetSource::dns_view),
                        field("hosts", &TargetSource::hosts))
        .deny_unknown_keys();
  }
  friend bool operator==(const TargetSource&, const TargetSource&) = default;
};

struct Targets {
  UsableBy usable_by;
  // key starts as address and is marked skip_default. max starts at 1000 and is marked defaulted
  // but has no skip marking.
  TargetKey key = TargetKey::address;
  StringTable attrs;
  std::uint32_t max = 1000;
  TargetLimits limits;
  // source is the only Targets field that carries no defaulted marking.
  TargetSource source;

  static constexpr auto record() {
    using base::field;
    return base::record("Targets", field("usableBy", &Targets::usable_by).defaulted().skip_empty(),
                        field("key", &Targets::key).defaulted().skip_default(),
                        field("attrs", &Targets::attrs).defaulted().skip_empty(),
                        field("max", &Targets::max).defaulted(),
                        field("limits", &Targets::limits).defaulted().skip_empty(),
                        field("source", &Targets::source))
        .deny_unknown_keys();
  }
  // The defaulted == compares the members in declaration order, so it needs == on every nested
  // type, down to the LabelSelector inside HostsSource.
  friend bool operator==(const Targets&, const Targets&) = default;
};

}  // namespace mvd::spec
