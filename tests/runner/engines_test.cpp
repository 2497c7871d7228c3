#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

#include "base/async/deadline.h"
#include "base/async/runtime.h"
#include "runner/engines.h"

namespace mvd::runner {
namespace {

using namespace std::chrono_literals;

// Runs a task whose value has no default (block_on needs one) to its end.
template <class T>
T block(base::Runtime& rt, base::Awaitable<T> task) {
  auto wrap = [](base::Awaitable<T> t) -> base::Awaitable<std::optional<T>> { co_return co_await std::move(t); };
  return *rt.block_on(wrap(std::move(task)));
}

struct FakeBrowser : SharedBrowser {
  explicit FakeBrowser(std::string v) : v(std::move(v)) {}
  bool is_alive() const override { return alive.load(); }
  std::string version() const override { return v; }
  std::shared_ptr<journey::RunEngine> run_engine() override { return nullptr; }
  std::string v;
  std::atomic<bool> alive{true};
};

// Launches fake browsers "1.0", "2.0", …; fails while `fail` holds a message.
struct FakeLauncher {
  std::atomic<int> launches{0};
  std::optional<std::string> fail;
  std::chrono::milliseconds takes{0};
  std::shared_ptr<FakeBrowser> last;

  BrowserLauncher launcher() {
    return [this]() -> base::Awaitable<base::Result<BrowserHandle>> {
      const int n = ++launches;
      if (takes.count() > 0) co_await base::sleep_for(takes);
      if (fail) co_return base::fail(*fail);
      last = std::make_shared<FakeBrowser>(std::to_string(n) + ".0");
      co_return BrowserHandle(last);
    };
  }
};

TEST(BrowserEngine, StartsOnceAndSharesWhileAlive) {
  base::Runtime rt(2);
  FakeLauncher fake;
  Engines engines(rt.executor(), fake.launcher(), 3, DesktopUser::off("r"), {});
  EXPECT_EQ(engines.browser_status(), (listener::BrowserStatus{false, std::nullopt, 3, std::nullopt}));
  auto first = block(rt, engines.browser());
  auto second = block(rt, engines.browser());
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->get(), second->get());
  EXPECT_EQ(fake.launches, 1);
  EXPECT_EQ(engines.browser_status(), (listener::BrowserStatus{true, "1.0", 3, std::nullopt}));

  fake.last->alive = false;  // the DevTools connection closed
  auto third = block(rt, engines.browser());
  ASSERT_TRUE(third);
  EXPECT_NE(third->get(), first->get());
  EXPECT_EQ(fake.launches, 2);
  EXPECT_EQ(engines.browser_status().version, "2.0");
}

TEST(BrowserEngine, FailedLaunchIsReportedAndNotRepeatedAtOnce) {
  base::Runtime rt(2);
  FakeLauncher fake;
  Engines engines(rt.executor(), fake.launcher(), 2, DesktopUser::off("r"), {});
  ASSERT_TRUE(block(rt, engines.browser()));
  fake.last->alive = false;
  fake.fail = "chromium not found (set MAROVINDALE_CHROMIUM or the chromium path in the config)";
  auto failed = block(rt, engines.browser());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, *fake.fail);
  EXPECT_EQ(engines.browser_status(), (listener::BrowserStatus{false, "1.0", 2, *fake.fail}));  // version kept
  // Within the pause after a failure the error comes back without another launch.
  auto again = block(rt, engines.browser());
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, *fake.fail);
  EXPECT_EQ(fake.launches, 2);
}

