// The desktop worker on a real X11 desktop, driving the GTK fixture "Fixture Notes" through
// the runner's client: find by role (one accessibility search: every element of the window
// read once over the AT-SPI bus), find by OCR (capture and Tesseract), click (the Invoke
// path) and screenshot (capture and PNG). Goals: find by role under 50 ms, click under
// 30 ms, find by OCR under 1 s. Run on a desktop:
//   scripts/test-desktop.sh build/bench/bench/real_desktop_bench

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "base/async/runtime.h"
#include "desktop/client.h"

namespace {

using namespace mvd;

// One worker with the fixture open, shared by every benchmark and let go at exit.
struct Session {
  base::Runtime rt{2};
  std::shared_ptr<desktop::DesktopClient> client;
  std::filesystem::path data;
  std::string error;

  Session() {
    data = std::filesystem::temp_directory_path() / ("mvd-bench-xdg-" + std::to_string(::getpid()));
    std::filesystem::create_directories(data / "applications");
    std::filesystem::create_directories(data / "system");
    std::ofstream(data / "applications/fixture-notes.desktop")
        << "[Desktop Entry]\nType=Application\nName=Fixture Notes\nExec=" << MVD_FIXTURE_NOTES << "\n";
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (data / "system").c_str(), 1);
    auto spawned = rt.block_on(desktop::DesktopClient::spawn(MVD_AGENT_BINARY, false));
    if (!spawned) {
      error = spawned.error().display();
      return;
    }
    client = spawned.value();
    auto opened = rt.block_on(client->call(desktop::op::Open{"Fixture Notes", std::nullopt}));
    if (!opened) error = opened.error().display();
  }
  ~Session() {
    if (client) rt.block_on(client->let_go());
    std::error_code ec;
    std::filesystem::remove_all(data, ec);
  }
  base::Json ask(desktop::Op op) {
    auto answer = rt.block_on(client->call(std::move(op)));
    return answer ? answer.value() : base::Json{{"failure", answer.error().display()}};
  }
};

Session& session() {
  static Session s;
  return s;
}

bool ready(benchmark::State& state) {
  if (session().error.empty()) return true;
  state.SkipWithError(session().error.c_str());
  return false;
}

desktop::Query save_button() {
  desktop::Query q;
  q.role = "button";
  q.name = "Save";
  return q;
}

void BM_FindByRole(benchmark::State& state) {
  if (!ready(state)) return;
  for (auto _ : state) {
    auto found = session().ask(desktop::op::Find{save_button()});
    if (!found.contains("id")) state.SkipWithError(found.dump().c_str());
  }
}
BENCHMARK(BM_FindByRole)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_FindByOcr(benchmark::State& state) {
  if (!ready(state)) return;
  desktop::Query q;
  q.ocr = "Save now";
  for (auto _ : state) {
    auto found = session().ask(desktop::op::Find{q});
    if (!found.contains("id")) state.SkipWithError(found.dump().c_str());
  }
}
BENCHMARK(BM_FindByOcr)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Click(benchmark::State& state) {
  if (!ready(state)) return;
  auto found = session().ask(desktop::op::Find{save_button()});
  if (!found.contains("id")) {
    state.SkipWithError(found.dump().c_str());
    return;
  }
  const auto id = found["id"].get<std::uint32_t>();
  for (auto _ : state) {
    auto clicked = session().ask(desktop::op::Click{id, 1});
    if (!clicked.contains("method")) state.SkipWithError(clicked.dump().c_str());
  }
}
BENCHMARK(BM_Click)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Screenshot(benchmark::State& state) {
  if (!ready(state)) return;
  for (auto _ : state) {
    auto shot = session().ask(desktop::op::Screenshot{});
    if (!shot.contains("data")) state.SkipWithError(shot.dump().c_str());
  }
}
BENCHMARK(BM_Screenshot)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
