// `marovindale-agent run` as a whole: a real Chromium, the test listener over HTTPS with
// its own CA, and the runner's state files in a private folder.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <set>
#include <thread>

#include "base/json.h"
#include "base/time.h"
#include "e2e/run_agent.h"
#include "support/agent_listener.h"
#include "support/chromium_path.h"
#include "support/scratch_dir.h"
#include "support/static_site.h"
#include "support/test_pki.h"

namespace mvd::testing {
namespace {

using namespace std::chrono_literals;
using base::Json;

const std::string kRunnerChromium = mvd::test::test_chromium();

std::string recorded_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Waits until the recorded requests satisfy `pred`; returns them all.
template <class Pred>
std::vector<test::RecordedRequest> wait_until(const test::AgentListener& listener, Pred pred,
                                              std::chrono::seconds limit = 90s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::size_t want = 1;
  for (;;) {
    auto seen = listener.wait_for_requests(want, 2s);
    if (pred(seen)) return seen;
    want = seen.size() + 1;
    if (std::chrono::steady_clock::now() > deadline) return seen;
  }
}

// The results upload that carries a result of the journey.
const test::RecordedRequest* upload_of(const std::vector<test::RecordedRequest>& all, const std::string& journey) {
  for (const auto& r : all) {
    if (r.endpoint != "results") continue;
    const auto* part = r.part("results");
    if (part && part->body.find("\"journey\":\"" + journey + "\"") != std::string::npos) return &r;
  }
  return nullptr;
}

Json result_of(const test::RecordedRequest& upload, const std::string& journey) {
  for (const auto& r : Json::parse(upload.part("results")->body))
    if (r["journey"] == journey) return r;
  return Json();
}

std::string journey_json(const std::string& name, const std::string& interval, const std::string& start_url,
                         const std::string& script) {
  Json j = {{"name", name},
            {"interval", interval},
            {"timeout", "20s"},
            {"browser", {{"startUrl", start_url}}},
            {"evidence", true},
            {"script", script},
            {"script_hash", "hash-" + name}};
  return j.dump();
}

class RunAgent : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kRunnerChromium)) GTEST_SKIP() << "no Chromium at " << kRunnerChromium;
    site_.page("/", "<!doctype html><title>Home</title><h1>Welcome home</h1>");
    ca_ = dir_.write("ca.pem", pki_.ca.cert_pem());
    state_dir_ = dir_.path() / "state";
    config_ = dir_.write("agent.toml", "server_url = \"" + listener_.url() + "\"\n" +
                                           "enrollment_token = \"mve_e2e\"\n"
                                           "ca_cert = \"" + ca_.string() + "\"\n"
                                           "state_dir = \"" + state_dir_.string() + "\"\n"
                                           "chromium = \"" + std::string(kRunnerChromium) + "\"\n"
                                           "no_sandbox = true\n");
  }
  void TearDown() override {
    agent_.reset();
    end_processes_mentioning(dir_.path().string());
    if (browser_tmp_) {
      end_processes_mentioning(browser_tmp_->path().string());
      browser_tmp_.reset();
    }
  }
  void start() {
    agent_.reset();
    if (!browser_tmp_) {
      // The browser's temporary folder: private to the test, and short, since the browser
      // puts a Unix socket path into it.
      browser_tmp_ = std::make_unique<ShortTempDir>();
      ASSERT_FALSE(browser_tmp_->path().empty());
      // The browser's account (as root) reaches its own folders in it, and lists nothing.
      std::filesystem::permissions(browser_tmp_->path(), std::filesystem::perms::others_exec,
                                   std::filesystem::perm_options::add);
    }
    agent_ = std::make_unique<RunningAgent>(
        std::vector<std::string>{"run", "--config", config_.string()},
        std::map<std::string, std::string>{{"ProgramData", dir_.path().string()},
                                           {"TMPDIR", browser_tmp_->path().string()},
                                           // As root the browser's folders go to the service
                                           // account's temporary folder: a restart by SIGKILL
                                           // leaves them there, inside the test's own folder.
                                           {"MAROVINDALE_SERVICE_TMPDIR", browser_tmp_->path().string()},
                                           {"NO_COLOR", "1"}},
        dir_.path() / ("agent-" + std::to_string(++starts_) + ".log"));
    ASSERT_TRUE(agent_->started());
  }

  // Starts the runner with one journey that stays on a page of `stalling` until it is
  // ended, and returns the profile folder of the runner's browser once the page asks.
  std::string start_with_a_held_journey(StallingServer& stalling) {
    const std::string config = R"({"abi":1,"revision":1,"journeys":[)" +
                               journey_json("held", "2s", stalling.url(), "app.step(\"wait\");") + "]}";
    listener_.answer("checkin", {.body = R"({"desired_artifact":"art-1","next_checkin_s":60})"});
    listener_.answer("config", {.body = config});
    start();
    if (!stalling.wait_for_connection(90s)) return {};
    return browser_profile_of(agent_->pid());
  }
  // The browser's temporary folder that goes with a profile folder.
  static std::filesystem::path temp_folder_of(const std::string& profile) {
    const auto name = std::filesystem::path(profile).filename().string();
    return std::filesystem::path(profile).parent_path() / ("marovindale-tmp-" + name.substr(name.size() - 12));
  }

  test::TestPki pki_;
  test::AgentListener listener_{{.pki = &pki_}};
  test::StaticSite site_;
  mvd::testing::ScratchDir dir_;
  std::filesystem::path ca_, state_dir_, config_;
  std::unique_ptr<ShortTempDir> browser_tmp_;
  std::unique_ptr<RunningAgent> agent_;
  int starts_ = 0;
};

