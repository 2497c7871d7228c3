// The desktop worker on a real X11 desktop, driving the GTK fixture "Fixture Notes" through
// the runner's client: find by role (one accessibility search: every element of the window
// read once over the AT-SPI bus), find by OCR (capture and Tesseract), click (the Invoke
// path) and screenshot (capture and PNG). Goals: find by role under 50 ms, click under
// 30 ms, find by OCR under 1 s. Run on a desktop:
//   scripts/test-desktop.sh build/bench/bench/real_desktop_bench

#include <atspi/atspi.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "base/async/runtime.h"
#include "bench_fixture_notes.h"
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
    data = bench::install_fixture_notes_entry("mvd-bench-xdg-");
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

// The yardstick for the worker's find: a plain libatspi client in this process that walks
// the fixture's window for the button by role and name, as a direct AT-SPI script does.
using AtspiPtr = std::unique_ptr<AtspiAccessible, void (*)(void*)>;
AtspiPtr held(AtspiAccessible* a) { return AtspiPtr(a, g_object_unref); }

std::string name_of(AtspiAccessible* a) {
  char* name = atspi_accessible_get_name(a, nullptr);
  std::string out = name ? name : "";
  g_free(name);
  return out;
}

AtspiPtr direct_find(AtspiAccessible* a, AtspiRole role, const std::string& name) {
  const int n = atspi_accessible_get_child_count(a, nullptr);
  for (int i = 0; i < n; ++i) {
    auto child = held(atspi_accessible_get_child_at_index(a, i, nullptr));
    if (!child) continue;
    if (atspi_accessible_get_role(child.get(), nullptr) == role && name_of(child.get()) == name) return child;
    if (auto below = direct_find(child.get(), role, name)) return below;
  }
  return held(nullptr);
}

AtspiPtr fixture_frame() {
  auto desktop = held(atspi_get_desktop(0));
  const int apps = atspi_accessible_get_child_count(desktop.get(), nullptr);
  for (int i = 0; i < apps; ++i) {
    auto app = held(atspi_accessible_get_child_at_index(desktop.get(), i, nullptr));
    if (!app) continue;
    const int frames = atspi_accessible_get_child_count(app.get(), nullptr);
    for (int j = 0; j < frames; ++j) {
      auto frame = held(atspi_accessible_get_child_at_index(app.get(), j, nullptr));
      if (frame && name_of(frame.get()) == "Fixture Notes") return frame;
    }
  }
  return held(nullptr);
}

void BM_DirectAtspiFindByRole(benchmark::State& state) {
  if (!ready(state)) return;
  atspi_init();
  auto frame = fixture_frame();
  if (!frame) {
    state.SkipWithError("the fixture's window is not on the accessibility bus");
    return;
  }
  for (auto _ : state) {
    auto found = direct_find(frame.get(), ATSPI_ROLE_PUSH_BUTTON, "Save");
    if (!found) state.SkipWithError("no Save button");
  }
}
BENCHMARK(BM_DirectAtspiFindByRole)->UseRealTime()->Unit(benchmark::kMillisecond);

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
