/*
 * Declares the command that turns network events on, with its two buffer sizes, and the event that
 * reports a new WebSocket. Its url is read loosely, so a missing or non-string url leaves it
 * empty.
 */
#pragma once
// The Network domain: only to learn of WebSockets, which request interception never sees.

#include <cstdint>
#include <string>
#include <string_view>

#include "browser/cdp/protocol/command.h"

namespace mvd::browser::cdp::network {

struct Enable {
  static constexpr std::string_view method = "Network.enable";
  // Signed 64-bit values written as JSON integers; both default to zero unless the caller sets
  // them.
  std::int64_t max_total_buffer_size = 0;
  std::int64_t max_resource_buffer_size = 0;
  static constexpr auto record() {
    using base::field;
    return base::record("NetworkEnable", field("maxTotalBufferSize", &Enable::max_total_buffer_size),
                        field("maxResourceBufferSize", &Enable::max_resource_buffer_size));
  }
};

struct WebSocketCreated {
  static constexpr std::string_view method = "Network.webSocketCreated";
  std::string url;
  static constexpr auto record() { return base::record("WebSocketCreated", loose("url", &WebSocketCreated::url)); }
};

}  // namespace mvd::browser::cdp::network
