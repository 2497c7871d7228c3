#include "usage/web_sampler.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "base/async/runtime.h"
#include "base/async/task.h"
#include "support/scratch_dir.h"

namespace mvd::usage {
namespace {

TEST(WebReports, AddTheAllowlistedWholeSecondsAndSaveEvenWhenNothingIsAdded) {
  mvd::testing::ScratchDir dir;
  const auto path = dir.path() / "usage.json";
  SharedTotals totals;
  UsageMetrics metrics;
  metrics.update(totals, {}, std::nullopt, "copy failed");
  const ReportLimits limits{{"example.com", "x.org"}, 65};
  struct Case {
    std::string_view line;
    std::optional<std::string> problem;
    double example, x;
  };
  const Case cases[] = {
      {R"({"domains":{"example.com":57}})", std::nullopt, 57, 0},
      {R"({"domains":{"example.com":0,"x.org":-1}})", std::nullopt, 57, 0},
      {R"({"domains":{"example.com":"3","x.org":2.5}})", "domain x.org: seconds are not whole", 57, 0},
      {R"({"domains":{"evil.com":10,"x.org":3}})", "domain evil.com is not allowlisted", 57, 3},
      {R"({"domains":{"example.com":60,"x.org":10}})", "a report of 70 seconds within 65 seconds", 57, 3},
      {R"({"domains":[]})", "not a report: no domains", 57, 3},
      {"not json", "not a report: expected ident at line 1 column 2", 57, 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(apply_web_report(metrics, totals, path, c.line, limits), c.problem) << c.line;
    EXPECT_EQ(totals.state.web["example.com"], c.example) << c.line;
    EXPECT_EQ(totals.state.web["x.org"], c.x) << c.line;
    totals.state.web.erase("example.com");
    totals.state.web.erase("x.org");
    totals.state.web["example.com"] = c.example;
    if (c.x > 0) totals.state.web["x.org"] = c.x;
  }
  EXPECT_EQ(apply_web_report(metrics, totals, path, std::string(kMaxReportLine + 1, ' '), limits),
            "a report line longer than 65536 bytes");
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(metrics.status().error, "copy failed");  // a report never clears a collection error
  EXPECT_NE(metrics.text().find("marovindale_web_active_seconds_total{domain=\"example.com\"} 57\n"), std::string::npos);
}

TEST(WebReports, WorkerArgumentsCarryTheThresholdInWholeSeconds) {
  const std::pair<std::string_view, std::string_view> cases[] = {{"90s", "90"}, {"1m30s", "90"}, {"soon", "60"},
                                                                 {"500ms", "0"}};
  for (const auto& [threshold, want] : cases) {
    EXPECT_EQ(worker_arguments({"*.example.com", "x.org"}, threshold),
              (std::vector<std::string>{"usage-worker", "--idle-after", std::string(want), "--domains",
                                        "*.example.com,x.org"}));
  }
}

// Sessions whose workers are a script printing fixed report lines.
class ScriptedSessions final : public WorkerSessions {
 public:
  std::vector<UserSession> sessions;
  std::filesystem::path script;
  std::vector<std::uint32_t> started;

  std::vector<UserSession> list() override { return sessions; }
  base::Result<SessionWorker> start(std::uint32_t id, const std::string&, const std::vector<std::string>&) override {
    started.push_back(id);
    base::ChildOptions options;
    options.program = script.string();
    options.stdout_mode = base::Stdio::Pipe;
    auto child = base::Child::spawn(options);
    if (!child) return std::move(child).error();
    auto output = std::move(child->stdout_pipe);
    return SessionWorker{std::move(*child), std::move(output)};
  }
};

TEST(WebSampler, AStandInWorkersReportReachesTheTotalsAndTheMetrics) {
  mvd::testing::ScratchDir dir;
  auto sessions = std::make_shared<ScriptedSessions>();
  sessions->script = dir.path() / "worker";
  std::ofstream(sessions->script) << "#!/bin/sh\nprintf '{\"domains\":{\"example.com\":3,\"evil.com\":9}}\\r\\n'\n";
  ::chmod(sessions->script.c_str(), 0755);
  sessions->sessions = {{1, true, false}, {2, true, std::nullopt}, {3, false, false}, {4, true, true}};

  auto context = std::make_shared<WebSamplerContext>();
  context->sessions = sessions;
  context->executable = "/proc/self/exe";
  context->domains = {"*.example.com"};
  context->idle_threshold = "1m";
  context->totals_path = dir.path() / "usage.json";
  context->totals = std::make_shared<SharedTotals>();
  context->metrics = std::make_shared<UsageMetrics>();

  base::Runtime runtime(2);
  auto task = base::spawn_task(runtime.executor(), run_web_sampler(context));
  // Two workers each report 3 seconds; wait until both reports have been saved.
  while (true) {
    auto saved = State::load(context->totals_path);
    if (saved && saved->web.count("example.com") && saved->web.at("example.com") == 6) break;
    std::this_thread::yield();
  }
  task.cancel();
  runtime.shutdown();
  EXPECT_EQ(sessions->started, (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(context->totals->state.web.count("evil.com"), 0u);
  EXPECT_NE(context->metrics->text().find("marovindale_web_active_seconds_total{domain=\"example.com\"} 6\n"),
            std::string::npos);
}

}  // namespace
}  // namespace mvd::usage
