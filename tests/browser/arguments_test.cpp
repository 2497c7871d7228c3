/*
 * Checks the pure helpers that prepare a Chromium launch; no browser runs. It covers the argument
 * list built from ChromiumOptions and the version read from a Browser.getVersion reply. It also
 * covers the environment handed to the browser and the fallback for an overlong base directory.
 */
#include <gtest/gtest.h>

#include "base/process/child.h"
#include "browser/chromium.h"

namespace mvd::browser {
namespace {

// The arguments that follow the pipe and profile flags in every case, in this exact order. The
// tests compare whole vectors, so any reordering fails them.
const std::vector<std::string> kFixed = {
    "--no-first-run", "--no-default-browser-check", "--disable-background-networking",
    "--disable-background-timer-throttling", "--disable-backgrounding-occluded-windows",
    "--disable-renderer-backgrounding", "--disable-breakpad", "--disable-crash-reporter",
    "--disable-client-side-phishing-detection",
    "--disable-component-update", "--disable-default-apps", "--disable-extensions", "--disable-sync",
    "--disable-features=Translate,OptimizationHints,MediaRouter,AutofillServerCommunication,"
    "InterestFeedContentSuggestions,AimEnabled",
    "--disable-domain-reliability", "--disable-popup-blocking", "--metrics-recording-only",
    "--password-store=basic", "--use-mock-keychain", "--mute-audio", "--hide-scrollbars",
    "--force-color-profile=srgb"};

// Builds the full expected list for profile /p. The pipe flag and user-data-dir come first, then
// kFixed, then the per-case tail, which always ends with about:blank.
std::vector<std::string> expected(std::vector<std::string> tail) {
  std::vector<std::string> out = {"--remote-debugging-pipe", "--user-data-dir=/p"};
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
  // Either no_sandbox or as_local_service yields a single --no-sandbox, never two, and headed
  // drops --headless. chromium_args are appended verbatim after those flags, even when they repeat
  // fixed ones, just before about:blank.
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
  // The version is the text after the last '/' of product, or the whole product when it has no
  // slash. A non-string product, a missing product or a null reply gives an empty string instead
  // of an error.
  const Case cases[] = {
      {{{"product", "HeadlessChrome/126.0.6478.126"}}, "126.0.6478.126"},
      {{{"product", "Chrome/1/2"}}, "2"},
      {{{"product", "NoSlash"}}, "NoSlash"},
      {{{"product", 5}}, ""},
      {{{"protocolVersion", "1.3"}}, ""},
      {nullptr, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(version_from_product(cdp::read_loosely<cdp::browser::GetVersion::Reply>(c.reply)), c.want)
        << c.reply.dump();
  }
}

TEST(ChromiumEnvironment, HoldsNothingOfTheRunnerButPathLanguageAndDisplay) {
  // The runner environment holds secret-looking variables and LD_PRELOAD, none of which may reach
  // the browser.
  const std::map<std::string, std::string> runner = {
      {"PATH", "/opt/bin:/usr/bin"}, {"HOME", "/home/op"}, {"DISPLAY", ":5"},
      {"MAROVINDALE_SECRET_PASSWORD", "s3cret"}, {"MAROVINDALE_AGENT_TOKEN", "t"}, {"LD_PRELOAD", "/x.so"},
  };
  EnvLookup lookup = [&](const std::string& name) -> std::optional<std::string> {
    auto found = runner.find(name);
    return found == runner.end() ? std::nullopt : std::optional(found->second);
  };
  // Only PATH is copied from the runner. LANG is fixed, HOME and the XDG folders point inside the
  // profile /p, and the runtime and temp folders point at /t.
  const std::map<std::string, std::string> headless = {
      {"PATH", "/opt/bin:/usr/bin"}, {"LANG", "C.UTF-8"}, {"HOME", "/p"},
      {"XDG_CONFIG_HOME", "/p/.config"}, {"XDG_CACHE_HOME", "/p/.cache"}, {"XDG_DATA_HOME", "/p/.local/share"},
      {"XDG_STATE_HOME", "/p/.local/state"}, {"XDG_RUNTIME_DIR", "/t"}, {"TMPDIR", "/t"},
  };
  EXPECT_EQ(chromium_environment({}, "/p", "/t", lookup), headless);

  ChromiumOptions headed;
  headed.headed = true;
  // Headed mode adds DISPLAY from the runner and an XAUTHORITY built from the runner's HOME, not
  // the profile's.
  auto with_display = headless;
  with_display["DISPLAY"] = ":5";
  with_display["XAUTHORITY"] = "/home/op/.Xauthority";
  EXPECT_EQ(chromium_environment(headed, "/p", "/t", lookup), with_display);

  ChromiumOptions service;
  service.as_local_service = true;
  // Under the service account even PATH is withheld.
  auto without_path = headless;
  without_path.erase("PATH");
  EXPECT_EQ(chromium_environment(service, "/p", "/t", lookup), without_path);
}

TEST(BrowserBaseDir, FallsBackToTheSystemFolderWhenTooLong) {
  // A path exactly kMaxBrowserBaseLength long is kept; one character more falls back to /tmp.
  const std::string fits(kMaxBrowserBaseLength, 'a');
  EXPECT_EQ(browser_base_dir("/tmp/x"), "/tmp/x");
  EXPECT_EQ(browser_base_dir(fits), fits);
  EXPECT_EQ(browser_base_dir(fits + "b"), "/tmp");
}

}  // namespace
}  // namespace mvd::browser
