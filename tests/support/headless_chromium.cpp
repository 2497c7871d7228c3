/*
 * Starts a headless Chromium with a new temporary profile and DevTools on a port the browser
 * picks, and reads its error stream until the "DevTools listening on " line yields the URL. After
 * that a thread keeps draining the stream. Any failure leaves a message in failure_ instead of a
 * URL. The destructor kills the browser, joins the drain thread and removes the profile folder.
 */
#include "support/headless_chromium.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include "base/process/child.h"

namespace mvd::test {

namespace {
constexpr const char* kChromium = "/usr/lib/chromium/chromium";
constexpr std::string_view kListening = "DevTools listening on ";
}  // namespace

namespace {
base::ChildOptions chromium_options(const std::filesystem::path& profile) {
  base::ChildOptions options;
  options.program = kChromium;
  options.args = {"--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run", "--no-default-browser-check",
                  "--disable-extensions", "--disable-background-networking", "--disable-sync",
                  "--remote-debugging-port=0", "--user-data-dir=" + profile.string(), "about:blank"};
  // The listening line is printed on the error stream, so that stream is piped.
  options.stderr_mode = base::Stdio::Pipe;
  return options;
}
}  // namespace

struct HeadlessChromium::Impl {
  explicit Impl(std::filesystem::path folder) : profile(std::move(folder)), child(base::Child::spawn(chromium_options(profile))) {}
  std::filesystem::path profile;
  // Held where spawn made it: a Child is not moved outside its own source file.
  base::Result<base::Child> child;
  std::thread drain;
};

HeadlessChromium::HeadlessChromium() {
  char folder[] = "/tmp/mvd-page-test-XXXXXX";
  // mkdtemp replaces the X's in place, so `folder` then holds the created path.
  if (!::mkdtemp(folder)) {
    failure_ = "no profile folder";
    return;
  }
  impl_ = std::make_unique<Impl>(folder);
  if (!impl_->child) {
    failure_ = impl_->child.error().message;
    return;
  }
  const int fd = impl_->child->stderr_pipe.get();
  std::string pending;
  char chunk[4096];
  while (url_.empty()) {
    const auto n = ::read(fd, chunk, sizeof chunk);
    // End of stream or a read error before the line means the browser ended; the partial output
    // goes into the message.
    if (n <= 0) {
      failure_ = "the browser ended before it listened: " + pending;
      return;
    }
    pending.append(chunk, static_cast<std::size_t>(n));
    // A chunk can end mid line; the unfinished part stays in `pending` until a later read
    // completes it.
    for (auto newline = pending.find('\n'); newline != std::string::npos; newline = pending.find('\n')) {
      std::string line = pending.substr(0, newline);
      pending.erase(0, newline + 1);
      if (auto at = line.find(kListening); at != std::string::npos) url_ = line.substr(at + kListening.size());
    }
  }
  // The browser blocks on a full error stream, so it is read until the browser ends.
  impl_->drain = std::thread([fd] {
    char sink[4096];
    while (::read(fd, sink, sizeof sink) > 0) {
    }
  });
}

HeadlessChromium::~HeadlessChromium() {
  if (!impl_) return;
  // Killing comes first because the drain thread only stops at end of stream.
  if (impl_->child) impl_->child->kill();
  if (impl_->drain.joinable()) impl_->drain.join();
  std::error_code ignored;
  // The path is copied because impl_ owns it, and the folder is removed only after the child is
  // destroyed.
  const auto profile = impl_->profile;
  impl_.reset();
  std::filesystem::remove_all(profile, ignored);
}

}  // namespace mvd::test
