// Browser launch until its first command is answered, and the DevTools round trip of a
// trivial command, against the real browser (MAROVINDALE_CHROMIUM or the usual places).

#include <benchmark/benchmark.h>

#include "bench_browser.h"
#include "browser/cdp/protocol/call.h"

namespace {

using namespace mvd;
using bench::bench_options;
namespace cdp = browser::cdp;

void BM_LaunchToFirstAnswer(benchmark::State& state) {
  base::Runtime rt(2);
  for (auto _ : state) {
    // The launch ends with the answer to its first command, the browser's version.
    auto browser = rt.block_on(browser::Chromium::launch(bench_options()));
    if (!browser) {
      state.SkipWithError(browser.error().message.c_str());
      return;
    }
    state.PauseTiming();
    rt.block_on(browser::Chromium::close(std::move(*browser)));
    state.ResumeTiming();
  }
}
BENCHMARK(BM_LaunchToFirstAnswer)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_DevToolsRoundTrip(benchmark::State& state) {
  base::Runtime rt(2);
  auto browser = rt.block_on(browser::Chromium::launch(bench_options()));
  if (!browser) {
    state.SkipWithError(browser.error().message.c_str());
    return;
  }
  const auto& connection = browser->connection();
  for (auto _ : state) {
    auto reply = rt.block_on(cdp::call(connection, cdp::browser::GetVersion{}));
    if (!reply) {
      state.SkipWithError(reply.error().message.c_str());
      break;
    }
  }
  rt.block_on(browser::Chromium::close(std::move(*browser)));
}
BENCHMARK(BM_DevToolsRoundTrip)->Unit(benchmark::kMicrosecond);

// Many callers at once on the one connection.
void BM_DevToolsConcurrentCalls(benchmark::State& state) {
  base::Runtime rt(4);
  auto browser = rt.block_on(browser::Chromium::launch(bench_options()));
  if (!browser) {
    state.SkipWithError(browser.error().message.c_str());
    return;
  }
  const auto& connection = browser->connection();
  const int callers = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::vector<std::future<base::Result<cdp::browser::GetVersion::Reply>>> pending;
    for (int i = 0; i < callers; ++i) {
      pending.push_back(base::spawn_future(rt.executor(), cdp::call(connection, cdp::browser::GetVersion{})));
    }
    for (auto& reply : pending) benchmark::DoNotOptimize(reply.get());
  }
  state.SetItemsProcessed(state.iterations() * callers);
  rt.block_on(browser::Chromium::close(std::move(*browser)));
}
BENCHMARK(BM_DevToolsConcurrentCalls)->Arg(16)->Unit(benchmark::kMillisecond);

}  // namespace
