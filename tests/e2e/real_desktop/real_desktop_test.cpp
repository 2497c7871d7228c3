// Desktop journeys on a real X11 desktop: the program's own desktop worker, started by the
// runner's client, drives "Fixture Notes" (a small GTK application of the tests) through
// AT-SPI, XTest, screen capture and Tesseract. These tests run under
// scripts/test-desktop.sh, which gives the whole binary one test desktop.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include "base/async/runtime.h"
#include "base/base64.h"
#include "base/json.h"
#include "base/process/child.h"
#include "desktop/client.h"
#include "e2e/run_program.h"
#include "support/logind_stand_in.h"
#include "support/scratch_dir.h"

namespace mvd::testing {
namespace {

using base::Json;
using namespace std::chrono_literals;

std::string file_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A PNG's size from its header.
std::pair<std::uint32_t, std::uint32_t> png_size(const std::string& bytes) {
  auto be32 = [&](std::size_t at) {
    return (std::uint32_t(std::uint8_t(bytes[at])) << 24) | (std::uint32_t(std::uint8_t(bytes[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(bytes[at + 2])) << 8) | std::uint32_t(std::uint8_t(bytes[at + 3]));
  };
  if (bytes.size() < 24 || !bytes.starts_with("\x89PNG")) return {0, 0};
  return {be32(16), be32(20)};
}

bool process_exists(std::uint32_t pid) { return std::filesystem::exists("/proc/" + std::to_string(pid)); }

// The fixture's desktop entry in a private XDG data folder, and no system folders, so
// that the catalogue holds the fixture alone. Every worker the tests start inherits it.
class RealDesktop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(std::getenv("DISPLAY")) << "run through scripts/test-desktop.sh";
    data_ = new ScratchDir();
    data_->write("applications/fixture-notes.desktop",
                 "[Desktop Entry]\nType=Application\nName=Fixture Notes\nExec=" + std::string(MVD_FIXTURE_NOTES) +
                     " %U\nTerminal=false\n");
    data_->write("applications/hidden.desktop", "[Desktop Entry]\nType=Application\nName=Hidden\nExec=/bin/true\n"
                                                "NoDisplay=true\n");
    std::filesystem::create_directories(data_->path() / "system");
    ::setenv("XDG_DATA_HOME", data_->path().c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (data_->path() / "system").c_str(), 1);
  }
  static void TearDownTestSuite() {
    delete data_;
    data_ = nullptr;
  }

  // The answer's value, or a JSON object {"failure": message}.
  static Json ask(base::Runtime& rt, desktop::DesktopClient& client, desktop::Op op) {
    auto answer = rt.block_on(client.call(std::move(op)));
    if (!answer) return Json{{"failure", answer.error().display()}};
    return answer.value();
  }
  static Json find(base::Runtime& rt, desktop::DesktopClient& client, desktop::Query query) {
    return ask(rt, client, desktop::op::Find{std::move(query), {}});
  }
  // A worker of the program's own with the fixture open; null (the failure recorded) when
  // either does not start.
  static std::shared_ptr<desktop::DesktopClient> worker_with_fixture(base::Runtime& rt) {
    auto spawned = rt.block_on(desktop::DesktopClient::spawn(MVD_AGENT_BINARY, false));
    if (!spawned) {
      ADD_FAILURE() << spawned.error().display();
      return nullptr;
    }
    auto client = spawned.value();
    auto window = ask(rt, *client, desktop::op::Open{"Fixture Notes", std::nullopt});
    if (window.value("title", "") != "Fixture Notes") {
      ADD_FAILURE() << window;
      rt.block_on(client->let_go());
      return nullptr;
    }
    return client;
  }
  // The fixture updates its widgets on its own thread after the input arrives, and paints
  // them a frame later; the question is asked again until `done` holds for the answer or a
  // generous limit passes. The last answer.
  template <class Done>
  static Json ask_until(base::Runtime& rt, desktop::DesktopClient& client, const desktop::Op& op, Done done) {
    Json seen;
    for (auto until = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < until;) {
      seen = ask(rt, client, op);
      if (done(seen)) break;
      std::this_thread::sleep_for(50ms);
    }
    return seen;
  }
  template <class Done>
  static Json find_until(base::Runtime& rt, desktop::DesktopClient& client, const desktop::Query& query, Done done) {
    return ask_until(rt, client, desktop::op::Find{query, {}}, done);
  }
  // The name of the element, read until it shows `want`.
  static std::string name_once(base::Runtime& rt, desktop::DesktopClient& client, const std::string& automation_id,
                               const std::string& want) {
    desktop::Query q;
    q.automation_id = automation_id;
    auto found = find_until(rt, client, q, [&](const Json& f) { return f.is_object() && f.value("name", "") == want; });
    return found.is_object() && found.contains("name") ? found["name"].get<std::string>() : found.dump();
  }

  static ScratchDir* data_;
};
ScratchDir* RealDesktop::data_ = nullptr;

TEST_F(RealDesktop, ListsTheFixtureAndInspectsIt) {
  auto apps = run_program({"desktop", "apps", "--json"}, {});
  ASSERT_EQ(apps.status, 0) << apps.err;
  const auto list = Json::parse(apps.out);
  const Json want = {{"aliases", {"Fixture Notes", "fixture-notes"}},
                     {"kind", "exe"},
                     {"name", "fixture-notes"},
                     {"target", MVD_FIXTURE_NOTES},
                     {"title", "Fixture Notes"}};
  EXPECT_EQ(list, Json::array({want}));

  ScratchDir dir;
  const auto shot = (dir.path() / "s.png").string();
  auto inspect = run_program({"desktop", "inspect", "Fixture Notes", "--screenshot", shot}, {});
  ASSERT_EQ(inspect.status, 0) << inspect.err;
  EXPECT_NE(inspect.out.find("button \"Save\""), std::string::npos) << inspect.out;
  EXPECT_NE(inspect.out.find("checkbox \"Pinned\""), std::string::npos) << inspect.out;
  const auto [w, h] = png_size(file_text(shot));
  EXPECT_GT(w, 0u);
  EXPECT_NE(inspect.err.find("screenshot: " + shot + " (" + std::to_string(w) + "\u00d7" + std::to_string(h) + ")"),
            std::string::npos)
      << inspect.err;
}

TEST_F(RealDesktop, DrivesTheFixtureAndClosesItAtTheEndOfInput) {
  base::Runtime rt(2);
  auto spawned = rt.block_on(desktop::DesktopClient::spawn(MVD_AGENT_BINARY, false));
  ASSERT_TRUE(spawned) << spawned.error().display();
  auto& client = **spawned;

  auto window = ask(rt, client, desktop::op::Open{"Fixture Notes", std::nullopt});
  ASSERT_EQ(window.value("title", ""), "Fixture Notes") << window;
  const auto pid = window["process_id"].get<std::uint32_t>();
  EXPECT_EQ(window["process"], MVD_FIXTURE_NOTES);

  desktop::Query textbox;
  textbox.role = "textbox";
  auto entry = find(rt, client, textbox);
  ASSERT_EQ(entry.value("role", ""), "edit") << entry;
  const auto entry_id = entry["id"].get<std::uint32_t>();
  EXPECT_EQ(ask(rt, client, desktop::op::Fill{entry_id, "hello desk"}), Json({{"method", "value"}}));

  desktop::Query save;
  save.role = "button";
  save.name = "Save";
  auto button = find(rt, client, save);
  ASSERT_TRUE(button.contains("id")) << button;
  EXPECT_EQ(ask(rt, client, desktop::op::Click{button["id"].get<std::uint32_t>(), 1}), Json({{"method", "invoke"}}));
  EXPECT_EQ(name_once(rt, client, "status", "Saved by button: hello desk"), "Saved by button: hello desk");
  // The window's text shows the new status once the fixture has painted it.
  auto text = ask_until(rt, client, desktop::op::ReadText{}, [](const Json& t) {
    return t.is_string() && t.get<std::string>().find("Saved by button") != std::string::npos;
  });
  ASSERT_TRUE(text.is_string()) << text;
  EXPECT_NE(text.get<std::string>().find("Saved by button"), std::string::npos) << text;

  // Recognition finds the large label, and its box covers both words.
  desktop::Query ocr;
  ocr.ocr = "Save now";
  auto hit = find(rt, client, ocr);
  ASSERT_TRUE(hit.contains("bounds")) << hit;
  desktop::Query hint;
  hint.automation_id = "hint";
  auto label = find(rt, client, hint);
  ASSERT_TRUE(label.contains("bounds")) << label;
  const auto& b = hit["bounds"];
  const auto& l = label["bounds"];
  EXPECT_EQ(hit["name"], "Save now");
  // Inside the label's row, and as wide as two words of its 32-pixel text.
  EXPECT_GE(b["x"].get<int>(), l["x"].get<int>()) << hit << label;
  EXPECT_LE(b["x"].get<int>() + b["width"].get<int>(), l["x"].get<int>() + l["width"].get<int>()) << hit << label;
  EXPECT_GE(b["y"].get<int>(), l["y"].get<int>()) << hit << label;
  EXPECT_LE(b["y"].get<int>() + b["height"].get<int>(), l["y"].get<int>() + l["height"].get<int>()) << hit << label;
  EXPECT_GE(b["width"].get<int>(), 5 * b["height"].get<int>()) << hit;

  auto shot = ask(rt, client, desktop::op::Screenshot{});
  ASSERT_TRUE(shot.contains("data")) << shot;
  const auto [w, h] = png_size(base::base64_decode_checked(shot["data"].get<std::string>()).value());
  EXPECT_EQ(w, window["bounds"]["width"].get<std::uint32_t>());
  EXPECT_EQ(h, window["bounds"]["height"].get<std::uint32_t>());

  // A key combination reaches the app, and a character the keyboard map lacks is typed
  // through a remapped key code.
  EXPECT_EQ(ask(rt, client, desktop::op::Press{"Control+s"}), Json());
  EXPECT_EQ(name_once(rt, client, "status", "Saved by keyboard: hello desk"), "Saved by keyboard: hello desk");
  auto typed_click = ask(rt, client, desktop::op::Click{entry_id, 1});
  ASSERT_TRUE(typed_click.contains("method")) << typed_click;
  EXPECT_EQ(ask(rt, client, desktop::op::Press{"End"}), Json());
  EXPECT_EQ(ask(rt, client, desktop::op::Type{" \u2713 \U0001F600"}), Json());
  auto after = find_until(rt, client, textbox,
                          [](const Json& f) { return f.value("value", "") == "hello desk \u2713 \U0001F600"; });
  EXPECT_EQ(after.value("value", ""), "hello desk \u2713 \U0001F600") << after;

  rt.block_on(client.let_go());
  EXPECT_FALSE(process_exists(pid));
}

// The worker keeps what it read of an app between requests until the app announces a
// change: a window the app opens after a search is searched too.
TEST_F(RealDesktop, AWindowOpenedAfterASearchIsSearchedToo) {
  base::Runtime rt(2);
  auto worker = worker_with_fixture(rt);
  ASSERT_TRUE(worker);
  auto& client = *worker;
  desktop::Query label;
  label.name = "The second window";
  EXPECT_EQ(find(rt, client, label), Json());

  desktop::Query item;
  item.role = "menuitem";
  item.name = "New window";
  auto found = find(rt, client, item);
  ASSERT_TRUE(found.contains("id")) << found;
  auto clicked = ask(rt, client, desktop::op::Click{found["id"].get<std::uint32_t>(), 1});
  ASSERT_TRUE(clicked.contains("method")) << clicked;
  auto seen = find_until(rt, client, label, [](const Json& f) { return f.contains("id"); });
  EXPECT_EQ(seen.value("window", ""), "Fixture Notes - second") << seen;
  EXPECT_EQ(seen.value("name", ""), "The second window") << seen;
  rt.block_on(client.let_go());
}

// GTK 3 names no widget class on the accessibility bus (only the toolkit), so its elements
// have an empty className and a className condition finds none of them, with or without a
// role beside it; the README says so.
TEST_F(RealDesktop, GtkElementsHaveNoClassName) {
  base::Runtime rt(2);
  auto worker = worker_with_fixture(rt);
  ASSERT_TRUE(worker);
  auto& client = *worker;
  desktop::Query save;
  save.role = "button";
  save.name = "Save";
  auto button = find(rt, client, save);
  ASSERT_TRUE(button.contains("id")) << button;
  EXPECT_FALSE(button.contains("className")) << button;
  for (const std::optional<std::string>& role : {std::optional<std::string>(), std::optional<std::string>("button")}) {
    desktop::Query by_class;
    by_class.role = role;
    by_class.class_name = "GtkButton";
    EXPECT_EQ(find(rt, client, by_class), Json()) << role.value_or("(any role)");
  }
  rt.block_on(client.let_go());
}

// logind's LockedHint for the worker's session, here from a stand-in on a bus of the test's
// own: while it is set the greeting says the desktop is not interactive and keyboard input
// is refused before any event is sent; once it clears, the same key reaches the app.
TEST_F(RealDesktop, ALockedSessionRefusesInput) {
  LogindStandIn logind({{"c7", false}});
  ASSERT_TRUE(logind.ok()) << "the test bus did not start";
  ScopedEnv bus("DBUS_SYSTEM_BUS_ADDRESS", logind.address());
  ScopedEnv session("XDG_SESSION_ID", "c7");
  base::Runtime rt(2);
  auto worker = worker_with_fixture(rt);
  ASSERT_TRUE(worker);
  auto& client = *worker;
  EXPECT_TRUE(client.greeting().interactive);
  EXPECT_EQ(client.greeting().session, 0x80000007u);

  logind.set_locked("c7", true);
  auto hello = rt.block_on(client.hello());
  ASSERT_TRUE(hello) << hello.error().display();
  EXPECT_FALSE(hello->interactive);
  EXPECT_EQ(ask(rt, client, desktop::op::Press{"Control+s"}),
            Json({{"failure", "the desktop is locked or shows the secure desktop; input is not possible"}}));

  logind.set_locked("c7", false);
  EXPECT_EQ(ask(rt, client, desktop::op::Press{"Control+s"}), Json());
  EXPECT_EQ(name_once(rt, client, "status", "Saved by keyboard:"), "Saved by keyboard:");
  rt.block_on(client.let_go());
}

TEST_F(RealDesktop, OpeningAnAppStartedByAShellLeavesTheAccountsOtherShellsAlone) {
  // The app's program is the shell, which then becomes the fixture; another shell of this
  // account in this session runs a script of its own and is no instance of the app.
  // Removed again whatever happens, so that the other tests see the fixture alone.
  struct Entry {
    std::filesystem::path file;
    ~Entry() { std::filesystem::remove(file); }
  } entry{data_->path() / "applications/fixture-shell.desktop"};
  data_->write("applications/fixture-shell.desktop",
               "[Desktop Entry]\nType=Application\nName=Fixture Shell\nExec=/bin/sh -c \"exec " +
                   std::string(MVD_FIXTURE_NOTES) + "\"\n");
  base::ChildOptions options;
  options.program = "/bin/sh";
  options.args = {"-c", "sleep 1000; true"};
  auto other = base::Child::spawn(options);
  ASSERT_TRUE(other) << other.error().message;

  base::Runtime rt(2);
  auto spawned = rt.block_on(desktop::DesktopClient::spawn(MVD_AGENT_BINARY, false));
  ASSERT_TRUE(spawned) << spawned.error().display();
  auto& client = **spawned;
  auto window = ask(rt, client, desktop::op::Open{"Fixture Shell", std::nullopt});
  EXPECT_EQ(window.value("title", ""), "Fixture Notes") << window;
  EXPECT_TRUE(other->is_running()) << "opening the app ended another shell";
  rt.block_on(client.let_go());
  EXPECT_TRUE(other->is_running()) << "closing the app ended another shell";
  if (window.contains("process_id")) {
    EXPECT_FALSE(process_exists(window["process_id"].get<std::uint32_t>()));
  }
  other->kill();
  other->wait_blocking();
}

TEST_F(RealDesktop, TheHeadlessTrayTakesMenuChoicesFromItsControlPipe) {
  ScratchDir dir;
  const auto fifo = (dir.path() / "tray").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ::setenv("MAROVINDALE_DESKTOP_TRAY_CONTROL", fifo.c_str(), 1);
  base::Runtime rt(2);
  auto spawned = rt.block_on(desktop::DesktopClient::spawn(MVD_AGENT_BINARY, true));
  ::unsetenv("MAROVINDALE_DESKTOP_TRAY_CONTROL");
  ASSERT_TRUE(spawned) << spawned.error().display();
  auto& client = **spawned;
  {
    std::ofstream(fifo) << "Stop sharing this desktop\n";
  }
  // The stop line comes on the worker's standard error, read by the client's own task.
  for (auto until = std::chrono::steady_clock::now() + 30s;
       !client.stop_requested() && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(client.stop_requested());
  rt.block_on(client.let_go());
}

TEST_F(RealDesktop, TheExampleJourneyPassesWithItsEvidence) {
  ScratchDir dir;
  const auto out = dir.path() / "results";
  auto run = run_program({"journey", "run", "--out", out.string(),
                          std::string(MVD_SOURCE_DIR) + "/examples/journeys/fixture-notes.toml"},
                         {{"ProgramData", dir.path().string()}});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  auto result = Json::parse(file_text(out / "result.json"));
  EXPECT_EQ(result["result"], "passed") << result;
  std::set<std::string> kinds;
  for (const auto& entry : std::filesystem::directory_iterator(out)) kinds.insert(entry.path().extension().string());
  EXPECT_TRUE(kinds.contains(".png")) << run.out;
  bool snapshot = false;
  for (const auto& item : result["evidence"]) snapshot |= item["part"].get<std::string>().find("snapshot") != std::string::npos;
  EXPECT_TRUE(snapshot) << result["evidence"];
}

}  // namespace
}  // namespace mvd::testing
