#pragma once
// A headless Chromium for browser tests: started with a private profile folder and a
// DevTools port chosen by the browser, stopped (process group killed, profile removed)
// when the object goes.

#include <memory>
#include <string>

namespace mvd::test {

class HeadlessChromium {
 public:
  HeadlessChromium();
  ~HeadlessChromium();
  HeadlessChromium(const HeadlessChromium&) = delete;
  HeadlessChromium& operator=(const HeadlessChromium&) = delete;

  // The browser's DevTools WebSocket URL; empty when the browser did not start.
  const std::string& devtools_url() const { return url_; }
  const std::string& failure() const { return failure_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string url_;
  std::string failure_;
};

}  // namespace mvd::test
