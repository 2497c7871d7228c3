// The desktop worker as the runner starts it, over real pipes: its request loop on a
// simulated desktop chosen by a scenario file (the test worker program), and the
// program's own `desktop-worker` on this machine's desktop.

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "support/scratch_dir.h"
#include "base/async/runtime.h"
#include "base/base64.h"
#include "base/json.h"
#include "cli/desktop_commands.h"
#include "desktop/client.h"
#include "e2e/run_program.h"
#include "e2e/sim_worker.h"

namespace mvd::testing {
namespace {

using base::Json;

// Reads the whole file as bytes; a file that cannot be opened yields an empty string, since the
// stream's iterator starts at its end.
std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Outcome of one worker run: the process result, its standard output split into answer lines, and
// the journal the simulated desktop wrote.
struct WorkerRun {
  ProgramRun run;
  std::vector<std::string> lines;  // the answers
  std::string journal;             // what reached the simulated desktop, and what still runs
};

// Fixture that runs the test worker program against a scenario file in a scratch folder of its own
// for each test.
class DesktopWorker : public ::testing::Test {
 protected:
  ScratchDir dir;

  // Feeds the requests one per line on standard input, then collects the answers and the journal
  // once the worker has exited; without a scenario it loads notes.json from the source tree.
  WorkerRun serve(const std::vector<std::string>& requests, std::vector<std::string> args = {},
                  std::map<std::string, std::string> env = {}, Json scenario = Json()) {
    if (scenario.is_null())
      scenario = Json::parse(read_text(std::filesystem::path(MVD_SOURCE_DIR) / "tests/support/desktop/notes.json"));
    // The journal path is set in every scenario, so each test reads the desktop's record from its
    // own scratch folder, whatever the scenario file holds.
    scenario["journal"] = (dir.path() / "journal.txt").string();
    std::string input;
    for (const auto& r : requests) input += r + "\n";
    // The scenario file and the desktop-worker subcommand go before the caller's arguments, giving
    // the test worker, for example, scenario.json desktop-worker --paired.
    args.insert(args.begin(), {dir.write("scenario.json", scenario.dump()).string(), "desktop-worker"});
    WorkerRun w{run_program_at(MVD_SIM_DESKTOP_WORKER, args, env, input), {}, {}};
    std::istringstream out(w.run.out);
    for (std::string line; std::getline(out, line);) w.lines.push_back(line);
    // Read after run_program_at has returned the exit status, so the journal holds everything the
    // run wrote.
    w.journal = read_text(dir.path() / "journal.txt");
    return w;
  }
};

TEST_F(DesktopWorker, GreetsAndAnswersEveryReadableLine) {
  // Blank and whitespace-only lines get no answer while every other line does; bad JSON, an
  // unknown op and a request without an id are answered with id 0, so these eight lines give six
  // answers.
  auto w = serve({R"({"id":1,"op":"hello"})", "", "  \t", R"({"id":2,"op":"close"})",
                  R"({"id":3,"op":"press","key":"a"})", "not json", R"({"id":4,"op":"fly"})", R"({"op":"hello"})"},
                 {}, {{"USERDOMAIN", "CORP"}, {"USERNAME", "ann"}});
  EXPECT_EQ(w.run.status, 0) << w.run.err;
  EXPECT_EQ(w.run.err, "");
  // The greeting names the worker's account from the account database, with the computer's
  // name as the domain; the Windows variables in its environment change nothing.
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  const passwd* account = ::getpwuid(::geteuid());
  ASSERT_NE(account, nullptr);
  const std::string user = std::string(host) + "\\\\" + account->pw_name;
  // The keys of the ok object appear in sorted order, and the backslash between host and user
  // shows doubled because it is escaped in the JSON text.
  const std::vector<std::string> want = {
      R"({"id":1,"ok":{"interactive":true,"protocol":1,"screen":{"height":1080,"width":1920,"x":0,"y":0},)"
      R"("session":1,"user":")" + user + R"(","version":"1.0.0-rc.7"}})",
      R"({"id":2,"ok":null})",
      R"({"id":3,"err":{"kind":"error","message":"no app is open"}})",
      R"({"id":0,"err":{"kind":"error","message":"unreadable request: expected ident at line 1 column 2"}})",
      R"({"id":0,"err":{"kind":"error","message":"unreadable request: unknown variant `fly`, expected one of )"
      R"(`hello`, `apps`, `open`, `close`, `find`, `windows`, `click`, `click_at`, `drag`, `fill`, `clear`, )"
      R"(`press`, `type`, `screenshot`, `snapshot`, `read_text` at line 1 column 19"}})",
      R"({"id":0,"err":{"kind":"error","message":"unreadable request: missing field `id` at line 1 column 14"}})",
  };
  EXPECT_EQ(w.lines, want);
}

