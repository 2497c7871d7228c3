// The cost of each page verb against a local page in the real browser: find, click,
// fill, readText, snapshot and screenshot, each measured from the call to its answer.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <memory>
#include <optional>

#include "browser/chromium.h"
#include "journey/page/page.h"
#include "journey/run/run_state.h"

namespace {

using namespace mvd;
using base::Json;

constexpr const char* kPage =
    "data:text/html,<!doctype html><title>bench</title>"
    "<label for=u>User</label><input id=u>"
    "<button id=go onclick=\"this.textContent='Go '+(++window.n)\">Go</button>"
    "<p id=t>Some text to read back</p>"
    "<ul>" /* a list so that the snapshot has some size */
    "<li>one</li><li>two</li><li>three</li><li>four</li><li>five</li><li>six</li><li>seven</li><li>eight</li>"
    "</ul><script>window.n=0</script>";

template <class T>
T run(base::Runtime& rt, base::Awaitable<T> task) {
  auto wrapped = [](base::Awaitable<T> inner) -> base::Awaitable<std::optional<T>> { co_return co_await std::move(inner); };
  return std::move(*rt.block_on(wrapped(std::move(task))));
}

// One browser and one open page for the whole benchmark binary.
struct Bench {
  base::Runtime rt{2};
  std::optional<browser::Chromium> browser;
  std::unique_ptr<journey::Page> page;
  std::string failure;

  Bench() {
    browser::ChromiumOptions options;
    options.no_sandbox = ::geteuid() == 0;
    auto launched = rt.block_on(browser::Chromium::launch(options));
    if (!launched) {
      failure = launched.error().message;
      return;
    }
    browser.emplace(std::move(*launched));
    auto opened = run(rt, journey::Page::open(browser->connection(), 1280, 800, {},
                                              journey::RunState::make(std::chrono::hours(1))));
    if (!opened) {
      failure = opened.error().message();
      return;
    }
    page = std::move(opened.value());
    auto navigated = run(rt, page->navigate(kPage));
    if (!navigated) failure = navigated.error().message();
  }
  ~Bench() {
    if (page) {
      run(rt, [](journey::Page& p) -> base::Awaitable<int> {
        co_await p.close();
        co_return 0;
      }(*page));
      page.reset();
    }
    if (browser) rt.block_on(browser::Chromium::close(std::move(*browser)));
  }
  journey::ElementHandle element(const char* selector_json) {
    auto selector = journey::Selector::from_json(Json::parse(selector_json));
    return *run(rt, page->find(*selector)).value();
  }
};

Bench& bench() {
  static Bench instance;
  return instance;
}

template <class Body>
void measure(benchmark::State& state, Body body) {
  auto& b = bench();
  if (!b.failure.empty()) {
    state.SkipWithError(b.failure.c_str());
    return;
  }
  for (auto _ : state) {
    if (!body(b)) {
      state.SkipWithError("the verb failed");
      return;
    }
  }
}

void BM_FindCss(benchmark::State& state) {
  auto selector = *journey::Selector::from_json(Json("#go"));
  measure(state, [&](Bench& b) { return run(b.rt, b.page->find(selector)).ok(); });
}
BENCHMARK(BM_FindCss)->Unit(benchmark::kMicrosecond);

void BM_FindRoleName(benchmark::State& state) {
  auto selector = *journey::Selector::from_json(Json::parse(R"({"role":"button","name":"Go"})"));
  measure(state, [&](Bench& b) { return run(b.rt, b.page->find(selector)).ok(); });
}
BENCHMARK(BM_FindRoleName)->Unit(benchmark::kMicrosecond);

void BM_FindText(benchmark::State& state) {
  auto selector = *journey::Selector::from_json(Json::parse(R"({"text":"Some text"})"));
  measure(state, [&](Bench& b) { return run(b.rt, b.page->find(selector)).ok(); });
}
BENCHMARK(BM_FindText)->Unit(benchmark::kMicrosecond);

void BM_Click(benchmark::State& state) {
  measure(state, [](Bench& b) { return run(b.rt, b.page->click(b.element(R"("#go")"), 1)).ok(); });
}
BENCHMARK(BM_Click)->Unit(benchmark::kMicrosecond);

void BM_Fill(benchmark::State& state) {
  measure(state, [](Bench& b) { return run(b.rt, b.page->fill(b.element(R"("#u")"), "ada lovelace")).ok(); });
}
BENCHMARK(BM_Fill)->Unit(benchmark::kMicrosecond);

void BM_ReadText(benchmark::State& state) {
  measure(state, [](Bench& b) { return run(b.rt, b.page->read_text(b.element(R"("#t")"))).ok(); });
}
BENCHMARK(BM_ReadText)->Unit(benchmark::kMicrosecond);

void BM_Snapshot(benchmark::State& state) {
  measure(state, [](Bench& b) { return run(b.rt, b.page->snapshot()).ok(); });
}
BENCHMARK(BM_Snapshot)->Unit(benchmark::kMicrosecond);

void BM_ScreenshotPng(benchmark::State& state) {
  measure(state, [](Bench& b) { return run(b.rt, b.page->screenshot(journey::ImageFormat::png())).ok(); });
}
BENCHMARK(BM_ScreenshotPng)->Unit(benchmark::kMillisecond);

}  // namespace
