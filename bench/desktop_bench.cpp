// The runner's side of the desktop worker: one request's round trip through the client to
// a worker that answers at once (the scripted test worker), and the time from starting a
// worker to its greeting. Goal for the round trip: under 100 µs median.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "base/async/runtime.h"
#include "desktop/client.h"

namespace {

using namespace mvd;

// The scripted worker expects its scenario before the runner's arguments.
std::string worker_script() {
  static const std::string path = [] {
    const std::string script = "/tmp/mvd-bench-desktop-worker.sh";
    std::FILE* file = std::fopen(script.c_str(), "w");
    std::fprintf(file, "#!/bin/sh\nexec '%s' normal \"$@\"\n", MVD_FAKE_DESKTOP_WORKER);
    std::fclose(file);
    std::system(("chmod 755 " + script).c_str());
    std::atexit([] { std::remove("/tmp/mvd-bench-desktop-worker.sh"); });
    return script;
  }();
  return path;
}

void BM_RequestRoundTrip(benchmark::State& state) {
  base::Runtime rt(2);
  auto client = rt.block_on(desktop::WorkerSession::spawn(worker_script(), false));
  if (!client) {
    state.SkipWithError(client.error().display().c_str());
    return;
  }
  auto session = client.value();
  for (auto _ : state) {
    auto answer = rt.block_on(session->call(desktop::op::ReadText{}));
    benchmark::DoNotOptimize(answer);
  }
  rt.block_on(session->let_go());
}
BENCHMARK(BM_RequestRoundTrip)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

void BM_StartToGreeting(benchmark::State& state) {
  base::Runtime rt(2);
  for (auto _ : state) {
    auto client = rt.block_on(desktop::WorkerSession::spawn(worker_script(), false));
    if (!client) {
      state.SkipWithError(client.error().display().c_str());
      break;
    }
    state.PauseTiming();
    rt.block_on(client.value()->let_go());
    state.ResumeTiming();
  }
}
BENCHMARK(BM_StartToGreeting)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