TEST_F(DesktopWorker, DrivesTheAppAndClosesItAtTheEndOfInput) {
  auto scenario = Json::parse(read_text(std::filesystem::path(MVD_SOURCE_DIR) / "tests/support/desktop/notes.json"));
  // The tray scenario picks stop sharing as soon as the app launches; the worker reports that
  // choice on standard error, not as an answer.
  scenario["tray"] = Json::parse(R"([{"when":"launch","choose":"stop sharing"}])");
  // The fill and click requests name elements 1 to 4, one for each find that comes before them, in
  // order.
  auto w = serve(
      {
          R"({"id":1,"op":"open","app":"notes","context":"journey diary"})",
          R"({"id":2,"op":"find","query":{"role":"edit","automationId":"body"}})",
          R"({"id":3,"op":"fill","element":1,"value":"Dear diary"})",
          R"({"id":4,"op":"find","query":{"name":"typed ONLY"}})",
          R"({"id":5,"op":"fill","element":2,"value":"by keys"})",
          R"({"id":6,"op":"find","query":{"ocr":" save   now "}})",
          R"({"id":7,"op":"click","element":3,"count":1})",
          R"({"id":8,"op":"find","query":{"role":"checkbox","name":"Word wrap"}})",
          R"({"id":9,"op":"click","element":4,"count":1})",
          R"({"id":10,"op":"screenshot"})",
          R"({"id":11,"op":"screenshot","jpeg_quality":60})",
          R"({"id":12,"op":"press","key":"fn+a"})",
          R"({"id":13,"op":"press","key":"f25"})",
          R"({"id":14,"op":"click_at","x":640,"y":5,"count":1})",
          R"({"id":15,"op":"read_text","element":1})",
      },
      {"--paired"}, {}, scenario);
  EXPECT_EQ(w.run.status, 0) << w.run.err;
  // Every request gets exactly one answer, failing ones included, so fifteen lines are expected.
  ASSERT_EQ(w.lines.size(), 15u) << w.run.out;
  std::vector<Json> answers;
  for (const auto& line : w.lines) answers.push_back(Json::parse(line));
  EXPECT_EQ(answers[0]["ok"]["title"], "Untitled - Notes");
  EXPECT_EQ(answers[1]["ok"]["automationId"], "body");
  // The fill answers say how the value got in: set directly for the body, but typed key by key for
  // the typed-only field in answer 5.
  EXPECT_EQ(answers[2]["ok"], Json::parse(R"({"method":"value"})"));
  // The name query "typed ONLY" finds the element named "Typed only", and the OCR query with extra
  // spaces finds "Save now" in answer 6.
  EXPECT_EQ(answers[3]["ok"]["name"], "Typed only");
  EXPECT_EQ(answers[4]["ok"], Json::parse(R"({"method":"keyboard"})"));
  EXPECT_EQ(answers[5]["ok"]["name"], "Save now");
  EXPECT_EQ(answers[6]["ok"], Json::parse(R"({"method":"physical"})"));
  // The checkbox is clicked by toggling it, while the OCR match was clicked physically in answer
  // 7.
  EXPECT_EQ(answers[8]["ok"], Json::parse(R"({"method":"toggle"})"));
  const auto& png = answers[9]["ok"];
  EXPECT_EQ(png["media_type"], "image/png");
  const auto png_bytes = base::base64_decode_checked(png["data"].get<std::string>()).value();
  EXPECT_EQ(png_bytes.substr(12, 14), std::string("IHDR\0\0\x02\x80\0\0\x01\xe0\x08\x02", 14));  // 640 × 480 RGB
  // A screenshot with jpeg_quality returns JPEG data, recognised by its leading marker bytes.
  EXPECT_TRUE(base::base64_decode_checked(answers[10]["ok"]["data"].get<std::string>())->starts_with("\xff\xd8\xff"));
  EXPECT_EQ(answers[11]["err"]["message"], "unknown modifier fn in fn+a");
  EXPECT_EQ(answers[12]["err"]["message"], "unknown key f25");
  // A window 640 wide takes x from 0 to 639, so x 640 is already outside it.
  EXPECT_EQ(answers[13]["err"]["message"], "(640, 5) is outside the window (640×480)");
  EXPECT_EQ(answers[14]["ok"], "Dear diary");

  // The launch report goes to standard error; standard output carries only answers.
  EXPECT_NE(w.run.err.find("Notes started (pid 4000), window \"Untitled - Notes\" after 0 ms\n"), std::string::npos)
      << w.run.err;
  EXPECT_NE(w.run.err.find("marovindale-agent: stop sharing this desktop\n"), std::string::npos) << w.run.err;
  // The paired menu offers four entries; the app's window was closed and nothing of it runs.
  EXPECT_NE(w.journal.find("menu Marovindale journeys: journey diary in Notes (disabled) | - | Pause journeys on "
                           "this desktop | Stop sharing this desktop\n"),
            std::string::npos)
      << w.journal;
  EXPECT_NE(w.journal.find("tray removed\n"), std::string::npos) << w.journal;
  EXPECT_EQ(w.journal.find("running C:\\Program Files\\Notes\\notes.exe"), std::string::npos) << w.journal;
}

