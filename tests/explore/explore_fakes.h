/*
 * Test doubles for the exploration code. FakeEngine opens TestSurface objects built on
 * FakeSurface. FakeEngines serves a browser FakeEngine and a desktop FakeEngine through the
 * ExploreEngines interface, and uses a one-slot semaphore as the desktop permit. A test sets the
 * public fields before the code under test opens anything. Afterwards it reads last_alive and
 * last_closes to mark a surface dead or count its closes, even after the surface has been moved
 * into someone else's unique_ptr.
 */
#pragma once
// Stand-ins for the exploration tests: an engine that hands out scripted surfaces, and
// engines with a real desktop permit but no browser or desktop worker behind them.

#include <fmt/format.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "base/uuid.h"
#include "explore/explore_engines.h"
#include "journey/fake_surface.h"

namespace mvd::explore::testing {

// An id made from a small number, so that a failure names it readably.
inline base::Uuid id(int n) { return *base::Uuid::parse(fmt::format("0193c0de-0000-7000-8000-{:012}", n)); }

using journey::testing::FakeSurface;

// A surface that can be told it died, and that reports its closing.
class TestSurface : public FakeSurface {
 public:
  // Both counters sit behind shared pointers, so the engine and the test keep handles to them
  // after the surface itself is owned and destroyed elsewhere.
  std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
  std::shared_ptr<std::atomic<int>> closes = std::make_shared<std::atomic<int>>(0);
  bool is_alive() const override { return alive->load(); }
  // Counts the close first and then runs FakeSurface's own close.
  boost::asio::awaitable<void> close() override {
    ++*closes;
    co_await FakeSurface::close();
  }
};

template <class T>
T run(base::Runtime& rt, base::Awaitable<T> task) {
  return test::run_task(rt, std::move(task));
}

class FakeEngine : public journey::RunEngine {
 public:
  explicit FakeEngine(Kind kind) : kind_(kind) {}
  Kind kind() const override { return kind_; }
  // Set up the next surface before opening.
  std::function<void(TestSurface&)> prepare;
  std::shared_ptr<std::atomic<bool>> last_alive;
  std::shared_ptr<std::atomic<int>> last_closes;
  // When set, every open returns this error and builds no surface.
  std::optional<journey::StepError> open_error;

  boost::asio::awaitable<journey::StepOutcome<std::unique_ptr<journey::SurfaceOperations>>> open_page(
      journey::AllowedHosts, std::shared_ptr<journey::RunState>, std::int32_t, std::int32_t) override {
    co_return make();
  }
  boost::asio::awaitable<journey::StepOutcome<std::unique_ptr<journey::SurfaceOperations>>> open_app(
      const std::string&, std::shared_ptr<journey::RunState>, std::string) override {
    co_return make();
  }

 private:
  // The error check comes first, so a failed open leaves last_alive and last_closes pointing at
  // the previous surface. prepare runs after the kind is set, so it may change it. Each successful
  // open overwrites both handles, so they only ever describe the latest surface.
  journey::StepOutcome<std::unique_ptr<journey::SurfaceOperations>> make() {
    if (open_error) return *open_error;
    auto surface = std::make_unique<TestSurface>();
    // Browser gives a page surface, and any other kind gives a desktop one.
    surface->surface_kind = kind_ == Kind::Browser ? journey::SurfaceKind::page : journey::SurfaceKind::desktop;
    if (prepare) prepare(*surface);
    last_alive = surface->alive;
    last_closes = surface->closes;
    return std::unique_ptr<journey::SurfaceOperations>(std::move(surface));
  }
  Kind kind_;
};

class FakeEngines : public ExploreEngines {
 public:
  // The semaphore holds one permit, so at most one desktop permit exists at a time and try_desktop
  // returns empty while it is out.
  explicit FakeEngines(base::Executor executor) : permit_(std::move(executor), 1) {}
  std::shared_ptr<FakeEngine> browser = std::make_shared<FakeEngine>(journey::RunEngine::Kind::Browser);
  std::shared_ptr<FakeEngine> desktop = std::make_shared<FakeEngine>(journey::RunEngine::Kind::Desktop);
  std::optional<std::string> browser_error;
  std::optional<std::string> desktop_error;
  // check_desktop_app compares names exactly, so "Notepad" would be refused while "notepad"
  // passes.
  std::vector<std::string> apps = {"notepad"};

  base::Awaitable<base::Result<EngineHandle>> browser_engine() override {
    // Both engine errors are read on every call, so a test can set or clear them between requests.
    if (browser_error) co_return base::fail(*browser_error);
    co_return EngineHandle(browser);
  }
  base::Awaitable<base::Result<EngineHandle>> desktop_engine() override {
    if (desktop_error) co_return base::fail(*desktop_error);
    co_return EngineHandle(desktop);
  }
  base::Result<void> check_desktop_app(std::string_view app) const override {
    for (const auto& a : apps)
      if (a == app) return base::ok();
    return base::fail("desktop_apps of this runner does not list " + base::quoted(app));
  }
  std::optional<DesktopPermit> try_desktop() override { return permit_.try_acquire(); }
  base::Awaitable<std::optional<DesktopPermit>> wait_desktop(base::Clock::duration limit) override {
    co_return co_await permit_.acquire_for(limit);
  }

 private:
  base::Semaphore permit_;
};

}  // namespace mvd::explore::testing
