#pragma once
// The real browser the benchmarks drive (MAROVINDALE_CHROMIUM or the usual places),
// without the sandbox when running as root.

#include <unistd.h>

#include <optional>
#include <string>

#include "base/async/runtime.h"
#include "browser/chromium.h"

namespace mvd::bench {

inline browser::ChromiumOptions bench_options() {
  browser::ChromiumOptions options;
  options.no_sandbox = ::geteuid() == 0;
  return options;
}

// One browser launched on a runtime of its own, closed at the end; `failure` says why
// there is none.
struct BenchBrowser {
  base::Runtime rt{2};
  std::optional<browser::Chromium> browser;
  std::string failure;

  BenchBrowser() {
    auto launched = rt.block_on(browser::Chromium::launch(bench_options()));
    if (launched) browser.emplace(std::move(*launched));
    else failure = launched.error().message;
  }
  ~BenchBrowser() { close(); }
  void close() {
    if (browser) rt.block_on(browser::Chromium::close(std::move(*browser)));
    browser.reset();
  }
};

}  // namespace mvd::bench