TEST_F(RunAgent, EnrollsChecksInRunsOnTheGridPostsAndResumesAfterARestart) {
  const std::string config = R"({"abi":1,"revision":3,"journeys":[)" +
                             journey_json("home", "2s", site_.url("/"),
                                          "app.step(\"open\");\nprint(app.readText(\"h1\"));\napp.screenshot(\"home\");") +
                             "," + journey_json("broken", "soon", site_.url("/"), "1") + "," +
                             journey_json("fails", "2s", site_.url("/"),
                                          "app.step(\"check\");\napp.assert(false, \"not there\");") +
                             "]}";
  listener_.answer("checkin", {.body = R"({"desired_artifact":"art-1","next_checkin_s":1})"});
  listener_.answer_next("config", {.status = 403, .body = "pending"});
  listener_.answer("config", {.body = config});
  listener_.answer_next("results", {.status = 503, .body = "busy", .retry_after = "1"});
  start();

  // Results of the scheduled journey arrive (after the refused first post).
  auto seen = wait_until(listener_, [](const std::vector<test::RecordedRequest>& all) {
    return upload_of(all, "home") && upload_of(all, "fails");
  });
  const auto log = agent_->log();

  // Enrollment: the body the listener expects, with the enrollment token.
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen[0].endpoint, "enroll");
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer mve_e2e");
  const auto enroll = Json::parse(seen[0].body);
  EXPECT_EQ(enroll["os"], "windows");
  EXPECT_EQ(enroll["arch"], "x86_64");
  EXPECT_EQ(enroll["version"], "1.0.0-rc.7");
  EXPECT_TRUE(enroll["browser"]["available"].get<bool>()) << seen[0].body;
  EXPECT_FALSE(enroll.contains("desktop"));
  EXPECT_EQ(seen[0].body.find("\"hostname\""), 1u) << "members in their declared order";

  // state.json: exact text, private.
  const auto state_text = recorded_text(state_dir_ / "state.json");
  const auto instance_id = Json::parse(state_text)["instance_id"].get<std::string>();
  EXPECT_EQ(state_text, "{\n  \"server_url\": \"" + listener_.url() + "\",\n  \"instance_id\": \"" + instance_id +
                            "\",\n  \"token\": \"mvd_rt_test-token\"\n}");
  struct stat info {};
  ASSERT_EQ(::stat((state_dir_ / "state.json").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(state_dir_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // Check-ins: the runner token, and the body's members.
  std::vector<Json> checkins;
  bool refused_config_seen = false, config_pulled = false;
  for (const auto& r : seen) {
    if (r.endpoint == "checkin") {
      EXPECT_EQ(r.header("Authorization"), "Bearer mvd_rt_test-token");
      checkins.push_back(Json::parse(r.body));
    }
    if (r.endpoint == "config") (refused_config_seen ? config_pulled : refused_config_seen) = true;
  }
  ASSERT_GE(checkins.size(), 2u);
  EXPECT_TRUE(checkins[0]["applied_artifact"].is_null());
  EXPECT_EQ(checkins[0]["version"], "1.0.0-rc.7");
  EXPECT_EQ(checkins[0]["results_dropped"], 0);
  EXPECT_FALSE(checkins[0].contains("desktop"));
  EXPECT_FALSE(checkins[0].contains("explore"));
  EXPECT_FALSE(checkins[0].contains("usage"));
  EXPECT_TRUE(refused_config_seen && config_pulled);
  EXPECT_NE(log.find("config not served: pending approval or quarantined"), std::string::npos) << log;
  EXPECT_NE(log.find("applying config"), std::string::npos) << log;
  EXPECT_NE(log.find("invalid journey in config: "), std::string::npos) << log;
  EXPECT_NE(log.find("posting results: HTTP 503: busy"), std::string::npos) << log;

  // The results upload: records in key order, evidence parts named after their items.
  const auto* upload = upload_of(seen, "home");
  ASSERT_NE(upload, nullptr);
  EXPECT_EQ(upload->parts[0].name, "results");
  EXPECT_EQ(upload->parts[0].content_type, "application/json");
  EXPECT_FALSE(upload->parts[0].filename);
  const auto& results_text = upload->parts[0].body;
  const auto home_value = result_of(*upload, "home");
  const Json* home = &home_value;
  EXPECT_EQ((*home)["result"], "passed") << results_text;
  EXPECT_EQ((*home)["revision"], 3);
  EXPECT_EQ((*home)["script_hash"], "hash-home");
  EXPECT_EQ((*home)["output"], "Welcome home\n");
  const std::vector<std::string> key_order = {"run_id", "journey", "revision", "script_hash", "started_at", "duration_ms",
                                              "result", "message", "steps", "output", "skipped_since_last", "evidence"};
  std::size_t at = results_text.find("{\"run_id\"");
  for (const auto& key : key_order) {
    const auto found = results_text.find("\"" + key + "\":", at);
    ASSERT_NE(found, std::string::npos) << key;
    at = found;
  }

  // A failed step's evidence travels as parts named after the items, with their types.
  const auto* failed_upload = upload_of(seen, "fails");
  ASSERT_NE(failed_upload, nullptr);
  const auto fails = result_of(*failed_upload, "fails");
  EXPECT_EQ(fails["result"], "failed") << failed_upload->part("results")->body;
  std::map<std::string, std::string> evidence_types;
  for (const auto& item : fails["evidence"]) evidence_types[item["part"]] = item["media_type"];
  EXPECT_FALSE(evidence_types.empty()) << failed_upload->part("results")->body;
  std::size_t matched = 0;
  for (std::size_t i = 1; i < failed_upload->parts.size(); ++i) {
    const auto& part = failed_upload->parts[i];
    EXPECT_EQ(part.filename, part.name);
    auto found = evidence_types.find(part.name);
    if (found == evidence_types.end()) continue;
    ++matched;
    EXPECT_EQ(part.content_type, found->second) << part.name;
    EXPECT_FALSE(part.body.empty()) << part.name;
  }
  EXPECT_EQ(matched, evidence_types.size());

  // When the run began against its grid is the scheduler's unit tests' matter, on a clock
  // they move; here, on a real and possibly loaded machine, only that it carries a time.
  EXPECT_TRUE(base::parse_rfc3339((*home)["started_at"].get<std::string>()));

  // config.json holds the applied configuration.
  const auto applied = Json::parse(recorded_text(state_dir_ / "config.json"));
  EXPECT_EQ(applied["artifact"], "art-1");
  EXPECT_EQ(applied["config"]["revision"], 3);

  // A restart resumes config.json and the stored identity: no second enrollment.
  agent_->stop();
  const auto before = listener_.requests().size();
  listener_.answer("checkin", {.status = 401, .body = "no"});
  start();
  auto after = wait_until(listener_, [&](const std::vector<test::RecordedRequest>& all) {
    for (std::size_t i = before; i < all.size(); ++i)
      if (all[i].endpoint == "checkin") return true;
    return false;
  });
  std::size_t enrolls = 0, checkins_after = 0;
  for (std::size_t i = before; i < after.size(); ++i) {
    enrolls += after[i].endpoint == "enroll";
    checkins_after += after[i].endpoint == "checkin";
  }
  ASSERT_GE(checkins_after, 1u);
  EXPECT_EQ(enrolls, 0u);
  auto resumed_checkin = Json::parse([&] {
    for (std::size_t i = before; i < after.size(); ++i)
      if (after[i].endpoint == "checkin") return after[i].body;
    return std::string("{}");
  }());
  EXPECT_EQ(resumed_checkin["applied_artifact"], "art-1");
  const auto second_log = agent_->log();
  EXPECT_NE(second_log.find("resuming the applied config"), std::string::npos) << second_log;
  // The refused check-in is reported with the way out.
  for (int i = 0; i < 100 && agent_->log().find("checkin rejected") == std::string::npos; ++i) {
    listener_.wait_for_requests(listener_.requests().size() + 1, 100ms);
  }
  EXPECT_NE(agent_->log().find("checkin rejected: the runner token is not valid (re-enroll by removing state.json)"),
            std::string::npos);
}

// A signal ends the runner in order: the browser goes with its folders, and the status
// tells which signal it was.
TEST_F(RunAgent, ASignalEndsTheRunnerAndLeavesNoBrowserFolders) {
  StallingServer stalling;
  const auto profile = start_with_a_held_journey(stalling);
  ASSERT_FALSE(profile.empty()) << agent_->log();
  agent_->signal(SIGTERM);
  EXPECT_EQ(agent_->wait_exit(30s), 143) << agent_->log();
  EXPECT_FALSE(std::filesystem::exists(profile)) << profile;
  EXPECT_FALSE(std::filesystem::exists(temp_folder_of(profile)));
}

// A runner killed outright cannot remove its browser's folders; the next runner does,
// before it starts a browser of its own.
TEST_F(RunAgent, TheNextRunnerRemovesTheBrowserFoldersOfAKilledOne) {
  StallingServer stalling;
  const auto profile = start_with_a_held_journey(stalling);
  ASSERT_FALSE(profile.empty()) << agent_->log();
  const auto temp = temp_folder_of(profile);
  agent_->signal(SIGKILL);
  EXPECT_EQ(agent_->wait_exit(30s), 128 + SIGKILL);
  EXPECT_TRUE(std::filesystem::exists(profile)) << "a killed runner leaves its folders";

  start();
  // The killed browser may have left a connection waiting: the new browser is there once
  // the new runner has a child browser.
  std::string second;
  for (int i = 0; i < 5 && second.empty(); ++i) {
    ASSERT_TRUE(stalling.wait_for_connection(90s)) << agent_->log();
    second = browser_profile_of(agent_->pid());
  }
  ASSERT_FALSE(second.empty());
  EXPECT_NE(second, profile);
  EXPECT_FALSE(std::filesystem::exists(profile)) << profile;
  EXPECT_FALSE(std::filesystem::exists(temp)) << temp;
  EXPECT_TRUE(std::filesystem::exists(second)) << "the running browser's own folder stays";
}

TEST(JourneyRunProgram, ASignalEndsTheRunAndLeavesNoBrowserFolders) {
  if (!std::filesystem::exists(kRunnerChromium)) GTEST_SKIP() << "no Chromium at " << kRunnerChromium;
  mvd::testing::ScratchDir dir;
  StallingServer stalling;
  const auto file = dir.write("held.toml", "apiVersion = \"v1\"\nkind = \"Journey\"\n\n[metadata]\nname = \"held\"\n"
                                           "owner = \"qa\"\n\n[spec]\ninterval = \"5m\"\ntimeout = \"60s\"\n"
                                           "selector = { matchLabels = { site = \"shop\" } }\n"
                                           "browser = { startUrl = \"" + stalling.url() + "\" }\n"
                                           "script = '''\napp.step(\"wait\");\n'''\n");
  for (int number : {SIGINT, SIGTERM}) {
    RunningAgent agent({"journey", "run", "--no-sandbox", file.string()}, {{"MAROVINDALE_CHROMIUM", kRunnerChromium}},
                       dir.path() / ("journey-" + std::to_string(number) + ".log"));
    ASSERT_TRUE(agent.started());
    ASSERT_TRUE(stalling.wait_for_connection(60s)) << agent.log();
    const auto profile = browser_profile_of(agent.pid());
    ASSERT_FALSE(profile.empty());
    agent.signal(number);
    EXPECT_EQ(agent.wait_exit(30s), 128 + number) << agent.log();
    EXPECT_NE(agent.log().find("interrupted"), std::string::npos) << agent.log();
    EXPECT_FALSE(std::filesystem::exists(profile)) << profile;
  }
}

TEST(RunProgram, AnUnusableCaCertificateEndsRunWithStatusOne) {
  mvd::testing::ScratchDir dir;
  auto config = dir.write("agent.toml", "server_url = \"https://127.0.0.1:9\"\n"
                                        "ca_cert = \"" + (dir.path() / "missing.pem").string() + "\"\n"
                                        "state_dir = \"" + (dir.path() / "state").string() + "\"\n");
  auto run = run_program({"run", "--config", config.string()}, {{"ProgramData", dir.path().string()}, {"NO_COLOR", "1"}});
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_NE(run.out.find("ERROR marovindale_agent:"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace mvd::testing
