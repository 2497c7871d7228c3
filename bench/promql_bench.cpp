// The PromQL parser over the shared corpus, against promtool's check of the same corpus in
// the same run (speed_ratio above 1: we are faster), and loading a Template whose 50
// alerts are all rendered and parsed.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/json.h"
#include "base/process/child.h"
#include "spec_model/load/load_spec.h"
#include "spec_model/promql/corpus.h"
#include "spec_model/promql/parse.h"

namespace {

using mvd::spec::promql::testing::kCorpus;

// Times one pass of parse_expression over every kCorpus entry on the steady clock, in seconds.
// DoNotOptimize keeps each parse result from being discarded. BM_PromtoolCheckCorpus calls this to
// time our parser over as many passes as it gave promtool.
double parse_corpus_seconds() {
  const auto start = std::chrono::steady_clock::now();
  for (const auto& entry : kCorpus) benchmark::DoNotOptimize(mvd::spec::promql::parse_expression(entry.expr));
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Each iteration parses every corpus entry once. Items processed are iterations times corpus size,
// so the reported rate is expressions per second. For example, 3 iterations over a 100-entry
// corpus report 300 items.
void BM_ParseCorpus(benchmark::State& state) {
  for (auto _ : state) {
    for (const auto& entry : kCorpus) benchmark::DoNotOptimize(mvd::spec::promql::parse_expression(entry.expr));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(std::size(kCorpus)));
}
BENCHMARK(BM_ParseCorpus);

// promtool checks the whole corpus as one rule file, the way the agreement test runs it;
// its time includes starting the process, which is part of what a check costs it.
void BM_PromtoolCheckCorpus(benchmark::State& state) {
  // When promtool cannot be found on PATH, the benchmark is marked skipped with an error instead
  // of timing a failing command.
  const auto promtool = mvd::base::find_on_path("promtool", std::getenv("PATH"));
  if (!promtool) {
    state.SkipWithError("promtool is not installed");
    return;
  }
  // Builds one rule file: a single group named "corpus" holding one alerting rule per corpus
  // entry, named A0, A1 and so on. The JSON text is also valid YAML, which promtool reads.
  mvd::base::Json rules = mvd::base::Json::array();
  for (std::size_t i = 0; i < std::size(kCorpus); ++i) {
    rules.push_back({{"alert", "A" + std::to_string(i)}, {"expr", std::string(kCorpus[i].expr)}});
  }
  const mvd::base::Json document{{"groups", mvd::base::Json::array({{{"name", "corpus"}, {"rules", rules}}})}};
  // The process id in the name keeps two benchmark processes from writing the same temporary file.
  const auto file = std::filesystem::temp_directory_path() / ("promql-corpus-" + std::to_string(::getpid()) + ".json");
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // promtool reads it.
  std::ofstream(file) << document.dump();
  const auto command = *promtool + " check rules " + file.string() + " >/dev/null 2>&1";
  double promtool_seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // std::system returns only after the shell and promtool exit, so each measured time includes
    // starting the process.
    benchmark::DoNotOptimize(std::system(command.c_str()));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Under UseManualTime, this measured time is what the benchmark reports for the iteration.
    state.SetIterationTime(seconds);
    promtool_seconds += seconds;
  }
  std::filesystem::remove(file);
  double ours = 0;
  // Runs our parser for the same number of passes as promtool's iterations, so both sums cover the
  // same work. For example, 5 promtool runs totalling 2.0 s against our 0.01 s give a speed_ratio
  // of 200.
  for (std::int64_t i = 0; i < state.iterations(); ++i) ours += parse_corpus_seconds();
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(std::size(kCorpus)));
  state.counters["speed_ratio"] = promtool_seconds / ours;
}
// The iteration count is fixed at five, and the loop at the end repeats that count for our own
// parser.
BENCHMARK(BM_PromtoolCheckCorpus)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// Builds Template TOML text: fixed params and one instance section, then count alerts. Each alert
// carries its index as its check label value. Every fifth alert (i = 4, 9, ...) uses the absent
// form, and the rest use an expr with $window and $param placeholders, so 50 alerts give 10 absent
// and 40 expr alerts.
std::string template_with_alerts(int count) {
  std::string text =
      "apiVersion = \"v1\"\nkind = \"Template\"\n[metadata]\nname = \"web-checks\"\nowner = \"web-team\"\n"
      "[spec]\nagentKind = \"telegraf\"\nuseTag = \"service\"\n\n[spec.params]\n"
      "urls = { type = \"list\", required = true }\n"
      "maxLatency = { type = \"number\", default = 0.5, alert = true }\n"
      "minSuccess = { type = \"number\", default = 0.9, alert = true }\n\n"
      "[spec.instances.\"inputs.http_response\"]\n"
      "options = { urls = [{ each = true }], response_timeout = \"5s\" }\n"
      "forEach = { param = \"urls\", tag = \"url\" }\n";
  for (int i = 0; i < count; ++i) {
    const auto n = std::to_string(i);
    text += "\n[spec.alerts.Alert" + n + "]\n";
    if (i % 5 == 4) {
      // The C++ escape \\\" writes \" into the TOML, a quote inside the TOML basic string, so the
      // label value is quoted in the selector.
      text += "absent = \"http_response_result_code{check=\\\"" + n + "\\\"}\"\n";
    } else {
      text += "expr = \"avg_over_time(http_response_response_time{check=\\\"" + n +
              "\\\"}[$window]) > $param.maxLatency and avg_over_time(http_response_success[$window]) < "
              "$param.minSuccess\"\n";
    }
    text += "window = \"5m\"\nfor = \"10m\"\nsummary = \"check " + n + " is slow\"\nlabels = { severity = \"warning\" }\n";
  }
  return text;
}

// The text is built once outside the loop, so only load_spec_file is timed. A load that yields
// anything other than a LoadedSpec skips the benchmark with an error and stops it.
void BM_LoadTemplate50Alerts(benchmark::State& state) {
  const auto text = template_with_alerts(50);
  for (auto _ : state) {
    auto load = mvd::spec::load_spec_file("templates/web-checks.toml", text);
    if (!std::holds_alternative<mvd::spec::LoadedSpec>(load)) {
      state.SkipWithError("the template does not load");
      return;
    }
    benchmark::DoNotOptimize(load);
  }
}
BENCHMARK(BM_LoadTemplate50Alerts)->Unit(benchmark::kMicrosecond);

}  // namespace
