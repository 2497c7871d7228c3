/*
 * Declares the Browser domain's three commands as typed records for cdp::call and cdp::send. Close
 * has no record, so params_of sends it with `{}`, and only GetVersion has a Reply to read.
 */
#pragma once
// The Browser domain: the browser's own version, its downloads and its end.

#include <string>
#include <string_view>

#include "browser/cdp/protocol/command.h"

namespace mvd::browser::cdp::browser {

struct GetVersion {
  static constexpr std::string_view method = "Browser.getVersion";
  struct Reply {
    std::string product;  // "HeadlessChrome/126.0.6478.126"
    // Read loosely: a reply whose product is missing or is not a string gives an empty product
    // rather than failing the command.
    static constexpr auto record() { return base::record("GetVersionReply", loose("product", &Reply::product)); }
  };
};

struct Close {
  static constexpr std::string_view method = "Browser.close";
};

struct SetDownloadBehavior {
  static constexpr std::string_view method = "Browser.setDownloadBehavior";
  std::string behavior;
  std::string browser_context_id;
  static constexpr auto record() {
    using base::field;
    return base::record("SetDownloadBehavior", field("behavior", &SetDownloadBehavior::behavior),
                        field("browserContextId", &SetDownloadBehavior::browser_context_id));
  }
};

}  // namespace mvd::browser::cdp::browser
