/*
 * Declares one command with four parameters for cdp::call or cdp::send. It has no Reply, so its
 * answer is read as Empty and nothing of it is kept.
 */
#pragma once
// The Emulation domain: the page's viewport.

#include <cstdint>
#include <string_view>

#include "browser/cdp/protocol/command.h"

namespace mvd::browser::cdp::emulation {

struct SetDeviceMetricsOverride {
  static constexpr std::string_view method = "Emulation.setDeviceMetricsOverride";
  // Unsigned, so no negative size can be set here; both sizes default to zero and must be given a
  // value before sending.
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // A whole factor, written as a JSON integer.
  std::int32_t device_scale_factor = 1;
  bool mobile = false;
  static constexpr auto record() {
    using base::field;
    return base::record("SetDeviceMetricsOverride", field("width", &SetDeviceMetricsOverride::width),
                        field("height", &SetDeviceMetricsOverride::height),
                        field("deviceScaleFactor", &SetDeviceMetricsOverride::device_scale_factor),
                        field("mobile", &SetDeviceMetricsOverride::mobile));
  }
};

}  // namespace mvd::browser::cdp::emulation
