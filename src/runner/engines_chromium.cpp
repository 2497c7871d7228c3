/*
 * Builds the runner's engines over a real Chromium browser, and the browser run that uses them.
 * The launcher handed to Engines wraps each launched Chromium in a ChromiumBrowser. Each run
 * engine that browser hands out keeps the browser alive through a shared pointer.
 * chromium_journey_run asks the browser for such an engine and wraps it in a TurnTakingEngine, so
 * the page-open turn the caller already holds goes back as soon as the page is open. The journey
 * then runs on the wrapped engine.
 */
#include "runner/engines_chromium.h"

#include "journey/page/page_engine.h"
#include "journey/run/runner.h"
#include "journey/verbs/operations.h"

namespace mvd::runner {

namespace {

class ChromiumBrowser final : public SharedBrowser, public std::enable_shared_from_this<ChromiumBrowser> {
 public:
  explicit ChromiumBrowser(browser::Chromium chromium) : chromium_(std::move(chromium)) {}
  // Alive only while a Chromium is held (shut_down empties it) and its DevTools connection is
  // still open.
  bool is_alive() const override { return chromium_ && !chromium_->connection().is_closed(); }
  std::string version() const override { return version_or_empty(); }

  std::shared_ptr<journey::RunEngine> run_engine() override {
    if (!chromium_) return nullptr;
    // The engine holds the browser: a session or trial keeps it running while it lasts.
    struct Held {
      std::shared_ptr<ChromiumBrowser> browser;
      journey::PageEngine engine;
    };
    // shared_from_this needs this ChromiumBrowser to be owned by a shared_ptr, which the
    // launcher's make_shared provides.
    auto held = std::make_shared<Held>(Held{shared_from_this(), journey::PageEngine(chromium_->connection())});
    // The aliasing constructor: the pointer points at the engine but shares ownership of Held, so
    // whoever keeps the engine also keeps the ChromiumBrowser.
    return std::shared_ptr<journey::RunEngine>(held, &held->engine);
  }

  base::Awaitable<void> shut_down() override {
    if (!chromium_) co_return;
    // The Chromium is moved out and the optional emptied before the close is awaited. While the
    // close runs, is_alive, version and run_engine already see no browser, and a second shut_down
    // returns at once.
    auto chromium = std::move(*chromium_);
    chromium_.reset();
    co_await browser::Chromium::close(std::move(chromium));
  }

 private:
  std::string version_or_empty() const { return chromium_ ? chromium_->version() : std::string(); }
  std::optional<browser::Chromium> chromium_;
};

// Opens the run's page within the run's turn and gives the turn back as soon as the open
// has ended, whichever way (an open given up at its limit ends the wait that holds it).
class TurnTakingEngine final : public journey::RunEngine {
 public:
  TurnTakingEngine(std::shared_ptr<journey::RunEngine> engine, base::Semaphore::Permit turn)
      : engine_(std::move(engine)), turn_(std::move(turn)) {}
  Kind kind() const override { return engine_->kind(); }
  base::Awaitable<journey::StepOutcome<std::unique_ptr<journey::SurfaceOperations>>> open_page(
      journey::AllowedHosts allowed_hosts, std::shared_ptr<journey::RunState> state, std::int32_t width,
      std::int32_t height) override {
    // Taken out of the member, so the turn is released once this open ends and the engine holds
    // none for the rest of the run; other runs waiting to open a page can go on.
    auto turn = std::move(turn_);
    auto opened = co_await engine_->open_page(std::move(allowed_hosts), std::move(state), width, height);
    turn.release();
    co_return opened;
  }
  base::Awaitable<journey::StepOutcome<std::unique_ptr<journey::SurfaceOperations>>> open_app(
      const std::string& app, std::shared_ptr<journey::RunState> state, std::string context) override {
    // Opening an app takes no turn: the turns limit only page opens on the shared browser.
    return engine_->open_app(app, std::move(state), std::move(context));
  }

 private:
  std::shared_ptr<journey::RunEngine> engine_;
  base::Semaphore::Permit turn_;
};

}  // namespace

std::shared_ptr<Engines> make_chromium_engines(base::Executor executor, browser::ChromiumOptions chromium,
                                               std::uint32_t concurrency, DesktopUser desktop_user,
                                               std::vector<std::string> desktop_apps) {
  // The options are captured by value, so every relaunch after a failure or a closed connection
  // starts Chromium with the same options.
  auto launcher = [chromium]() -> base::Awaitable<base::Result<BrowserHandle>> {
    MVD_CO_TRY_LET(launched, co_await browser::Chromium::launch(chromium));
    co_return BrowserHandle(std::make_shared<ChromiumBrowser>(std::move(launched)));
  };
  return std::make_shared<Engines>(std::move(executor), std::move(launcher), concurrency, std::move(desktop_user),
                                   std::move(desktop_apps));
}

BrowserJourneyRun chromium_journey_run() {
  return [](BrowserHandle browser, const journey::RunnableJourney& journey, const journey::RunOptions& options,
            base::Semaphore::Permit page_open, base::TimeSource& time) -> base::Awaitable<journey::RunResult> {
    // Every browser run gets a page of its own on the shared browser.
    auto engine = browser->run_engine();
    // A browser that opens no pages ends the run with a result carrying this message, not with an
    // error.
    if (!engine) co_return journey::RunResult::with_message(journey, "browser: not a browser of this runner");
    TurnTakingEngine admitted(std::move(engine), std::move(page_open));
    // run_journey opens its page through `admitted`, so the page-open turn is held only while that
    // open lasts.
    co_return co_await journey::run_journey(admitted, journey, options, time);
  };
}

}  // namespace mvd::runner
