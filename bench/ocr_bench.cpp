// Text recognition on a large window: the worker's find by OCR (capture, Tesseract, the
// shortest run of words that holds the phrase) on the GTK fixture "Fixture Notes" opened at
// 1280×800, in this process on the real desktop. Goal: a median under 1 s on a machine
// that is busy with other work. Run on a desktop:
//   scripts/test-desktop.sh build/bench/bench/ocr_bench --benchmark_repetitions=5

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "bench_fixture_notes.h"
#include "desktop/worker/app_windows.h"
#include "desktop/worker/request_loop.h"

namespace {

using namespace mvd;
namespace worker = desktop::worker;

// The fixture open in a worker of this process, shared by the benchmark and closed at exit.
struct Session {
  std::filesystem::path data;
  std::unique_ptr<platform::desktop::Desktop> desktop;
  std::unique_ptr<worker::Tray> tray;
  std::unique_ptr<worker::Worker> work;
  std::string error;

  Session() {
    data = bench::install_fixture_notes_entry("mvd-ocr-bench-");
    ::setenv("FIXTURE_NOTES_SIZE", "1280x800", 1);
    auto opened = platform::desktop::open_desktop();
    if (!opened) {
      error = opened.error().message;
      return;
    }
    desktop = std::move(*opened);
    if (auto started = desktop->ui().start(); !started) {
      error = started.error().message;
      return;
    }
    auto quiet = [](std::string_view) {};
    tray = std::make_unique<worker::Tray>(desktop->tray(), quiet);
    work = std::make_unique<worker::Worker>(*desktop, *tray, quiet);
    auto answer = worker::handle_request(*work, {1, desktop::op::Open{"Fixture Notes", std::nullopt}});
    if (answer.err) error = answer.err->message;
  }
  ~Session() {
    if (work) worker::close_app(*work);
    std::error_code ec;
    std::filesystem::remove_all(data, ec);
  }
};

Session& session() {
  static Session s;
  return s;
}

void BM_FindByOcrInALargeWindow(benchmark::State& state) {
  if (!session().error.empty()) {
    state.SkipWithError(session().error.c_str());
    return;
  }
  desktop::Query query;
  query.ocr = "Save now";
  for (auto _ : state) {
    auto answer = worker::handle_request(*session().work, {2, desktop::op::Find{query}});
    if (!answer.ok || !answer.ok->contains("bounds")) {
      state.SkipWithError(answer.err ? answer.err->message.c_str() : "the text was not found");
      break;
    }
  }
}
BENCHMARK(BM_FindByOcrInALargeWindow)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