// The runner's client starts the paired worker; the tray's stop-sharing choice reaches
// the runner as its stop request.
TEST_F(DesktopWorker, TheTraysStopSharingChoiceReachesTheRunner) {
  auto scenario = Json::parse(read_text(std::filesystem::path(MVD_SOURCE_DIR) / "tests/support/desktop/notes.json"));
  scenario["tray"] = Json::parse(R"([{"when":"launch","choose":"stop sharing"}])");
  const auto program = sim_worker_program(dir.path(), dir.write("scenario.json", scenario.dump()));
  base::Runtime rt(2);
  // block_on waits on the two-thread runtime until the client has started the worker and the spawn
  // has a result.
  auto client = rt.block_on(desktop::DesktopClient::spawn(program, true));
  ASSERT_TRUE(client) << client.error().debug();
  // No stop is requested before the app is opened, since the tray choice in this scenario is tied
  // to launch.
  EXPECT_FALSE(client.value()->stop_requested());
  auto opened = rt.block_on(client.value()->call(desktop::op::Open{"Notes", std::nullopt}));
  ASSERT_TRUE(opened) << opened.error().debug();
  // The flag is set by the client's error-stream reader; a later answer shows the line was read.
  for (int i = 0; i < 500 && !client.value()->stop_requested(); ++i)
    (void)rt.block_on(client.value()->call(desktop::op::Windows{}));
  EXPECT_TRUE(client.value()->stop_requested());
  rt.block_on(client.value()->let_go());
}

TEST_F(DesktopWorker, TheDesktopCommandsUseTheWorker) {
  const cli::LocalWorkerSetup worker{
      sim_worker_program(dir.path(), std::filesystem::path(MVD_SOURCE_DIR) / "tests/support/desktop/notes.json"), {}};
  base::Runtime rt(2);
  std::ostringstream apps_out, apps_err;
  // DesktopAppsArgs{true} asks for the list as JSON, which the next line parses.
  EXPECT_EQ(cli::desktop_apps_command(cli::DesktopAppsArgs{true}, rt.executor(), apps_out, apps_err, worker), 0)
      << apps_err.str();
  auto listed = Json::parse(apps_out.str());
  // The notes scenario lists two apps, with notes as the second.
  ASSERT_EQ(listed.size(), 2u) << apps_out.str();
  EXPECT_EQ(listed[1]["name"], "notes");
  std::ostringstream inspect_out, inspect_err;
  EXPECT_EQ(cli::desktop_inspect_command(cli::DesktopInspectArgs{"Notes", std::nullopt}, rt.executor(), inspect_out,
                                         inspect_err, worker),
            0)
      << inspect_err.str();
  // Inspect prints the window's title and its controls, the Word wrap checkbox among them.
  EXPECT_NE(inspect_out.str().find("Untitled - Notes"), std::string::npos) << inspect_out.str();
  EXPECT_NE(inspect_out.str().find("Word wrap"), std::string::npos) << inspect_out.str();
}

TEST_F(DesktopWorker, WithoutADesktopItEndsWithStatusOne) {
  // The scenario makes the simulated automation layer fail; the worker prints its message after
  // its own prefix and ends with 1 without answering hello.
  Json scenario = Json::parse(R"j({"automation_error":"Class not registered (HRESULT(0x80040154))"})j");
  auto w = serve({R"({"id":1,"op":"hello"})"}, {}, {}, scenario);
  EXPECT_EQ(w.run.status, 1);
  EXPECT_EQ(w.run.out, "");
  EXPECT_EQ(w.run.err, "desktop worker: Class not registered (HRESULT(0x80040154))\n");
}

TEST(DesktopWorkerOnThisMachine, SaysWhyItsDesktopCannotBeDriven) {
  struct Case {
    std::string display;
    std::string why;
  };
  const Case cases[] = {
      {"", "no display to drive: DISPLAY is not set"},
      {":4999", "cannot open the display :4999"},
  };
  for (const auto& c : cases) {
    // The program itself reads DISPLAY: an empty value gives the not-set reason, and a display it
    // cannot open gives the cannot-open reason.
    auto run = run_program({"desktop-worker"}, {{"DISPLAY", c.display}}, "{\"id\":1,\"op\":\"hello\"}\n");
    EXPECT_EQ(run.status, 1) << c.display;
    EXPECT_EQ(run.out, "") << c.display;
    EXPECT_EQ(run.err, "desktop worker: this machine's desktop cannot be automated: " + c.why + "\n") << c.display;
  }
}

}  // namespace
}  // namespace mvd::testing
