// The cost of the script engine's crossings: one bridge round trip (a script call to
// its reply), starting and tearing down one engine, and checking a typical script.

#include <benchmark/benchmark.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/this_coro.hpp>

#include <thread>

#include "base/async/channel.h"
#include "base/async/runtime.h"
#include "journey/run/run_state.h"
#include "journey/script/quickjs_engine.h"
#include "journey/verbs/verbs.h"

namespace {

using namespace mvd;
using namespace std::chrono_literals;

// A thread runs the engine on a script that calls app.find forever. This coroutine plays the
// page's side and answers each request at once with a null value, so one iteration is exactly one
// script call through to its reply.
void BM_BridgeRoundTrip(benchmark::State& state) {
  base::Runtime rt(1);
  auto run = journey::RunState::make(1h);
  rt.block_on([&]() -> base::Awaitable<void> {
    // The channel lives on this coroutine's own executor, so the awaited recv resumes on the
    // runtime's single thread.
    auto [sender, receiver] = base::make_channel<journey::ScriptRequest>(co_await boost::asio::this_coro::executor);
    // run_script_engine is called on a thread of its own while this coroutine waits for requests;
    // the sender moves into that thread.
    std::thread engine([&, sender = std::move(sender)]() mutable {
      journey::StopToken stop([run] { return run->is_over(); });
      (void)journey::run_script_engine("for (;;) app.find('#a')", journey::journey_prelude(), std::move(sender),
                                       std::move(stop));
    });
    for (auto _ : state) {
      auto request = co_await receiver.recv();
      request->reply.send(journey::ScriptReply::value(nullptr));
    }
    // Ending the run and closing the channel stops the script at its next call.
    run->finish(journey::RunEnd{"done", std::nullopt, false, journey::RunOutcome::passed});
    // Both steps come before join: the script's loop never ends by itself, so joining first would
    // wait forever.
    receiver.close();
    engine.join();
  }());
}
BENCHMARK(BM_BridgeRoundTrip)->UseRealTime();

// The script is empty, so it makes no calls, and the io_context is never run. Each iteration is
// only an engine's creation with the prelude, followed by its teardown.
void BM_EngineStartAndTeardown(benchmark::State& state) {
  boost::asio::io_context context;
  auto run = journey::RunState::make(1h);
  for (auto _ : state) {
    auto [sender, receiver] = base::make_channel<journey::ScriptRequest>(context.get_executor());
    journey::StopToken stop([run] { return run->is_over(); });
    benchmark::DoNotOptimize(journey::run_script_engine("", journey::journey_prelude(), std::move(sender), std::move(stop)));
  }
}
BENCHMARK(BM_EngineStartAndTeardown)->Unit(benchmark::kMicrosecond);

// Ten lines using step, fill, secret, click, press, waitFor, assert, readText and print. The
// script is only checked and never run.
void BM_CheckScript(benchmark::State& state) {
  const std::string script =
      "app.step('Log in');\n"
      "app.fill({ role: 'textbox', name: 'Email' }, 'user@example.test');\n"
      "app.fill({ role: 'textbox', name: 'Password' }, app.secret('password'));\n"
      "app.click({ role: 'button', name: 'Sign in' });\n"
      "app.step('Search');\n"
      "app.fill('#q', 'monitors');\n"
      "app.press('Enter');\n"
      "const results = app.waitFor({ text: 'Results' });\n"
      "app.assert(results, 'no results');\n"
      "print(app.readText('#count'));\n";
  for (auto _ : state) benchmark::DoNotOptimize(journey::check_script(script));
}
BENCHMARK(BM_CheckScript)->Unit(benchmark::kMicrosecond);

}  // namespace
