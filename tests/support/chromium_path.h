#pragma once
// The browser that the browser tests drive: the one MAROVINDALE_CHROMIUM names, so the
// suites can run against another version unpacked beside the installed one, or else the
// one Debian installs.

#include <string>

#include "base/env.h"

namespace mvd::test {

inline std::string test_chromium() {
  auto configured = base::env_value("MAROVINDALE_CHROMIUM");
  return configured && !configured->empty() ? *configured : "/usr/lib/chromium/chromium";
}

}  // namespace mvd::test
