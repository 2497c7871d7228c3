// The cost of each page verb against a local page in the real browser: find, click,
// fill, readText, snapshot and screenshot, each measured from the call to its answer.
// A second page of about 900 accessibility nodes (a form, a table, a list of buttons)
// measures the verbs as a script calls them, settling included: each of those runs is
// one call, repeated, so that the median of single calls is reported; the CPU column is
// this process's own CPU time.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "base/uuid.h"
#include "bench_browser.h"
#include "browser/cdp/protocol/accessibility.h"
#include "browser/cdp/protocol/dom.h"
#include "journey/model/runnable.h"
#include "journey/page/page.h"
#include "journey/run/recorder.h"
#include "journey/run/run_state.h"
#include "journey/verbs/verbs.h"

namespace {

using namespace mvd;
using base::Json;
namespace cdp = browser::cdp;

// The script at its end sets window.n to 0. The button's handler then counts clicks in it, so each
// click rewrites the button's text: "Go 1", "Go 2" and so on.
constexpr const char* kPage =
    "data:text/html,<!doctype html><title>bench</title>"
    "<label for=u>User</label><input id=u>"
    "<button id=go onclick=\"this.textContent='Go '+(++window.n)\">Go</button>"
    "<p id=t>Some text to read back</p>"
    "<ul>" /* a list so that the snapshot has some size */
    "<li>one</li><li>two</li><li>three</li><li>four</li><li>five</li><li>six</li><li>seven</li><li>eight</li>"
    "</ul><script>window.n=0</script>";

// Runs a task to completion on rt and returns its value. The task is wrapped in a coroutine that
// yields std::optional<T>, and what block_on returns is dereferenced and moved out.
template <class T>
T run(base::Runtime& rt, base::Awaitable<T> task) {
  auto wrapped = [](base::Awaitable<T> inner) -> base::Awaitable<std::optional<T>> { co_return co_await std::move(inner); };
  return std::move(*rt.block_on(wrapped(std::move(task))));
}

// One browser and one open page for the whole benchmark binary.
struct Bench : bench::BenchBrowser {
  // Opened and navigated to kPage by the constructor; the small-page benchmarks use it.
  std::unique_ptr<journey::Page> page;
  // Owned here, so this destructor closes it, but it is opened by Verbs.
  std::unique_ptr<journey::Page> large;  // opened by the first benchmark that needs it

