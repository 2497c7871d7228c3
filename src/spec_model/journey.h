#pragma once
// The records of a Journey document's spec table. The browser, desktop and viewport
// records are also the sections of the journeys that the listener serves to runners.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/json.h"
#include "base/record.h"
#include "core/label_selector.h"
#include "core/viewport.h"
#include "spec_model/codecs.h"

namespace mvd::spec {

// A browser page's size in pixels, as journeys and exploration requests give it.
using Viewport = core::Viewport;

struct Browser {
  std::string start_url;
  // Further hosts the page may reach besides the start address's own.
  std::vector<std::string> allow_hosts;
  std::optional<Viewport> viewport;

  static constexpr auto record() {
    using base::field;
    return base::record("Browser", field("startUrl", &Browser::start_url),
                        field("allowHosts", &Browser::allow_hosts).defaulted(),
                        field("viewport", &Browser::viewport))
        .deny_unknown_keys();
  }
  friend bool operator==(const Browser&, const Browser&) = default;
};

struct Desktop {
  std::string app;

  static constexpr auto record() {
    using base::field;
    return base::record("Desktop", field("app", &Desktop::app)).deny_unknown_keys();
  }
  friend bool operator==(const Desktop&, const Desktop&) = default;
};

// Names a Secret object; a spec record never holds a secret's value.
struct SecretRef {
  std::string secret_ref;

  static constexpr auto record() {
    using base::field;
    return base::record("SecretRef", field("secretRef", &SecretRef::secret_ref))
        .deny_unknown_keys();
  }
  friend bool operator==(const SecretRef&, const SecretRef&) = default;
};

// What a journey drives: a browser page or a desktop application.
using JourneyTarget = std::variant<Browser, Desktop>;

struct Journey {
  std::string interval;  // a duration text
  std::string timeout;   // a duration text
  core::LabelSelector selector;
  std::optional<Browser> browser;
  std::optional<Desktop> desktop;
  // The name the script asks for, to the Secret object that supplies it.
  std::map<std::string, SecretRef> secrets;
  std::string script;
  bool evidence = true;

  static constexpr auto record() {
    using base::field;
    return base::record("Journey", field("interval", &Journey::interval),
                        field("timeout", &Journey::timeout),
                        field("selector", &Journey::selector),
                        field("browser", &Journey::browser),
                        field("desktop", &Journey::desktop),
                        field("secrets", &Journey::secrets).defaulted().skip_empty(),
                        field("script", &Journey::script),
                        field("evidence", &Journey::evidence).defaulted())
        .deny_unknown_keys();
  }
  friend bool operator==(const Journey&, const Journey&) = default;

  // Reads a spec table; a fault is "{path}: {message}" or the message alone.
  static base::Result<Journey> from_value(const base::Json& value);
  base::Json serialize() const;
  // The browser or desktop section, or nothing when the journey has both or neither.
  std::optional<JourneyTarget> target() const;
};

}  // namespace mvd::spec
