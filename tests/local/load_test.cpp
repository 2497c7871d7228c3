/*
 * Tests the path from a journey file on disk to a runnable journey record. The file is read, its
 * text goes to an injected loader under a fixed journeys/ path, and the result's kind and script
 * are checked. Secrets are then resolved from a secrets file, then from the environment, and the
 * record is built. The loader and the environment lookup are passed in as callables, so FakeLoader
 * and no_env drive each stage without a real parser or process environment. A load yields either a
 * RunnableJourney or a list of messages, and the cases check that loading stops at the first stage
 * that fails.
 */
#include "local/load.h"

#include <gtest/gtest.h>

#include "core/duration.h"
#include "support/scratch_dir.h"

namespace mvd::local {
namespace {

using namespace std::chrono_literals;

// Builds a journey that passes every build check: exactly one browser target, a timeout text that
// parses, and evidence off. Tests then reset or add one field to make it fail a single check. The
// default script is one step call, so its hash can be compared.
spec::Journey browser_journey(std::string script = "app.step(\"Open\");\n") {
  spec::Journey j;
  j.interval = "5m";
  j.timeout = "30s";
  j.browser = spec::Browser{"https://shop.test/", {"cdn.test"}, spec::Viewport{1024, 700}};
  j.script = std::move(script);
  j.evidence = false;
  return j;
}

// A loader that hands back what the test set, and notes the path it was asked for.
struct FakeLoader {
  // Returned unchanged on every call, so each test decides whether the loader succeeds with a file
  // or refuses with diagnostics.
  std::variant<LoadedJourneyFile, std::vector<spec::Diagnostic>> answer;
  // Points at a string the test owns. Each call writes the requested path there, so a test that
  // clears it first can tell whether the loader was reached at all.
  std::string* seen_path;
  // The second argument is ignored, so only the path and the preset answer matter.
  std::variant<LoadedJourneyFile, std::vector<spec::Diagnostic>> operator()(const std::string& path,
                                                                           std::string_view) const {
    *seen_path = path;
    return answer;
  }
};

// Reports every variable as unset, so any secret not found in a secrets file stays unresolved.
EnvLookup no_env = [](const std::string&) { return std::optional<std::string>(); };

// A successful load maps to an empty list, so it compares unequal to any expected non-empty
// message list.
LoadMessages messages_of(const std::variant<journey::RunnableJourney, LoadMessages>& loaded) {
  if (auto* m = std::get_if<LoadMessages>(&loaded)) return *m;
  return {};
}

// Only the last file-name component is kept and put under journeys/, even for a .txt name reached
// through "..". A path with no usable file name falls back to journeys/journey.toml. That covers a
// trailing slash, root, a ".." ending, an empty path and a name with a byte that is not valid
// UTF-8.
TEST(LocalJourney, SpecPathIsTheFileNameUnderJourneys) {
  struct Case {
    std::filesystem::path file;
    std::string_view want;
  };
  const Case cases[] = {
      {"checkout.toml", "journeys/checkout.toml"},
      {"/some/where/deep/checkout.toml", "journeys/checkout.toml"},
      {"../up/x.txt", "journeys/x.txt"},
      {"dir/", "journeys/journey.toml"},
      {"/", "journeys/journey.toml"},
      {"a/..", "journeys/journey.toml"},
      {"", "journeys/journey.toml"},
      {std::string("bad\xff.toml"), "journeys/journey.toml"},
  };
  // Streaming the path names the failing case in the test output.
  for (const auto& c : cases) EXPECT_EQ(local_spec_path(c.file), c.want) << c.file;
}

TEST(LocalJourney, DiagnosticsBecomeMessagesInOrder) {
  std::vector<spec::Diagnostic> list = {
      spec::Diagnostic::in_file("journey.timeout", "timeout is at most 60s", "journeys/a.toml").at("spec.timeout"),
      spec::Diagnostic::make("spec.syntax", "expected a value"),
      spec::Diagnostic::make("spec.schema", "spec: missing field `script`"),
  };
  // Line and location are set after construction, so the middle diagnostic carries both the prefix
  // and the suffix.
  list[1].line = 3;
  list[1].location = "spec.x";
  EXPECT_EQ(format_spec_diagnostics(list),
            (LoadMessages{"timeout is at most 60s (spec.timeout)", "line 3: expected a value (spec.x)",
                          "spec: missing field `script`"}));
}

// Building copies the name, script and secrets, sets revision 0, hashes the script, and parses the
// timeout text into a duration. With no secrets withheld, the browser block becomes a
// BrowserTarget with its start URL, allowed hosts and viewport.
TEST(LocalJourney, BuildsTheRecord) {
  auto built = build_local_journey("checkout", browser_journey(), {{"login", "pw"}});
  ASSERT_TRUE(built);
  EXPECT_EQ(built->name, "checkout");
  EXPECT_EQ(built->script, "app.step(\"Open\");\n");
  EXPECT_EQ(built->script_hash, local_script_hash("app.step(\"Open\");\n"));
  EXPECT_EQ(built->revision, 0);
  EXPECT_EQ(built->timeout, 30s);
  EXPECT_FALSE(built->evidence);
  EXPECT_EQ(built->secrets, (std::map<std::string, std::string>{{"login", "pw"}}));
  EXPECT_TRUE(built->withheld_secrets.empty());
  ASSERT_TRUE(built->is_browser());
  const auto& target = std::get<journey::BrowserTarget>(built->target);
  EXPECT_EQ(target.start_url, "https://shop.test/");
  EXPECT_EQ(target.allow_hosts, std::vector<std::string>{"cdn.test"});
  ASSERT_TRUE(target.viewport);
  EXPECT_EQ(target.viewport->width, 1024);
  EXPECT_EQ(target.viewport->height, 700);

  // The desktop form takes a fractional timeout text: "2.5s" parses to 2500 ms.
  auto desktop = browser_journey();
  desktop.browser.reset();
  desktop.desktop = spec::Desktop{"Notepad++"};
  desktop.timeout = "2.5s";
  auto built_desktop = build_local_journey("notes", desktop, {});
  ASSERT_TRUE(built_desktop);
  EXPECT_EQ(std::get<journey::DesktopTarget>(built_desktop->target).app, "Notepad++");
  EXPECT_EQ(built_desktop->timeout, 2500ms);
}

// Setting both targets and setting neither give the same refusal. An unparseable timeout passes on
// exactly the message the duration parser gives for that text.
TEST(LocalJourney, BuildRefusals) {
  auto both = browser_journey();
  both.desktop = spec::Desktop{"x"};
  auto neither = browser_journey();
  neither.browser.reset();
  auto bad_timeout = browser_journey();
  bad_timeout.timeout = "5 parsecs";
  EXPECT_EQ(build_local_journey("j", both, {}).error().message, "a journey has either browser or desktop");
  EXPECT_EQ(build_local_journey("j", neither, {}).error().message, "a journey has either browser or desktop");
  auto timeout = build_local_journey("j", bad_timeout, {});
  ASSERT_FALSE(timeout);
  EXPECT_EQ(timeout.error().message, core::parse_duration("5 parsecs").error().message);
}

// The expected digests are fixed hex strings, so any change to the hash function or its text
// encoding breaks this test. One changed byte of input changes the digest.
TEST(LocalJourney, ScriptHashIsStableAndSensitive) {
  EXPECT_EQ(local_script_hash(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(local_script_hash("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_NE(local_script_hash("abd"), local_script_hash("abc"));
}

TEST(LocalJourney, LoadStagesStopAtTheFirstThatFails) {
  testing::ScratchDir dir;
  auto file = dir.write("sub/checkout.toml", "text");
  std::string seen;

  // Unreadable files: the reader's text without the path.
  struct ReadCase {
    std::filesystem::path file;
    std::string_view want;
  };
  auto not_utf8 = dir.write("bin.toml", "\xff\xfe");
  // Read errors are reported as the system's text alone, without the path. A missing file, a
  // directory and bytes that are not UTF-8 each stop before the loader runs.
  const ReadCase reads[] = {
      {dir.path() / "missing.toml", "No such file or directory (os error 2)"},
      {dir.path() / "sub", "Is a directory (os error 21)"},
      {not_utf8, "stream did not contain valid UTF-8"},
  };
  for (const auto& c : reads) {
    // Cleared on each round, so a path left over from an earlier call cannot hide a loader call.
    seen.clear();
    auto loaded = load_local_journey(c.file, std::nullopt, FakeLoader{LoadedJourneyFile{}, &seen}, no_env);
    EXPECT_EQ(messages_of(loaded), LoadMessages{std::string(c.want)}) << c.file;
    EXPECT_EQ(seen, "") << "the loader is not called";
  }

  // The loader's diagnostics.
  std::vector<spec::Diagnostic> diagnostics = {spec::Diagnostic::make("a", "first"), spec::Diagnostic::make("b", "second")};
  // The loader is asked for journeys/ plus the file name, not the real sub/ path on disk. Its
  // diagnostics' texts come back in order.
  auto refused = load_local_journey(file, std::nullopt, FakeLoader{diagnostics, &seen}, no_env);
  EXPECT_EQ(seen, "journeys/checkout.toml");
  EXPECT_EQ(messages_of(refused), (LoadMessages{"first", "second"}));

  // Another kind.
  auto layer = load_local_journey(file, std::nullopt, FakeLoader{LoadedJourneyFile{"Layer", "x", std::nullopt}, &seen}, no_env);
  // A loaded file of any kind other than Journey is refused with a message naming that kind.
  EXPECT_EQ(messages_of(layer), LoadMessages{"is a Layer, not a Journey"});

  // Script problems, each one message; the secrets are not looked at.
  auto bad_script = browser_journey("setTimeout(() => 1, 5);\nawait app.click('#x');\n");
  bad_script.secrets = {{"login", spec::SecretRef{"missing"}}};
  auto problems = messages_of(load_local_journey(file, dir.path() / "no-such-secrets.toml",
                                                 FakeLoader{LoadedJourneyFile{"Journey", "j", bad_script}, &seen}, no_env));
  // At least two messages, so every script problem is reported, not only the first.
  ASSERT_GE(problems.size(), 2u);
  for (const auto& p : problems) EXPECT_TRUE(p.starts_with("spec.script line ")) << p;
}

// A secret found in the secrets file wins; otherwise the variable derived from its reference is
// read. The result is keyed by the journey's own names: login gets pw-file from the file and api
// gets k-env from the environment.
TEST(LocalJourney, SecretsComeFromTheFileThenTheEnvironment) {
  testing::ScratchDir dir;
  auto file = dir.write("checkout.toml", "text");
  std::string seen;
  auto with_secrets = browser_journey();
  with_secrets.secrets = {{"login", spec::SecretRef{"shop_password"}}, {"api", spec::SecretRef{"api_key"}}};
  FakeLoader loader{LoadedJourneyFile{"Journey", "checkout", with_secrets}, &seen};
  EnvLookup env = [](const std::string& name) -> std::optional<std::string> {
    if (name == "MAROVINDALE_SECRET_API_KEY") return "k-env";
    if (name == "MAROVINDALE_SECRET_SHOP_PASSWORD") return "pw-env";
    return std::nullopt;
  };

  auto secrets_file = dir.write("secrets.toml", "shop_password = \"pw-file\"\n");
  auto loaded = load_local_journey(file, secrets_file, loader, env);
  // Index 0 is the RunnableJourney alternative. On failure, the first message is printed to
  // explain why.
  ASSERT_EQ(loaded.index(), 0u) << messages_of(loaded).front();
  EXPECT_EQ(std::get<0>(loaded).secrets,
            (std::map<std::string, std::string>{{"api", "k-env"}, {"login", "pw-file"}}));

  // With neither a file nor an environment value, every missing secret is reported, not just the
  // first. Each message names the reference and the variable that was tried.
  auto missing = load_local_journey(file, std::nullopt, loader, no_env);
  EXPECT_EQ(messages_of(missing),
            (LoadMessages{"secret api_key: not in --secrets and MAROVINDALE_SECRET_API_KEY is not set",
                          "secret shop_password: not in --secrets and MAROVINDALE_SECRET_SHOP_PASSWORD is not set"}));

  // A secrets file that cannot be read fails the load, with its path in front of the system's
  // text, unlike read errors for the journey file itself.
  auto gone = dir.path() / "gone.toml";
  EXPECT_EQ(messages_of(load_local_journey(file, gone, loader, env)),
            LoadMessages{gone.string() + ": No such file or directory (os error 2)"});

  // A journey without secrets never opens the secrets file.
  FakeLoader plain{LoadedJourneyFile{"Journey", "checkout", browser_journey()}, &seen};
  // The secrets path does not exist, yet the load succeeds, because there is no secret to resolve.
  auto no_secrets = load_local_journey(file, gone, plain, no_env);
  ASSERT_EQ(no_secrets.index(), 0u);
  EXPECT_TRUE(std::get<0>(no_secrets).secrets.empty());
  EXPECT_EQ(std::get<0>(no_secrets).name, "checkout");

  // A journey with both targets, should the loader let one through.
  auto both = browser_journey();
  both.desktop = spec::Desktop{"x"};
  FakeLoader both_loader{LoadedJourneyFile{"Journey", "checkout", both}, &seen};
  // The full load reaches the same build refusal as build_local_journey does directly.
  EXPECT_EQ(messages_of(load_local_journey(file, std::nullopt, both_loader, no_env)),
            LoadMessages{"a journey has either browser or desktop"});
}

}  // namespace
}  // namespace mvd::local
