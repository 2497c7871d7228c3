// `journey run` on a real Chromium: outcomes, the result folder, secrets, failures of the
// engine and of the folder.

#include "e2e/local_fixture.h"

namespace mvd::testing {
namespace {

// The example journey passes, checked through the summary on standard output and through the files
// written under --out.
TEST_F(LocalRun, ExampleJourneyPassesAndFillsTheResultFolder) {
  auto out = dir.path() / "results" / "signup";  // parents are created too
  auto run = journey_run({"--out", out.string(), example_journey().string()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // without_durations turns "in 812 ms (" into "in N ms (" and each step's "  57 ms  " into " N ms
  // ", so only timings vary between runs. The evidence line names the --out folder.
  EXPECT_EQ(without_durations(run.out),
            "newsletter-signup: passed in N ms (Chromium, timeout 30s)\n"
            "  01 Open the bakery N ms  passed\n"
            "  02 Fill in the form N ms  passed\n"
            "  03 Sign up N ms  passed\n"
            "  04 Check the welcome page N ms  passed\n"
            "--- output\n"
            "confirmation: The weekly specials will be sent to ada@example.com.\n"
            "evidence: " + out.string() + "\n");

  auto result = base::Json::parse(read_file(out / "result.json"));
  EXPECT_TRUE(read_file(out / "result.json").ends_with("}\n"));
  EXPECT_EQ(result["journey"], "newsletter-signup");
  EXPECT_EQ(result["result"], "passed");
  EXPECT_EQ(result["revision"], 0);
  EXPECT_EQ(result["skipped_since_last"], 0);
  EXPECT_TRUE(result["message"].is_null());
  EXPECT_EQ(result["script_hash"].get<std::string>().size(), 64u);
  // Every step ends with a screenshot and a snapshot; the labelled screenshot is extra.
  std::set<std::string> parts, files;
  // The evidence parts and the folder's files, minus result.json, must form the same set: every
  // listed part was written, and nothing unlisted was left behind.
  for (const auto& item : result["evidence"]) parts.insert(item["part"].get<std::string>());
  for (const auto& entry : std::filesystem::directory_iterator(out)) files.insert(entry.path().filename().string());
  EXPECT_EQ(files.erase("result.json"), 1u);
  EXPECT_EQ(files, parts);
  for (const char* png : {"01-open-the-bakery.png", "02-fill-in-the-form.png", "03-sign-up.png",
                          "04-check-the-welcome-page.png", "04-check-the-welcome-page-welcome.png"}) {
    EXPECT_TRUE(parts.contains(png)) << png;
    EXPECT_TRUE(read_file(out / png).starts_with("\x89PNG")) << png;
  }
  // Four steps with a screenshot and a snapshot each make 8, and the labelled welcome screenshot
  // brings the count to 9.
  EXPECT_EQ(result["evidence"].size(), 9u);
  ASSERT_EQ(result["steps"].size(), 4u);
  for (const auto& step : result["steps"]) {
    EXPECT_EQ(step["result"], "passed");
    EXPECT_GE(step["evidence"].size(), 2u);
  }

  // A second run into the same folder replaces its files and leaves others alone.
  std::ofstream(out / "notes.txt") << "mine";
  // The run_id differs between the two runs, so the second run writes a fresh result.json into the
  // folder that already holds one.
  auto again = journey_run({"--out", out.string(), example_journey().string()});
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(read_file(out / "notes.txt"), "mine");
  EXPECT_NE(base::Json::parse(read_file(out / "result.json"))["run_id"], result["run_id"]);
}

// Each outcome maps to an exit status (passed 0, failed 1, error 2), and every report goes to
// standard output while standard error stays empty.
TEST_F(LocalRun, OutcomesGiveTheirStatus) {
  struct Case {
    std::string name;
    std::string script;
    int status;
    std::string summary;  // without durations
  };
  // never-appears waits only 300 ms, which the summary prints in seconds and without_durations
  // turns into "within Ts"; a failure's message shows on its step line and again on a line of its
  // own. In script-error, "before" and its two newlines come out as one line under "--- output".
  const Case cases[] = {
      {"never-appears",
       "app.step(\"Look\");\napp.waitFor({ role: \"heading\", name: \"Nope\" }, { timeout: 300 });\n", 1,
       "shop: failed in N ms (Chromium, timeout 20s)\n"
       "  01 Look N ms  failed (line 2): waitFor: { role: \"heading\", name: \"Nope\" } did not become visible "
       "within Ts\n"
       "waitFor: { role: \"heading\", name: \"Nope\" } did not become visible within Ts\n"},
      {"script-error", "app.step(\"Boom\");\nprint(\"before\\n\\n\");\nthrow new Error(\"boom\");\n", 2,
       "shop: error in N ms (Chromium, timeout 20s)\n"
       "  01 Boom N ms  error (line 3): script error: boom\n"
       "script error: boom\n"
       "--- output\nbefore\n"},
      {"host-guard",
       "app.step(\"Away\");\napp.navigate(\"http://localhost:" + std::to_string(site.port()) + "/\");\n", 2,
       "shop: error in N ms (Chromium, timeout 20s)\n"
       "  01 Away N ms  error (line 2): host guard: navigation to localhost is outside allowHosts\n"
       "host guard: navigation to localhost is outside allowHosts\n"},
      {"stop-after", "app.step(\"One\");\napp.step(\"Two\");\napp.step(\"Three\");\n", 0,
       "shop: passed in N ms (Chromium, timeout 20s)\n"
       "  01 One N ms  passed\n"
       "  02 Two N ms  not run\n"
       "  03 Three N ms  not run\n"
       "stopped after step \"One\"\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {journey(c.name + ".toml", c.script).string()};
    // Only stop-after gets "--step One" ahead of the file. The run ends after step One, lists the
    // other steps as "not run" and still passes with status 0.
    if (c.name == "stop-after") args.insert(args.begin(), {"--step", "One"});
    auto run = journey_run(args);
    EXPECT_EQ(run.status, c.status) << c.name;
    EXPECT_EQ(without_durations(run.out), c.summary) << c.name;
    EXPECT_EQ(run.err, "") << c.name;
  }
}

TEST_F(LocalRun, SecretsFromTheFileOrTheEnvironmentAreMasked) {
  // The journey's names login and api point at the refs shop_password and api_key, which the
  // secrets file and the MAROVINDALE_SECRET_ variables supply.
  const std::string secrets =
      "[spec.secrets]\nlogin = { secretRef = \"shop_password\" }\napi = { secretRef = \"api_key\" }\n";
  const std::string script =
      "app.step(\"Sign in\");\n"
      "app.fill({ role: \"textbox\", name: \"Name\" }, app.secret(\"login\"));\n"
      "app.fill({ role: \"textbox\", name: \"Email\" }, app.secret(\"api\"));\n"
      "print(app.readText(\"#name\"));\n"
      "app.click({ role: \"button\", name: \"Sign up\" });\n"
      "app.waitFor({ role: \"heading\", name: \"Welcome, hunter2-file\" });\n"
      "print(app.readText(\"#greeting\"));\n"
      "print(app.readText(\"#confirmation\"));\n";
  // The [spec.secrets] table goes after the script line, so the script is given first.
  auto file = dir.write("secret-shop.toml",
                        "apiVersion = \"v1\"\nkind = \"Journey\"\n\n[metadata]\nname = \"secret-shop\"\nowner = \"qa\"\n\n"
                        "[spec]\ninterval = \"5m\"\ntimeout = \"20s\"\nselector = { matchLabels = { site = \"shop\" } }\n"
                        "browser = { startUrl = \"" + site.url("/") + "\" }\nscript = '''\n" + script + "'''\n\n" + secrets);
  // The file holds only shop_password, and its value wins over the variable set to "env-loses";
  // api_key comes from the environment alone.
  auto secrets_file = dir.write("secrets.toml", "shop_password = \"hunter2-file\"\n");
  auto out = dir.path() / "out";
  auto run = journey_run({"--secrets", secrets_file.string(), "--out", out.string(), file.string()},
                         {{"MAROVINDALE_SECRET_SHOP_PASSWORD", "env-loses"}, {"MAROVINDALE_SECRET_API_KEY", "k3y@example.com"}});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  // Printed values show as <secret:name> under the journey's own name for the secret, even inside
  // longer text such as the greeting and the confirmation.
  EXPECT_NE(run.out.find("--- output\n<secret:login>\nWelcome, <secret:login>\n"
                         "The weekly specials will be sent to <secret:api>.\n"),
            std::string::npos)
      << run.out;
  // Every written file except the PNG screenshots is searched for both raw values.
  for (const auto& entry : std::filesystem::directory_iterator(out)) {
    if (entry.path().extension() == ".png") continue;
    auto text = read_file(entry.path());
    EXPECT_EQ(text.find("hunter2-file"), std::string::npos) << entry.path();
    EXPECT_EQ(text.find("k3y@example.com"), std::string::npos) << entry.path();
  }

  // Without the file and the variables, each missing secret is one line; nothing runs.
  auto missing = journey_run({file.string()});
  EXPECT_EQ(missing.status, 3);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err,
            file.string() + ": secret api_key: not in --secrets and MAROVINDALE_SECRET_API_KEY is not set\n" +
                file.string() + ": secret shop_password: not in --secrets and MAROVINDALE_SECRET_SHOP_PASSWORD is not set\n");

  // A --secrets path that cannot be read fails the load with status 3. Its message names the
  // journey file first, then the secrets file.
  auto unreadable = journey_run({"--secrets", (dir.path() / "none.toml").string(), file.string()});
  EXPECT_EQ(unreadable.status, 3);
  EXPECT_EQ(unreadable.err,
            file.string() + ": " + (dir.path() / "none.toml").string() + ": No such file or directory (os error 2)\n");
}

TEST_F(LocalRun, EngineAndFolderFailures) {
  auto file = journey("shop.toml", "app.step(\"Open\");\n");
  // journey_run adds MAROVINDALE_CHROMIUM with emplace, which keeps an entry already in the map,
  // so this path to a missing program is the one used.
  auto no_browser = journey_run({file.string()}, {{"MAROVINDALE_CHROMIUM", (dir.path() / "no-chromium").string()}});
  EXPECT_EQ(no_browser.status, 2);
  EXPECT_EQ(no_browser.out, "");
  EXPECT_TRUE(no_browser.err.starts_with("error: ")) << no_browser.err;
  // The engine failure must be a single line on standard error, and it starts with "error: ".
  EXPECT_EQ(std::count(no_browser.err.begin(), no_browser.err.end(), '\n'), 1) << no_browser.err;

  // The run passed, but its result could not be kept: that is no success.
  auto blocker = dir.write("blocker", "x");
  // blocker is a regular file, so no folder can be made below it and the system reports "Not a
  // directory".
  auto unwritable = journey_run({"--out", (blocker / "out").string(), file.string()});
  EXPECT_EQ(unwritable.status, 2);
  // The summary is still printed before the write fails, yet the status is 2.
  EXPECT_EQ(without_durations(unwritable.out),
            "shop: passed in N ms (Chromium, timeout 20s)\n  01 Open N ms  passed\n");
  EXPECT_EQ(unwritable.err, "writing " + (blocker / "out").string() + ": Not a directory (os error 20)\n");
}

}  // namespace
}  // namespace mvd::testing
