#pragma once
// Debian's Chromium on a test desktop, showing the page of a named host that a test site
// on this machine serves, with its window on the accessibility bus: what usage collection
// sees of a browser.

#include <filesystem>
#include <string>

#include "base/process/child.h"

namespace mvd::test {

inline base::ChildOptions desktop_chromium_options(const std::string& chromium, const std::filesystem::path& profile,
                                                   const std::string& host, unsigned short port) {
  base::ChildOptions options;
  options.program = chromium;
  options.args = {"--no-sandbox", "--user-data-dir=" + profile.string(), "--no-first-run",
                  "--no-default-browser-check", "--disable-gpu", "--password-store=basic",
                  "--force-renderer-accessibility", "--window-size=1000,700",
                  "--host-resolver-rules=MAP " + host + " 127.0.0.1:" + std::to_string(port),
                  "http://" + host + "/"};
  // A desktop whose accessibility setting is on tells its programs so; on the test desktop
  // the browser is told directly, or it keeps its own window off the accessibility bus.
  options.env = {{"ACCESSIBILITY_ENABLED", "1"}};
  return options;
}

}  // namespace mvd::test
