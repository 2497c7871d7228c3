#include "usage/worker.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>

namespace mvd::usage {
namespace {

TEST(WebDomains, HostsOfAddressBarTexts) {
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"https://user:pw@News.Example.COM:8443/a/b?q=1#f", "news.example.com"},
      {"example.com.", "example.com"},
      {"example.com/path", "example.com"},
      {"localhost:3000/x", "localhost"},
      {"about:blank", std::nullopt},
      {"chrome://settings", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"://x", std::nullopt},
      {"cats and dogs", std::nullopt},
      {"  ", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(url_host(text), want) << text;
}

TEST(WebDomains, TheStarFormCoversSubdomainsUnderItsPlainName) {
  std::vector<DomainPattern> patterns;
  for (auto entry : {"example.com", " *.Example.com"}) patterns.push_back(parse_domain_pattern(entry).value());
  EXPECT_EQ(match_domain(patterns, "example.com"), "example.com");
  EXPECT_EQ(match_domain(patterns, "news.example.com"), std::nullopt);  // the entry kept its blank
  patterns[1] = parse_domain_pattern("*.example.com").value();
  EXPECT_EQ(match_domain(patterns, "a.news.EXAMPLE.com"), "example.com");
  EXPECT_EQ(match_domain(patterns, "badexample.com"), std::nullopt);
  EXPECT_EQ(parse_domain_pattern("[x").error().message, "domain [x: unterminated [");
}

TEST(WebDomains, ReportLinesAreCompactAndOrdered) {
  EXPECT_EQ(web_report_line({{"example.com", 57}}), "{\"domains\":{\"example.com\":57}}\n");
  EXPECT_EQ(web_report_line({{"b", 1}, {"a\"", 2}}), "{\"domains\":{\"a\\\"\":2,\"b\":1}}\n");
}

// Probes that answer from a script of foreground states, one per sample.
class ScriptedProbes final : public platform::UsageProbes {
 public:
  struct State {
    std::optional<std::chrono::milliseconds> idle;
    std::optional<std::string> image;  // the foreground process, none: no window
    std::optional<platform::AddressBar> bar;
  };
  std::deque<State> script;
  State now;
  int bar_reads = 0;

  void next() {
    now = script.front();
    script.pop_front();
  }
  std::optional<std::chrono::milliseconds> idle_time() override { return now.idle; }
  std::optional<platform::ForegroundWindow> foreground_window() override {
    if (!now.image) return std::nullopt;
    // Each program its own process, so that the sampler's cache of images tells them apart.
    return platform::ForegroundWindow{42, static_cast<std::uint32_t>(std::hash<std::string>{}(*now.image) % 1000 + 1)};
  }
  std::optional<std::string> process_image(std::uint32_t) override { return now.image; }
  std::optional<std::uint32_t> hosted_process(std::uint64_t, std::uint32_t) override { return std::nullopt; }
  base::Result<platform::AddressBar> address_bar(std::uint64_t) override {
    ++bar_reads;
    if (!now.bar) return base::fail("gone");
    return *now.bar;
  }
  void forget(std::uint64_t) override {}
};

TEST(UsageWorker, CountsSecondsOnAllowlistedPagesAndReportsEachMinute) {
  ScriptedProbes probes;
  const std::string chrome = "C:\\Program Files\\Google\\Chrome\\Application\\CHROME.EXE";
  const platform::AddressBar page{false, "https://news.example.com/a"};
  for (int i = 0; i < 57; ++i) probes.script.push_back({std::nullopt, chrome, page});
  probes.script.push_back({std::chrono::minutes(2), chrome, page});                  // idle
  probes.script.push_back({std::nullopt, chrome, platform::AddressBar{true, "x"}});  // typing
  probes.script.push_back({std::nullopt, "C:\\x\\notepad.exe", page});               // no browser
  for (int i = 0; i < 60; ++i) probes.script.push_back({std::nullopt, std::nullopt, std::nullopt});  // nothing
  for (int i = 0; i < 60; ++i) probes.script.push_back({std::nullopt, "/usr/lib/chromium/chromium", page});

  auto clock = std::chrono::steady_clock::time_point{};
  std::vector<std::string> lines;
  WorkerIo io;
  io.probes = &probes;
  io.now = [&] { return clock; };
  io.wait_a_second = [&] {
    clock += std::chrono::seconds(1);
    probes.next();
  };
  io.write = [&](const std::string& line) {
    lines.push_back(line);
    return lines.size() < 2;
  };
  EXPECT_TRUE(run_usage_worker({"*.example.com"}, std::chrono::seconds(60), io));
  // The minute with nothing counted wrote no line.
  EXPECT_EQ(lines, (std::vector<std::string>{"{\"domains\":{\"example.com\":57}}\n", "{\"domains\":{\"example.com\":60}}\n"}));
  EXPECT_LT(probes.bar_reads, 40);  // an address is reused for a few seconds
}

TEST(UsageWorker, RefusesWhatWouldObserveNothing) {
  WorkerIo io;
  EXPECT_EQ(run_usage_worker({}, std::chrono::seconds(60), io).error().message, "no domains: nothing would be observed");
  EXPECT_EQ(run_usage_worker({"ok.com", "[x"}, std::chrono::seconds(60), io).error().message,
            "domain [x: unterminated [");
  EXPECT_TRUE(is_browser_exe("MSEDGE.EXE"));
  EXPECT_FALSE(is_browser_exe("brave.exe"));
}

}  // namespace
}  // namespace mvd::usage