TEST(BrowserEngine, ConcurrentCallersShareOneLaunch) {
  base::Runtime rt(4);
  FakeLauncher fake;
  fake.takes = 50ms;
  Engines engines(rt.executor(), fake.launcher(), 2, DesktopUser::off("r"), {});
  auto [a, b] = rt.block_on([&]() -> base::Awaitable<std::pair<BrowserHandle, BrowserHandle>> {
    auto ex = co_await boost::asio::this_coro::executor;
    auto handle = [&]() -> base::Awaitable<BrowserHandle> {
      auto got = co_await engines.browser();
      co_return got ? *got : nullptr;
    };
    auto other = boost::asio::co_spawn(ex, handle(), boost::asio::use_awaitable);
    auto mine = co_await handle();
    auto theirs = co_await std::move(other);
    co_return std::pair{mine, theirs};
  }());
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a.get(), b.get());
  EXPECT_EQ(fake.launches, 1);
}

TEST(DesktopEngine, StatusFromTheDesktopUser) {
  base::Runtime rt(1);
  FakeLauncher fake;
  const std::vector<std::string> apps{"notepad", "Excel 2016"};
  {
    Engines engines(rt.executor(), fake.launcher(), 2, configured_desktop_user(std::nullopt), apps);
    const auto s = engines.desktop_status();
    EXPECT_FALSE(s.enabled);
    EXPECT_FALSE(s.available);
    EXPECT_FALSE(s.user);
    EXPECT_TRUE(s.apps.empty());
    EXPECT_EQ(s.message, "desktop_user is not set in agent.toml");
  }
  {
    Engines engines(rt.executor(), fake.launcher(), 2, configured_desktop_user("CORP\\runner"), apps);
    const auto s = engines.desktop_status();
    EXPECT_TRUE(s.enabled);
    EXPECT_FALSE(s.available);
    EXPECT_EQ(s.user, "CORP\\runner");
    EXPECT_EQ(s.apps, apps);
    EXPECT_FALSE(s.message);
    EXPECT_FALSE(s.session);
    EXPECT_FALSE(s.state);
  }
  {
    const char* saved_user = std::getenv("USER");
    std::string keep = saved_user ? saved_user : "";
    ::unsetenv("USERNAME");
    ::unsetenv("USER");
    Engines engines(rt.executor(), fake.launcher(), 2, DesktopUser::current(false), apps);
    EXPECT_EQ(engines.desktop_status().user, "");  // present, empty
    if (saved_user) ::setenv("USER", keep.c_str(), 1);
  }
}

TEST(DesktopEngine, AppsAreMatchedBySlug) {
  base::Runtime rt(1);
  FakeLauncher fake;
  struct Case { std::vector<std::string> apps; const char* app; bool allowed; };
  const Case cases[] = {
      {{"notepad"}, "Notepad++", true},
      {{"Microsoft Edge"}, "microsoft-edge", true},
      {{"*"}, "anything", true},
      {{"calc"}, "notepad", false},
      {{}, "notepad", false},
      {{"excel-2016-x64"}, " Excel 2016 (x64) ", true},
  };
  for (const auto& c : cases) {
    Engines engines(rt.executor(), fake.launcher(), 1, DesktopUser::account("u"), c.apps);
    EXPECT_EQ(engines.check_desktop_app(c.app).has_value(), c.allowed) << c.app;
  }
  Engines engines(rt.executor(), fake.launcher(), 1, DesktopUser::account("u"), {"calc"});
  EXPECT_EQ(engines.check_desktop_app("Say \"hi\"").error().message,
            "desktop_apps of this runner does not list \"Say \\\"hi\\\"\"");
}

TEST(DesktopEngine, OnePermitWaitedForWithALimit) {
  base::Runtime rt(2);
  FakeLauncher fake;
  Engines engines(rt.executor(), fake.launcher(), 1, DesktopUser::account("u"), {});
  auto held = engines.try_desktop();
  ASSERT_TRUE(held);
  EXPECT_FALSE(engines.try_desktop());
  EXPECT_FALSE(rt.block_on(engines.wait_desktop(20ms)));
  held->release();
  EXPECT_TRUE(rt.block_on(engines.wait_desktop(0ms)));  // a free permit is taken even with no time
  EXPECT_TRUE(rt.block_on(engines.wait_desktop(base::Clock::duration::max())));
}

}  // namespace
}  // namespace mvd::runner
