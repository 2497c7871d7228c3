// The time from a "do" request reaching the runner to its answer being posted, for a
// trivial snippet on a warm exploration session: the snippet run, the observation
// (location and snapshot) and the answer's POST to a listener on loopback.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <memory>
#include <optional>

#include "explore/explorer.h"
#include "explore/request.h"
#include "runner/engines_chromium.h"
#include "support/agent_listener.h"

namespace {

using namespace mvd;

// The browser is given by this fixed path rather than by bench_options, and the sandbox is dropped
// only when running as root.
constexpr const char* kChromium = "/usr/lib/chromium/chromium";
// The timed snippet looks for the button with id go; the short list gives the snapshot taken with
// each answer some content.
constexpr const char* kPage =
    "data:text/html,<!doctype html><title>bench</title><h1>Explore</h1><button id=go>Go</button>"
    "<ul><li>one</li><li>two</li><li>three</li><li>four</li></ul>";

// The session id is fixed, so the "open" sent during setup and every timed "do" address the same
// exploration session.
base::Uuid session_id() { return *base::Uuid::parse("0193c0de-0000-7000-8000-000000000001"); }

// Built once, in the static inside the benchmark, so the session is already open and warm before
// any timing starts.
struct Bench {
  base::Runtime rt{2};
  test::AgentListener listener;
  std::shared_ptr<runner::Engines> engines;
  std::shared_ptr<explore::Explorer> explorer;
  std::string failure;

  // Order matters: the engines come first because the explorer holds them, then the API client
  // aimed at the loopback listener, then an "open" on kPage. An answer with an "error" key becomes
  // failure, and the benchmark skips.
  Bench() {
    browser::ChromiumOptions chromium;
    chromium.chromium = kChromium;
    chromium.no_sandbox = ::geteuid() == 0;
    engines = runner::make_chromium_engines(rt.executor(), chromium, 1,
                                           runner::DesktopUser::off("desktop_user is not set in agent.toml"), {});
    auto api = listener::ApiClient::make(listener.url(), {});
    explorer = std::make_shared<explore::Explorer>(rt.executor(), std::move(*api), "mvr_bench", engines, 1,
                                                   std::nullopt);
    listener::ExploreRequest open{base::Uuid::v7(), session_id(), "open", base::Json{{"start_url", kPage}}};
    auto answer = rt.block_on(explore::answer_explore_request(*explorer, open));
    if (answer.contains("error")) failure = answer["error"].get<std::string>();
  }
  // The explorer is dropped before the engines release the browser, the reverse of the order of
  // construction.
  ~Bench() {
    explorer.reset();
    rt.block_on(engines->release_browser());
  }
};

void BM_ExploreDoAnswered(benchmark::State& state) {
  static Bench bench;
  if (!bench.failure.empty()) {
    state.SkipWithError(bench.failure.c_str());
    return;
  }
  for (auto _ : state) {
    // Each iteration sends a new request with a fresh v7 id, so that no two timed requests share
    // an id.
    listener::ExploreRequest request{base::Uuid::v7(), session_id(), "do", base::Json{{"script", "app.find('#go');"}}};
    bench.rt.block_on(explore::handle_explore_request(bench.explorer, std::move(request)));
  }
}
// MinTime(3.0) keeps the benchmark running for at least three seconds of iterations.
BENCHMARK(BM_ExploreDoAnswered)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
