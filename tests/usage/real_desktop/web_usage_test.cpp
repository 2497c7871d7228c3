// Web usage on a real X11 session: Debian's Chromium shows a page of an allowlisted
// domain (served on 127.0.0.1, the name mapped there by the browser's own resolver rules),
// and the usage worker's sampler, on the session's real probes, counts its seconds, sees
// the user typing in the address bar and sees an idle session. Runs under
// scripts/test-desktop.sh.

#include <gtest/gtest.h>
// After gtest: Xlib's None macro would break gtest's own None.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "base/process/child.h"
#include "platform/usage_probes.h"
#include "support/chromium_path.h"
#include "support/desktop_chromium.h"
#include "support/scratch_dir.h"
#include "support/static_site.h"
#include "usage/worker.h"

namespace mvd::usage {
namespace {

using namespace std::chrono_literals;

constexpr const char* kHost = "news.example.com";

// Polls what only the desktop can tell (there is no event to wait for) until `done` holds;
// the limit guards against a hung test and is no bound on speed.
bool eventually(const std::function<bool()>& done) {
  const auto give_up = std::chrono::steady_clock::now() + 90s;
  while (std::chrono::steady_clock::now() < give_up) {
    if (done()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

// Ctrl+L, which puts the keyboard focus into the browser's address bar.
void press_ctrl_l() {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const auto control = XKeysymToKeycode(display, XK_Control_L);
  const auto letter = XKeysymToKeycode(display, XK_l);
  XTestFakeKeyEvent(display, control, True, CurrentTime);
  XTestFakeKeyEvent(display, letter, True, CurrentTime);
  XTestFakeKeyEvent(display, letter, False, CurrentTime);
  XTestFakeKeyEvent(display, control, False, CurrentTime);
  XSync(display, False);
  XCloseDisplay(display);
}

TEST(WebUsageOnTheDesktop, ChromiumIsCountedByDomainTypingAndIdleAreSeen) {
  ASSERT_TRUE(std::getenv("DISPLAY")) << "run through scripts/test-desktop.sh";
  const auto chromium = mvd::test::test_chromium();
  if (!std::filesystem::exists(chromium)) GTEST_SKIP() << "chromium is not installed";
  mvd::test::StaticSite site;
  site.page("/", "<!doctype html><title>News</title><p>Today's news</p>");
  mvd::testing::ScratchDir profile;

  auto options = mvd::test::desktop_chromium_options(chromium, profile.path(), kHost, site.port());
  auto browser = base::Child::spawn(options);
  ASSERT_TRUE(browser) << browser.error().message;

  auto probes = platform::session_usage_probes();
  ASSERT_TRUE(probes) << probes.error().message;
  ASSERT_TRUE((*probes)->idle_time().has_value()) << "the X server has no idle counter";

  std::vector<DomainPattern> patterns{parse_domain_pattern("*.example.com").value()};
  Sampler sampler(**probes, 3600s, [] { return std::chrono::steady_clock::now(); });
  Tally tally;
  std::string last;
  const bool counted = eventually([&] {
    const auto sample = sampler.sample();
    if (const auto* web = std::get_if<sample::Web>(&sample)) last = web->text;
    count_web_sample(tally, sample, patterns);
    return tally.count("example.com") > 0;
  });
  ASSERT_TRUE(counted) << "last address seen: " << last << "; requests: " << site.requests().size();
  // The address bar shows the address before the page is asked for.
  EXPECT_TRUE(eventually([&] { return site.received("/"); }));

  // The user edits the address: the bar has the keyboard focus, and nothing is counted.
  const auto window = (*probes)->foreground_window();
  ASSERT_TRUE(window);
  press_ctrl_l();
  EXPECT_TRUE(eventually([&] {
    auto bar = (*probes)->address_bar(window->handle);
    return bar && bar->focused;
  }));
  Sampler fresh(**probes, 3600s, [] { return std::chrono::steady_clock::now(); });
  EXPECT_TRUE(std::holds_alternative<sample::Typing>(fresh.sample()));

  // With no idle allowance the session is idle at once, whatever the browser shows.
  Sampler idle(**probes, 0s, [] { return std::chrono::steady_clock::now(); });
  EXPECT_TRUE(std::holds_alternative<sample::Idle>(idle.sample()));
  // Input just happened, so the server's idle time is short again.
  EXPECT_LT((*probes)->idle_time().value_or(24h), 1h);
}

}  // namespace
}  // namespace mvd::usage
