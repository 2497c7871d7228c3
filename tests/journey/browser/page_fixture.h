#pragma once
// What the page tests share: one headless Chromium per test binary, started as the
// runner starts it, the runtime, its DevTools connection and a helper that opens a page
// for a run.

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "base/async/runtime.h"
#include "base/async/task.h"
#include "browser/chromium.h"
#include "browser/cdp/connection.h"
#include "journey/page/page.h"
#include "journey/run/run_state.h"
#include "journey/step_error_text.h"
#include "support/chromium_path.h"
#include "support/static_site.h"

namespace mvd::journey::test {

class PageTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    runtime_ = new base::Runtime(2);
    browser::ChromiumOptions options;
    options.chromium = mvd::test::test_chromium();
    auto launched = runtime_->block_on(browser::Chromium::launch(options));
    ASSERT_TRUE(launched) << launched.error().message;
    chromium_ = new browser::Chromium(std::move(*launched));
    connection_ = new browser::CdpConnection(chromium_->connection());
  }
  static void TearDownTestSuite() {
    delete connection_;
    connection_ = nullptr;
    if (chromium_) runtime_->block_on(browser::Chromium::close(std::move(*chromium_)));
    delete chromium_;
    chromium_ = nullptr;
    delete runtime_;
    runtime_ = nullptr;
  }
  void TearDown() override {
    if (page_) run([this]() -> base::Awaitable<int> {
        co_await page_->close();
        co_return 0;
      }());
    page_.reset();
  }

  // Runs a task on the runtime and waits for its value.
  template <class T>
  static T run(base::Awaitable<T> task) {
    return std::move(*runtime_->block_on(wrap(std::move(task))));
  }
  template <class T>
  static base::Awaitable<std::optional<T>> wrap(base::Awaitable<T> task) {
    co_return co_await std::move(task);
  }

  // Opens the test's page for a run of `timeout` under the allowed hosts.
  Page& open(AllowedHosts hosts, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    state_ = RunState::make(timeout);
    auto opened = run(Page::open(*connection_, 800, 600, std::move(hosts), state_));
    EXPECT_TRUE(opened) << (opened ? "" : opened.error().message());
    page_ = std::move(opened.value());
    return *page_;
  }

  // Crashes the renderer of the page on `session`, as a fault of the browser would. The
  // command itself is never answered: its call ends with the session, so nobody waits
  // for it.
  static void crash_page(const std::string& session) {
    base::spawn_detached(runtime_->executor(), [](browser::CdpConnection connection, std::string on) -> base::Awaitable<void> {
      (void)co_await connection.call("Page.crash", base::Json::object(), std::move(on));
    }(*connection_, session));
  }

  static std::string describe(const StepError& error) { return mvd::journey::testing::step_error_text(error); }
  template <class T>
  static std::string error_of(const StepOutcome<T>& outcome) {
    return outcome ? std::string("ok") : describe(outcome.error());
  }

  static inline base::Runtime* runtime_ = nullptr;
  static inline browser::Chromium* chromium_ = nullptr;
  static inline browser::CdpConnection* connection_ = nullptr;
  std::shared_ptr<RunState> state_;
  std::unique_ptr<Page> page_;
};

}  // namespace mvd::journey::test
