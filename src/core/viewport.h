#pragma once
// The size of a browser page, as journeys and exploration requests give it.

#include <cstdint>

#include "base/record.h"

namespace mvd::core {

// A browser page's size in pixels. Without one the runner uses 1280 by 800.
struct Viewport {
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  static constexpr auto record() {
    using base::field;
    return base::record("Viewport", field("width", &Viewport::width),
                        field("height", &Viewport::height))
        .deny_unknown_keys();
  }
  friend bool operator==(const Viewport&, const Viewport&) = default;
};

}  // namespace mvd::core
