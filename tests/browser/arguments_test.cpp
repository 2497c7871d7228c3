#include <gtest/gtest.h>

#include "base/process/child.h"
#include "browser/chromium.h"

namespace mvd::browser {
namespace {

const std::vector<std::string> kFixed = {
    "--no-first-run", "--no-default-browser-check", "--disable-background-networking",
    "--disable-background-timer-throttling", "--disable-backgrounding-occluded-windows",
    "--disable-renderer-backgrounding", "--disable-breakpad", "--disable-client-side-phishing-detection",
    "--disable-component-update", "--disable-default-apps", "--disable-extensions", "--disable-sync",
    "--disable-features=Translate,OptimizationHints,MediaRouter,AutofillServerCommunication,"
    "InterestFeedContentSuggestions",
    "--disable-domain-reliability", "--disable-popup-blocking", "--metrics-recording-only",
    "--password-store=basic", "--use-mock-keychain", "--mute-audio", "--hide-scrollbars",
    "--force-color-profile=srgb"};

std::vector<std::string> expected(std::vector<std::string> tail) {
  std::vector<std::string> out = {"--remote-debugging-port=0", "--user-data-dir=/p"};
  out.insert(out.end(), kFixed.begin(), kFixed.end());
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

TEST(ChromiumArgs, KeepTheirFixedOrder) {
  struct Case {
    const char* name;
    ChromiumOptions options;
    std::vector<std::string> tail;
  };
  ChromiumOptions headed;
  headed.headed = true;
  ChromiumOptions sandboxless;
  sandboxless.no_sandbox = true;
  ChromiumOptions service;
  service.as_local_service = true;
  ChromiumOptions both = service;
  both.no_sandbox = true;
  ChromiumOptions extra;
  extra.no_sandbox = true;
  extra.chromium_args = {"--headless", "--no-first-run", "--lang=de"};
  const Case cases[] = {
      {"nothing set", {}, {"--headless", "about:blank"}},
      {"headed", headed, {"about:blank"}},
      {"no sandbox", sandboxless, {"--headless", "--no-sandbox", "about:blank"}},
      {"service account", service, {"--headless", "--no-sandbox", "about:blank"}},
      {"both ask for no sandbox", both, {"--headless", "--no-sandbox", "about:blank"}},
      {"extra arguments unchanged", extra,
       {"--headless", "--no-sandbox", "--headless", "--no-first-run", "--lang=de", "about:blank"}},
  };
  for (const auto& c : cases) EXPECT_EQ(chromium_args(c.options, "/p"), expected(c.tail)) << c.name;
}

TEST(ChromiumVersion, IsTheProductAfterItsLastSlash) {
  struct Case {
    base::Json reply;
    std::string want;
  };
  const Case cases[] = {
      {{{"product", "HeadlessChrome/126.0.6478.126"}}, "126.0.6478.126"},
      {{{"product", "Chrome/1/2"}}, "2"},
      {{{"product", "NoSlash"}}, "NoSlash"},
      {{{"product", 5}}, ""},
      {{{"protocolVersion", "1.3"}}, ""},
      {nullptr, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(version_from_product(c.reply), c.want) << c.reply.dump();
}

std::string devtools_outcome(const std::string& script) {
  base::Runtime rt(2);
  base::ChildOptions options;
  options.program = "/bin/sh";
  options.args = {"-c", script};
  options.stderr_mode = base::Stdio::Pipe;
  auto child = base::Child::spawn(options);
  EXPECT_TRUE(child);
  base::LineReader reader(rt.executor(), std::move(child->stderr_pipe));
  auto url = rt.block_on(wait_for_devtools_url(reader));
  return url ? "url " + *url : "error " + url.error().message;
}

TEST(DevToolsLine, IsFoundOrTheLastLinesAreReported) {
  std::string twenty_five = "i=1; while [ $i -le 25 ]; do echo line $i >&2; i=$((i+1)); done";
  std::string last_twenty;
  for (int i = 6; i <= 25; ++i) last_twenty += (i > 6 ? "\nline " : "line ") + std::to_string(i);
  struct Case {
    std::string script, want;
  };
  const Case cases[] = {
      {R"(printf 'noise\nDevTools listening on ws://127.0.0.1:9/devtools/browser/a \r\n' >&2)",
       "url ws://127.0.0.1:9/devtools/browser/a"},
      {R"(printf 'DevTools listening onws://x\nsaid: DevTools listening on ws://y\n' >&2)",
       "error chromium exited before listening: DevTools listening onws://x\nsaid: DevTools listening on ws://y"},
      {twenty_five, "error chromium exited before listening: " + last_twenty},
      {"exit 1", "error chromium exited before listening: "},
      {R"(printf 'bad \377 byte\n' >&2)", "error chromium exited before listening: bad \xEF\xBF\xBD byte"},
  };
  for (const auto& c : cases) EXPECT_EQ(devtools_outcome(c.script), c.want) << c.script;
}

}  // namespace
}  // namespace mvd::browser