  Bench() {
    if (!browser) return;
    // The viewport is 1280 by 800, with a run state of one hour.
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
    if (large) {
      // The wrapper returns int because run<T> needs a value type: with T as void,
      // std::optional<void> would be ill-formed. The large page is closed before the small one.
      run(rt, [](journey::Page& p) -> base::Awaitable<int> {
        co_await p.close();
        co_return 0;
      }(*large));
      large.reset();
    }
    if (page) {
      run(rt, [](journey::Page& p) -> base::Awaitable<int> {
        co_await p.close();
        co_return 0;
      }(*page));
      page.reset();
    }
  }
  // Finds the element again on every call. The click, fill and readText benchmarks call this
  // inside their timed body, so their times include a find by CSS.
  journey::ElementHandle element(const char* selector_json) {
    auto selector = journey::Selector::from_json(Json::parse(selector_json));
    return *run(rt, page->find(*selector)).value();
  }
};

// A function-local static: it is built by the first benchmark that asks for it and destroyed at
// exit, so all benchmarks share one browser and one page.
Bench& bench() {
  static Bench instance;
  return instance;
}

// A failed setup skips the benchmark. The first iteration whose body returns false ends it with an
// error.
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

// The selector is parsed outside the loop, so only the find is timed.
void BM_FindCss(benchmark::State& state) {
  auto selector = *journey::Selector::from_json(Json("#go"));
  measure(state, [&](Bench& b) { return run(b.rt, b.page->find(selector)).has_value(); });
}
BENCHMARK(BM_FindCss)->Unit(benchmark::kMicrosecond);

void BM_FindRoleName(benchmark::State& state) {
  auto selector = *journey::Selector::from_json(Json::parse(R"({"role":"button","name":"Go"})"));
  measure(state, [&](Bench& b) { return run(b.rt, b.page->find(selector)).has_value(); });
}
BENCHMARK(BM_FindRoleName)->Unit(benchmark::kMicrosecond);

void BM_FindText(benchmark::State& state) {
  auto selector = *journey::Selector::from_json(Json::parse(R"({"text":"Some text"})"));
  measure(state, [&](Bench& b) { return run(b.rt, b.page->find(selector)).has_value(); });
}
BENCHMARK(BM_FindText)->Unit(benchmark::kMicrosecond);

// The page's handler runs on each click and renames the button. Because benchmarks run in
// registration order, the find by role and name "Go" has already run before the first click.
void BM_Click(benchmark::State& state) {
  measure(state, [](Bench& b) { return run(b.rt, b.page->click(b.element(R"("#go")"), 1)).has_value(); });
}
BENCHMARK(BM_Click)->Unit(benchmark::kMicrosecond);

void BM_Fill(benchmark::State& state) {
  measure(state, [](Bench& b) { return run(b.rt, b.page->fill(b.element(R"("#u")"), "ada lovelace")).has_value(); });
}
BENCHMARK(BM_Fill)->Unit(benchmark::kMicrosecond);

void BM_ReadText(benchmark::State& state) {
  measure(state, [](Bench& b) { return run(b.rt, b.page->read_text(b.element(R"("#t")"))).has_value(); });
}
BENCHMARK(BM_ReadText)->Unit(benchmark::kMicrosecond);

void BM_Snapshot(benchmark::State& state) {
  measure(state, [](Bench& b) { return run(b.rt, b.page->snapshot()).has_value(); });
}
BENCHMARK(BM_Snapshot)->Unit(benchmark::kMicrosecond);

void BM_ScreenshotPng(benchmark::State& state) {
  measure(state, [](Bench& b) { return run(b.rt, b.page->screenshot(journey::ImageFormat::png())).has_value(); });
}
BENCHMARK(BM_ScreenshotPng)->Unit(benchmark::kMillisecond);

// About 900 accessibility nodes: a form of 24 labelled fields, a table of 30 rows and 5
// columns, and a list of 60 buttons with a Save button at its end. No "#" or "%" in the
// text, which a data URL would read as a fragment or an escape.
constexpr const char* kLargePage =
    "data:text/html,<!doctype html><title>large</title>"
    "<form id=f><label>Email <input id=email name=email></label></form>"
    "<table id=t><thead><tr><th>Name</th><th>Kind</th><th>Owner</th><th>State</th><th>Count</th></tr></thead>"
    "<tbody></tbody></table><ul id=b></ul><p id=out></p>"
    "<script>"
    "const f=document.getElementById('f');"
    "for(let i=1;i<=23;i++){const l=document.createElement('label');l.textContent='Field '+i+' ';"
    "const x=document.createElement('input');x.name='field'+i;l.append(x);f.append(l,document.createElement('br'));}"
    "const tb=document.querySelector('tbody');"
    "for(let r=1;r<=30;r++){const tr=document.createElement('tr');"
    "for(const c of ['Item '+r,'kind '+(r%255+1),'owner '+(r%257),r%252?'open':'closed',String(r*7)]){"
    "const td=document.createElement('td');td.textContent=c;tr.append(td);}tb.append(tr);}"
    "const ul=document.getElementById('b');"
    "for(let i=1;i<=61;i++){const li=document.createElement('li');const b=document.createElement('button');"
    "b.textContent=i===61?'Save':'Action '+i;b.onclick=()=>{document.getElementById('out').textContent=b.textContent;};"
    "li.append(b);ul.append(li);}"
    "</script>";

// The verbs as a script calls them, on the large page, with the recorder they need.
struct Verbs {
  // The journey and the options stay default-constructed; they exist only to be lent to the
  // recorder.
  journey::RunnableJourney journey;
  journey::RunOptions options;
  // One run state is shared by the large page and the recorder.
  std::shared_ptr<journey::RunState> state = journey::RunState::make(std::chrono::hours(1));
  std::optional<journey::RunRecorder> recorder;
  std::string failure;
  // Stays 0 if reading the accessibility tree fails; that alone does not fail the setup.
  std::size_t ax_nodes = 0;

  // Opens a second page into b.large, so Bench's destructor closes it. It then loads kLargePage,
  // counts the full accessibility tree once for reporting, and builds the recorder on that page
  // with a fresh id and the present time.
  explicit Verbs(Bench& b) {
    if (!b.failure.empty()) {
      failure = b.failure;
      return;
    }
    auto opened = run(b.rt, journey::Page::open(b.browser->connection(), 1280, 800, {}, state));
    if (!opened) {
      failure = opened.error().message();
      return;
    }
    b.large = std::move(opened.value());
    auto navigated = run(b.rt, b.large->navigate(kLargePage));
    if (!navigated) {
      failure = navigated.error().message();
      return;
    }
    auto tree = run(b.rt, b.large->call(cdp::accessibility::GetFullAXTree{}));
    if (tree) ax_nodes = tree.value().nodes.size();
    recorder.emplace(*b.large, state, journey, options, base::Uuid::v7(), std::chrono::steady_clock::now());
  }
};

// bench() finishes constructing before this static is built, so at exit Verbs, whose recorder
// refers to *b.large, is destroyed before Bench closes that page.
Verbs& verbs() {
  static Verbs instance(bench());
  return instance;
}

// args_json must be a JSON array, and its elements become the verb's arguments. For example,
// [{"role":"button","name":"Save"},{"timeout":5000}] gives the two arguments selector and options.
void measure_verb(benchmark::State& state, std::string_view op, const char* args_json) {
  auto& b = bench();
  auto& v = verbs();
  if (!v.failure.empty()) {
    state.SkipWithError(v.failure.c_str());
    return;
  }
  const auto parsed = Json::parse(args_json);
  const std::vector<Json> args(parsed.begin(), parsed.end());
  for (auto _ : state) {
    auto answer = run(b.rt, journey::dispatch_verb(*b.large, *v.recorder, op, args));
    if (!answer) {
      state.SkipWithError(("the verb failed: " + answer.error().message()).c_str());
      return;
    }
  }
  // Reported after the loop: the node count measured at setup and the process's peak memory so
  // far, which is not this benchmark's alone.
  state.counters["ax_nodes"] = static_cast<double>(v.ax_nodes);
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  // On Linux, ru_maxrss is in kilobytes, so dividing by 1024 gives MiB.
  state.counters["max_rss_mib"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Single calls, repeated: the median is what a journey sees.
void single_calls(benchmark::internal::Benchmark* b) {
  // One iteration per repetition across 41 repetitions gives 41 single-call samples. Only the
  // aggregates are reported, with min added to the library's default ones. Real time is used
  // because each call waits on the browser, and the CPU figure counts every thread of the process.
  b->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->Iterations(1)->Repetitions(41)
      ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
      ->ReportAggregatesOnly(true);
}

void BM_LargeSnapshot(benchmark::State& state) { measure_verb(state, "snapshot", "[]"); }
BENCHMARK(BM_LargeSnapshot)->Apply(single_calls);

void BM_LargePressTab(benchmark::State& state) { measure_verb(state, "press", R"(["Tab"])"); }
BENCHMARK(BM_LargePressTab)->Apply(single_calls);

void BM_LargeFindByRole(benchmark::State& state) {
  measure_verb(state, "find", R"([{"role":"button","name":"Save"}])");
}
BENCHMARK(BM_LargeFindByRole)->Apply(single_calls);

void BM_LargeWaitForByRole(benchmark::State& state) {
  measure_verb(state, "waitFor", R"([{"role":"button","name":"Save"},{"timeout":5000}])");
}
BENCHMARK(BM_LargeWaitForByRole)->Apply(single_calls);

void BM_LargeWaitForByCss(benchmark::State& state) {
  measure_verb(state, "waitFor", R"(["#email",{"timeout":5000}])");
}
BENCHMARK(BM_LargeWaitForByCss)->Apply(single_calls);

// Fills the form's first field, whose label is "Email"; the CSS variant below fills the same input
// by its id.
void BM_LargeFillByRole(benchmark::State& state) {
  measure_verb(state, "fill", R"([{"role":"textbox","name":"Email"},"ada@example.test"])");
}
BENCHMARK(BM_LargeFillByRole)->Apply(single_calls);

void BM_LargeFillByCss(benchmark::State& state) { measure_verb(state, "fill", R"(["#email","ada@example.test"])"); }
BENCHMARK(BM_LargeFillByCss)->Apply(single_calls);

// The Save button's handler writes its own text into #out, so after this benchmark #out reads
// "Save".
void BM_LargeClickByRole(benchmark::State& state) {
  measure_verb(state, "click", R"([{"role":"button","name":"Save"}])");
}
BENCHMARK(BM_LargeClickByRole)->Apply(single_calls);

// Registered after the click on Save, so in registration order #out already holds "Save" and the
// read returns text.
void BM_LargeReadTextByCss(benchmark::State& state) { measure_verb(state, "readText", R"(["#out"])"); }
BENCHMARK(BM_LargeReadTextByCss)->Apply(single_calls);

// The browser's own share: the commands alone, as the page sends them, without our work
// on their answers.
template <class Command>
void measure_command(benchmark::State& state, const Command& command) {
  // Sends the raw command through the large page's call, skipping the verb layer that measure_verb
  // goes through.
  auto& b = bench();
  auto& v = verbs();
  if (!v.failure.empty()) {
    state.SkipWithError(v.failure.c_str());
    return;
  }
  for (auto _ : state) {
    auto answer = run(b.rt, b.large->call(command));
    if (!answer) {
      state.SkipWithError(("the command failed: " + answer.error().message()).c_str());
      return;
    }
  }
}

void BM_LargeCommandFullAXTree(benchmark::State& state) { measure_command(state, cdp::accessibility::GetFullAXTree{}); }
BENCHMARK(BM_LargeCommandFullAXTree)->Apply(single_calls);

void BM_LargeCommandQueryAXTree(benchmark::State& state) {
  auto& b = bench();
  auto& v = verbs();
  if (!v.failure.empty()) {
    state.SkipWithError(v.failure.c_str());
    return;
  }
  // Fetched once, outside timing. At depth 0 only the root comes back, and its backend node id
  // becomes the root of the query.
  auto document = run(b.rt, b.large->call(cdp::dom::GetDocument{.depth = 0}));
  if (!document) {
    state.SkipWithError("no document");
    return;
  }
  // The query is limited to role button: the list holds 61 buttons, Action 1 to Action 60 followed
  // by Save.
  measure_command(state, cdp::accessibility::QueryAXTree{.backend_node_id = document.value().root.backend_node_id,
                                                         .role = "button"});
}
BENCHMARK(BM_LargeCommandQueryAXTree)->Apply(single_calls);

// Runs last of the large page's benchmarks: it loads the page again each time.
void BM_LargeNavigate(benchmark::State& state) {
  // measure_verb takes JSON text, so the URL is put in a one-element array and dumped. Each load
  // resets the page's field values and #out.
  const auto args = Json::array({kLargePage}).dump();
  measure_verb(state, "navigate", args.c_str());
}
BENCHMARK(BM_LargeNavigate)->Apply(single_calls);

}  // namespace
