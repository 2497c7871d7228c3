/*
 * Drives a desktop worker over a simulated desktop through its JSON request lines and checks the
 * answer lines it writes. Most tests go through WorkerSession: each one opens the Notes app from
 * the scenario file, or a changed copy made by with_notes, and then sends find, click, fill, OCR,
 * snapshot and input requests against it. Element ids from a find are fed into later click, fill
 * and drag requests, so each test depends on the order of its requests. The serve_desktop tests
 * instead feed a whole input stream and look at the exit status, the output text and the error
 * lines. The read_request_line test checks how lines are split and how the length limit is
 * applied.
 */
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "base/base64.h"
#include "worker_session.h"

namespace mvd::testing {
namespace {

using base::Json;

// The open request most tests send first; its id of 2 is echoed in the answer but never checked.
const std::string kOpen = R"({"id":2,"op":"open","app":"Notes"})";

// With no app open, close, windows and find by role give empty answers, while requests that need a
// window give the error "no app is open".
TEST(WorkerLoop, AnswersWithoutAnAppOpen) {
  WorkerSession s;
  // An empty or blank line gets no answer at all, so ask returns "" rather than an answer line.
  EXPECT_EQ(s.ask(""), "");
  EXPECT_EQ(s.ask(" \t "), "");
  EXPECT_EQ(s.ask(R"({"id":3,"op":"close"})"), R"({"id":3,"ok":null})");
  EXPECT_EQ(s.ask(R"({"id":4,"op":"windows"})"), R"({"id":4,"ok":[]})");
  for (const char* request : {R"({"id":5,"op":"press","key":"a"})", R"({"id":5,"op":"type","text":"a"})",
                              R"({"id":5,"op":"click_at","x":1,"y":1,"count":1})", R"({"id":5,"op":"screenshot"})",
                              R"({"id":5,"op":"read_text"})"}) {
    EXPECT_EQ(s.ask(request), R"({"id":5,"err":{"kind":"error","message":"no app is open"}})") << request;
  }
  EXPECT_EQ(s.ask(R"({"id":6,"op":"find","query":{"ocr":"x"}})"),
            R"({"id":6,"err":{"kind":"error","message":"no app is open"}})");
  // A find by role with nothing open answers null, whereas an OCR find with nothing open is the
  // "no app is open" error.
  EXPECT_EQ(s.ask(R"({"id":7,"op":"find","query":{"role":"edit"}})"), R"({"id":7,"ok":null})");
  EXPECT_EQ(s.value(R"({"id":8,"op":"snapshot"})"), Json::parse(R"({"role":"application","name":""})"));
  // A line that is not JSON has no id to echo, so the answer carries id 0.
  EXPECT_TRUE(s.ask("not json").starts_with(R"({"id":0,"err":{"kind":"error","message":"unreadable request: )"));
}

TEST(WorkerLoop, OpensTheAppByNameAndListsItsWindow) {
  WorkerSession s;
  auto apps = s.value(R"({"id":1,"op":"apps"})");
  // The catalogue holds more shortcuts than it admits, so this count shows that one was dropped.
  ASSERT_EQ(apps.size(), 2u) << apps;  // the uninstaller is left out
  EXPECT_EQ(apps[1]["name"], "notes");
  EXPECT_EQ(apps[1]["target"], "C:\\Program Files\\Notes\\notes.exe");
  // Opening returns the window it found, with its title, process and bounds; later tests work out
  // screen points from this 100, 200 origin.
  const auto window = s.value(kOpen);
  EXPECT_EQ(window, Json::parse(R"({"title":"Untitled - Notes","process_id":4000,
      "process":"C:\\Program Files\\Notes\\notes.exe","bounds":{"x":100,"y":200,"width":640,"height":480}})"));
  EXPECT_EQ(s.value(R"({"id":3,"op":"windows"})"), Json::array({window}));
  ASSERT_FALSE(s.log().empty());
  // The log line names the process id and how long the wait for the window took in simulated time.
  EXPECT_EQ(s.log().back(), R"(Notes started (pid 4000), window "Untitled - Notes" after 0 ms)");
  EXPECT_EQ(s.tray().tooltip(), "Marovindale journeys: Notes");
  // The app is found by its lowercase name as well, and a "context" field goes into the tray
  // tooltip.
  s.ask(R"({"id":4,"op":"open","app":"notes","context":"journey shop"})");
  EXPECT_EQ(s.tray().tooltip(), "Marovindale journeys: journey shop in Notes");
  // The second open closed the first instance.
  EXPECT_EQ(s.desktop().running_images(), std::vector<std::string>{"C:\\Program Files\\Notes\\notes.exe"});
}

// A failure to open is kind "fail", while a paused desktop is kind "error", so callers can tell
// the two apart.
TEST(WorkerLoop, OpenFailures) {
  WorkerSession s;
  EXPECT_EQ(s.value(R"({"id":2,"op":"open","app":"Paint"})"),
            Json::parse(R"j({"kind":"fail","message":"no app \"Paint\" on this runner (marovindale-agent desktop apps lists them)"})j"));
  // A window without a title never counts: the wait of 30 s runs in the simulated clock.
  EXPECT_EQ(s.value(R"({"id":3,"op":"open","app":"Blank"})"),
            Json::parse(R"({"kind":"fail","message":"Blank showed no window within 30s"})"));
  // Neither failed open leaves a process running.
  EXPECT_TRUE(s.desktop().running_images().empty());
  EXPECT_EQ(s.tray().tooltip(), "Marovindale journeys: idle");
  // Choosing the pause item in the tray menu marks the tooltip and makes later opens fail.
  s.tray().chosen(desktop::worker::kPauseItem);
  EXPECT_EQ(s.tray().tooltip(), "Marovindale journeys: idle (paused)");
  EXPECT_EQ(s.value(kOpen), Json::parse(R"j({"kind":"error",
      "message":"journeys are paused on this desktop (its Marovindale tray icon)"})j"));
}

// Each case sends one find and compares the name of the element found, or expects null where the
// name is "".
TEST(WorkerLoop, FindsByRoleNameIdAndText) {
  WorkerSession s;
  s.ask(kOpen);
  struct Case {
    std::string query;
    std::string name;  // "" when nothing matches
  };
  const Case cases[] = {
      {R"({"role":" TextBox "})", "Text editor"},
      {R"({"automationId":"typed"})", "Typed only"},
      {R"({"name":"word  wrap"})", "Word wrap"},         // contained, any case, spaces collapsed
      {R"({"name":"Save"})", "Save"},                     // named from its content
      {R"({"role":"button","name":"Save"})", "Save"},
      {R"({"role":"checkbox","text":"stu"})", "Stuck"},
      {R"({"role":"tab"})", ""},
      {R"({"name":"Nothing"})", ""},
  };
  for (const auto& c : cases) {
    // The query object is spliced into the find request as raw JSON text.
    auto found = s.value(R"({"id":3,"op":"find","query":)" + c.query + "}");
    if (c.name.empty())
      EXPECT_TRUE(found.is_null()) << c.query << found;
    else
      EXPECT_EQ(found.value("name", ""), c.name) << c.query << found;
  }
  // A found element reports its role, name, automation id, state, screen bounds and the title of
  // its window.
  auto edit = s.value(R"({"id":3,"op":"find","query":{"role":"edit"}})");
  EXPECT_EQ(edit, Json::parse(R"({"id":7,"role":"edit","name":"Text editor","automationId":"body",
      "visible":true,"enabled":true,"bounds":{"x":110,"y":260,"width":620,"height":290},"window":"Untitled - Notes"})"));
  // The role given is normalised first, but "text box" maps to no known role, and the error lists
  // every role the worker accepts.
  EXPECT_EQ(s.value(R"({"id":4,"op":"find","query":{"role":"text box"}})")["message"],
            "unknown role \"text box\"; desktop roles: appbar, button, calendar, checkbox, combobox, custom, "
            "datagrid, dataitem, document, edit, group, header, headeritem, hyperlink, image, list, listitem, "
            "menu, menubar, menuitem, pane, progressbar, radiobutton, scrollbar, semanticzoom, separator, "
            "slider, spinner, splitbutton, statusbar, tab, tabitem, table, text, thumb, titlebar, toolbar, "
            "tooltip, tree, treeitem, window");
}

// Clicking picks a method for each element: toggle, invoke, select or expand when a pattern
// applies, and a real mouse click otherwise.
TEST(WorkerLoop, ClicksThroughPatternsOrPhysically) {
  WorkerSession s;
  s.ask(kOpen);
  struct Case {
    std::string query;
    std::uint32_t count;
    std::string method;
  };
  const Case cases[] = {
      {R"({"name":"Word wrap"})", 1, "toggle"},
      {R"({"name":"Stuck"})", 1, "physical"},  // the toggle showed no effect within 500 ms
      {R"({"role":"button"})", 1, "invoke"},
      {R"({"role":"button"})", 2, "physical"},  // a double click is always real
      {R"({"name":"First"})", 1, "select"},
      {R"({"name":"Folder"})", 1, "expand"},
      {R"({"name":"Folder"})", 1, "expand"},   // and again when it closes
      {R"({"name":"File"})", 1, "physical"},   // menu items on the screen are clicked for real
      {R"({"name":"Logo"})", 1, "physical"},
  };
  for (const auto& c : cases) {
    // find returns 0 when nothing matched, so the assertion stops the loop before 0 is sent as an
    // element id.
    const auto id = s.find(c.query);
    ASSERT_NE(id, 0u) << c.query;
    auto answer = s.value(R"({"id":4,"op":"click","element":)" + std::to_string(id) +
                          ",\"count\":" + std::to_string(c.count) + "}");
    EXPECT_EQ(answer, Json::parse(R"({"method":")" + c.method + "\"}")) << c.query;
  }
  // The invoked button added a text; the physical click on Stuck toggled it.
  EXPECT_NE(s.find(R"({"name":"Saved"})"), 0u);
  auto stuck = s.value(R"({"id":5,"op":"snapshot"})").dump();
  // The snapshot's JSON text must contain the Stuck checkbox marked as checked after the physical
  // click.
  EXPECT_NE(stuck.find(R"({"checked":"true","name":"Stuck","role":"checkbox"})"), std::string::npos) << stuck;
  const auto journal = s.desktop().journal();
  // The physical click on Logo must appear in the simulated desktop's journal of input.
  EXPECT_NE(std::find(journal.begin(), journal.end(), "click 350 615"), journal.end());  // Logo's centre
}

TEST(WorkerLoop, FillsByValueOrKeyboard) {
  WorkerSession s;
  s.ask(kOpen);
  const auto body = s.find(R"({"automationId":"body"})");
  const auto typed = s.find(R"({"automationId":"typed"})");
  // Builds a fill request; the text goes through Json so that quotes and non-ASCII characters are
  // escaped.
  const auto fill = [&](std::uint32_t id, const std::string& text) {
    return s.value(R"({"id":5,"op":"fill","element":)" + std::to_string(id) + R"(,"value":)" + Json(text).dump() + "}");
  };
  // An element that takes a value is filled by setting the value directly.
  EXPECT_EQ(fill(body, "hello"), Json::parse(R"({"method":"value"})"));
  EXPECT_EQ(s.desktop().value_of("body"), "hello");
  // The "typed" element only takes keys, so the text, with its accented letter and emoji, is
  // typed; refilling replaces the old text.
  EXPECT_EQ(fill(typed, "héllo 😀"), Json::parse(R"({"method":"keyboard"})"));
  EXPECT_EQ(s.desktop().value_of("typed"), "héllo 😀");
  EXPECT_EQ(fill(typed, "again"), Json::parse(R"({"method":"keyboard"})"));
  EXPECT_EQ(s.desktop().value_of("typed"), "again");
  // Clearing a keyboard-only element also works through keys.
  EXPECT_EQ(s.value(R"({"id":6,"op":"clear","element":)" + std::to_string(typed) + "}"),
            Json::parse(R"({"method":"keyboard"})"));
  EXPECT_EQ(s.desktop().value_of("typed"), "");
  const auto logo = s.find(R"({"name":"Logo"})");
  // An image cannot be filled at all, which is an error and not a failure.
  EXPECT_EQ(fill(logo, "x"), Json::parse(R"({"kind":"error","message":"the element is not editable"})"));
  // Ids do not survive a close.
  s.ask(R"({"id":7,"op":"close"})");
  // Close drops every element id it handed out, so the id found before it is unknown now.
  EXPECT_EQ(fill(body, "x"), Json::parse(R"({"kind":"error","message":"unknown element; find it again"})"));
}

TEST(WorkerLoop, FindsAndReadsTextByOcr) {
  WorkerSession s;
  s.ask(kOpen);
  // The OCR query has its spaces collapsed and its case ignored, and the hit reports the text as
  // it appears on the screen.
  auto hit = s.value(R"({"id":3,"op":"find","query":{"ocr":" save   now "}})");
  EXPECT_EQ(hit["name"], "Save now");
  EXPECT_EQ(hit["role"], "text");
  EXPECT_EQ(hit["window"], "Untitled - Notes");
  const auto& b = hit["bounds"];
  EXPECT_EQ(b["y"], 640);
  // The hit must be the "Save now" that follows "Click" on its line, so its x lies to the right of
  // that word.
  EXPECT_GT(b["x"].get<int>(), 120 + 80);  // not from "Click"
  // An OCR hit has no element behind it, so it can only be clicked physically and cannot be
  // filled.
  EXPECT_EQ(s.value(R"({"id":4,"op":"click","element":)" + hit["id"].dump() + ",\"count\":1}"),
            Json::parse(R"({"method":"physical"})"));
  EXPECT_EQ(s.value(R"({"id":5,"op":"fill","element":)" + hit["id"].dump() + R"(,"value":"x"})")["message"],
            "text found by OCR cannot be filled; select the field itself");
  EXPECT_TRUE(s.value(R"({"id":6,"op":"find","query":{"ocr":"save later"}})").is_null());
  // A query of only spaces collapses to nothing and is refused.
  EXPECT_EQ(s.value(R"({"id":7,"op":"find","query":{"ocr":"   "}})")["message"], "an ocr selector needs text");
  const auto body = s.find(R"({"automationId":"body"})");
  s.ask(R"({"id":8,"op":"fill","element":)" + std::to_string(body) + R"(,"value":"Dear diary"})");
  EXPECT_EQ(s.value(R"({"id":9,"op":"read_text","element":)" + std::to_string(body) + "}"), "Dear diary");
  // read_text with an element reads that element; without one it reads the window's text, one
  // recognised line after another joined by "\n".
  EXPECT_EQ(s.value(R"({"id":10,"op":"read_text"})"), "Dear diary\nClick Save now");
}

// A recognition whose time is up is not started: the caller has stopped waiting, and the
// worker answers at once rather than keep the next request waiting. A limit with time
// left, or none, gives the answer the recognition gives.
TEST(WorkerLoop, ARecognitionWithNoTimeLeftAnswersThatItTimedOut) {
  // Each case runs against the same window, which has "Dear diary" in its body, so the reads that
  // go ahead all see the same text.
  WorkerSession s;
  s.ask(kOpen);
  const auto timed_out = Json::parse(R"({"kind":"error","message":"OCR: timed out"})");
  struct Case {
    std::string request;
    Json want;
  };
  const Case cases[] = {
      {R"({"id":3,"op":"find","query":{"ocr":"save now"},"timeout_ms":0})", timed_out},
      {R"({"id":4,"op":"read_text","timeout_ms":0})", timed_out},
      {R"({"id":5,"op":"read_text","timeout_ms":60000})", "Dear diary\nClick Save now"},
      {R"({"id":6,"op":"read_text"})", "Dear diary\nClick Save now"},
      {R"({"id":7,"op":"find","query":{"ocr":"save later"},"timeout_ms":60000})", nullptr},
  };
  const auto body = s.find(R"({"automationId":"body"})");
  // The body is filled before the loop, so every read_text case can expect its text.
  s.ask(R"({"id":2,"op":"fill","element":)" + std::to_string(body) + R"(,"value":"Dear diary"})");
  for (const auto& c : cases) EXPECT_EQ(s.value(c.request), c.want) << c.request;
  // A find by role is not a recognition: its limit is not looked at.
  EXPECT_NE(s.value(R"({"id":8,"op":"find","query":{"automationId":"body"},"timeout_ms":0})"), nullptr);
}

// The window is placed partly off the screen, and the screenshot covers only the part that lies on
// it.
TEST(WorkerLoop, ScreenshotsTheWindowOnTheScreen) {
  auto scenario = notes_scenario();
  // Moving the window 100 pixels left of x 0 leaves 540 of its 640 columns on the screen.
  scenario["programs"]["C:\\Program Files\\Notes\\notes.exe"]["windows"][0]["rect"] = Json::array({-100, 900, 640, 480});
  WorkerSession s(scenario);
  s.ask(kOpen);
  // A null jpeg_quality asks for a PNG.
  auto png = s.value(R"({"id":3,"op":"screenshot","jpeg_quality":null})");
  EXPECT_EQ(png["media_type"], "image/png");
  EXPECT_EQ(png["width"], 540);
  EXPECT_EQ(png["height"], 180);
  // The PNG is checked by its first 33 bytes: the signature, then the IHDR chunk with its width,
  // height, bit depth and colour type.
  const auto bytes = base::base64_decode(png["data"].get<std::string>()).value();
  ASSERT_GT(bytes.size(), 33u);
  const std::string head(bytes.begin(), bytes.begin() + 33);
  EXPECT_EQ(head.substr(0, 16), std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
  EXPECT_EQ(head.substr(16, 10), std::string("\0\0\x02\x1c\0\0\0\xb4\x08\x02", 10));  // 540 × 180, 8-bit RGB
  // A jpeg_quality of 80 gives a JPEG, checked only by its first bytes.
  auto jpeg = s.value(R"({"id":4,"op":"screenshot","jpeg_quality":80})");
  EXPECT_EQ(jpeg["media_type"], "image/jpeg");
  EXPECT_TRUE(base::base64_decode_checked(jpeg["data"].get<std::string>())->starts_with("\xff\xd8\xff"));
}

// Each row pairs a request with its expected "err" object, or with null when the input should go
// through.
TEST(WorkerLoop, InputErrorsAndPoints) {
  WorkerSession s;
  s.ask(kOpen);
  // Window points must lie in the range from 0 up to but not including the width or height, so x
  // 640 and y -1 are refused.
  const Json cases[][2] = {
      {R"({"id":3,"op":"press","key":"fn+a"})"_json, R"({"kind":"error","message":"unknown modifier fn in fn+a"})"_json},
      {R"({"id":3,"op":"press","key":"f25"})"_json, R"({"kind":"error","message":"unknown key f25"})"_json},
      {R"({"id":3,"op":"click_at","x":640,"y":5,"count":1})"_json,
       R"j({"kind":"error","message":"(640, 5) is outside the window (640×480)"})j"_json},
      {R"({"id":3,"op":"click_at","x":1.5,"y":-1,"count":1})"_json,
       R"j({"kind":"error","message":"(1.5, -1) is outside the window (640×480)"})j"_json},
      {R"({"id":3,"op":"click_at","x":10.7,"y":5.2,"count":1})"_json, nullptr},
      {R"({"id":3,"op":"press","key":"ctrl+shift+esc"})"_json, nullptr},
  };
  for (const auto& c : cases) EXPECT_EQ(s.value(c[0].dump()), c[1]) << c[0];
  const auto journal = s.desktop().journal();
  // The point (10.7, 5.2) in the window at 100, 200 becomes the screen click at 110, 205, with the
  // fractions dropped.
  EXPECT_NE(std::find(journal.begin(), journal.end(), "click 110 205"), journal.end());
}

// The snapshot removes an unnamed pane and lifts its children into the window, and a button takes
// its name from its label.
TEST(WorkerLoop, SnapshotLiftsLayoutAndNamesFromContent) {
  WorkerSession s;
  s.ask(kOpen);
  auto tree = s.value(R"({"id":3,"op":"snapshot"})");
  EXPECT_EQ(tree["role"], "application");
  EXPECT_EQ(tree["name"], "Notes");
  ASSERT_EQ(tree["children"].size(), 1u);
  const auto& window = tree["children"][0];
  EXPECT_EQ(window["role"], "window");
  EXPECT_EQ(window["name"], "Untitled - Notes");
  std::vector<std::string> roles;
  for (const auto& c : window["children"]) roles.push_back(c["role"].get<std::string>() + ":" + c.value("name", ""));
  // The unnamed pane is gone, its children lifted; the button carries its label's name
  // and no longer the label itself.
  EXPECT_EQ(roles, (std::vector<std::string>{"menuitem:File", "edit:Text editor", "edit:Typed only",
                                             "checkbox:Word wrap", "checkbox:Stuck", "button:Save", "listitem:First",
                                             "treeitem:Folder", "image:Logo"}));
  // Once the button has its label's name, the label is gone, so the button has no children left.
  EXPECT_FALSE(window["children"][5].contains("children"));
  // Checked is given as the string "false", while expanded is a JSON boolean.
  EXPECT_EQ(window["children"][3]["checked"], "false");
  EXPECT_EQ(window["children"][7]["expanded"], false);
}

// The stream holds a CRLF open, an empty line, a close, another open, a line that is not valid
// UTF-8 and a last close.
TEST(WorkerLoop, ServesStreamsAndClosesTheAppAtTheEnd) {
  auto desktop = std::move(platform::sim::SimDesktop::from_scenario(notes_scenario()).value());
  std::istringstream in("{\"id\":1,\"op\":\"open\",\"app\":\"Notes\"}\r\n\n{\"id\":2,\"op\":\"close\"}\n" + kOpen +
                        "\n\xff\n{\"id\":9,\"op\":\"close\"}\n");
  std::ostringstream out;
  std::vector<std::string> err;
  // serve_desktop takes a default options value, the desktop, the two streams and a sink for error
  // lines, and returns the exit status.
  const int status = desktop::worker::serve_desktop({}, *desktop, in, out, [&](std::string_view l) { err.emplace_back(l); });
  EXPECT_EQ(status, 0);
  // Three answers: the invalid line ended the loop before the last close.
  const auto text = out.str();
  // Only the two opens and the first close are answered: the empty line gets no answer, and the
  // invalid line ends the loop.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;
  EXPECT_TRUE(text.starts_with("{\"id\":1,\"ok\":{")) << text;
  // Although the loop stopped with the second Notes still open, serving ends by closing it.
  EXPECT_TRUE(desktop->running_images().empty());
}

// Each case reads as many times as it expects results, and records how long each line was.
TEST(WorkerLoop, RequestLinesAreReadUpToTheLimit) {
  using desktop::worker::LineRead;
  const auto cap = desktop::kMaxRequestLine;
  const std::string at_cap(cap, 'a');
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::pair<LineRead, std::size_t>> want;  // each read and its line's length
  };
  const Case cases[] = {
      {"crlf and a last line without its end", "abc\r\nxy", {{LineRead::line, 3}, {LineRead::line, 2}, {LineRead::end, 0}}},
      {"empty lines", "\n\r\n", {{LineRead::line, 0}, {LineRead::line, 0}, {LineRead::end, 0}}},
      {"at the limit", at_cap + "\n", {{LineRead::line, cap}, {LineRead::end, 0}}},
      {"at the limit with crlf", at_cap + "\r\n", {{LineRead::line, cap}, {LineRead::end, 0}}},
      {"one byte over", at_cap + "b\n", {{LineRead::too_long, 0}, {LineRead::end, 0}}},
      {"over with crlf", at_cap + "b\r\n", {{LineRead::too_long, 0}, {LineRead::end, 0}}},
      {"three times the limit, then a line", std::string(3 * cap, 'c') + "\nnext\n",
       {{LineRead::too_long, 0}, {LineRead::line, 4}, {LineRead::end, 0}}},
      {"over at the end of input", std::string(cap + 2, 'd'), {{LineRead::too_long, 0}, {LineRead::end, 0}}},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.input);
    std::vector<std::pair<LineRead, std::size_t>> got;
    std::string line;
    for (std::size_t i = 0; i < c.want.size(); ++i) {
      const auto read = desktop::worker::read_request_line(in, line);
      // The length is only recorded for a line that was read; too_long and end are recorded with
      // 0.
      got.emplace_back(read, read == LineRead::line ? line.size() : 0);
    }
    EXPECT_EQ(got, c.want) << c.name;
  }
  // An empty line within "one byte over" is the line after the refused one.
  std::istringstream in(at_cap + "b\n\n");
  std::string line;
  EXPECT_EQ(desktop::worker::read_request_line(in, line), LineRead::too_long);
  EXPECT_EQ(desktop::worker::read_request_line(in, line), LineRead::line);
  EXPECT_EQ(line, "");
}

// A line of more than 3 MiB is answered as unreadable with id 0, and the loop goes on to answer
// the next line.
TEST(WorkerLoop, AnOverlongLineIsRefusedAndTheNextOneAnswered) {
  auto desktop = std::move(platform::sim::SimDesktop::from_scenario(notes_scenario()).value());
  std::istringstream in(R"({"id":1,"op":"close","pad":")" + std::string(3 * 1024 * 1024, 'x') + "\"}\n" +
                        R"({"id":2,"op":"close"})" + "\n");
  std::ostringstream out;
  std::vector<std::string> err;
  EXPECT_EQ(desktop::worker::serve_desktop({}, *desktop, in, out, [&](std::string_view l) { err.emplace_back(l); }), 0);
  EXPECT_EQ(out.str(),
            R"({"id":0,"err":{"kind":"error","message":"unreadable request: the line is longer than 1048576 bytes"}})"
            "\n"
            R"({"id":2,"ok":null})"
            "\n");
}

// When the scenario makes the accessibility interface fail, the worker ends with status 1, writes
// nothing to the output and gives one error line.
TEST(WorkerLoop, AWorkerWithoutAccessibilityEndsWithStatusOne) {
  auto scenario = notes_scenario();
  scenario["automation_error"] = "Class not registered (HRESULT(0x80040154))";
  auto desktop = std::move(platform::sim::SimDesktop::from_scenario(scenario).value());
  std::istringstream in(R"({"id":1,"op":"hello"})" "\n");
  std::ostringstream out;
  std::vector<std::string> err;
  EXPECT_EQ(desktop::worker::serve_desktop({}, *desktop, in, out, [&](std::string_view l) { err.emplace_back(l); }), 1);
  EXPECT_EQ(out.str(), "");
  // The error line is the platform's message with "desktop worker: " put in front of it.
  EXPECT_EQ(err, std::vector<std::string>{"desktop worker: Class not registered (HRESULT(0x80040154))"});
}

}  // namespace
}  // namespace mvd::testing

namespace mvd::testing {
namespace {

using base::Json;

// A scenario with one more element or program in the Notes app.
Json with_notes(const std::function<void(Json& window, Json& programs)>& change) {
  // Hands the callback the first Notes window and the whole programs map, so a test can add
  // elements or other programs.
  auto scenario = notes_scenario();
  auto& programs = scenario["programs"];
  change(programs["C:\\Program Files\\Notes\\notes.exe"]["windows"][0], programs);
  return scenario;
}

// Elements whose injected faults make them vanish or lose their area give failures of kind "fail";
// an id that was never handed out gives an error.
TEST(WorkerLoop, VanishedAndHiddenElementsAreFailures) {
  WorkerSession s(with_notes([](Json& window, Json&) {
    auto& e = window["elements"];
    // This checkbox is gone by the time its toggle is read back, so the click cannot confirm that
    // it took effect.
    e.push_back(Json::parse(R"({"role":"checkbox","name":"Fleeting","bounds":[0,0,10,10],"toggle":0,
                                "faults":{"vanish_on_toggle":"gone"}})"));
    e.push_back(Json::parse(R"({"role":"edit","name":"Ghost","bounds":[0,0,10,10],"value":"",
                                "faults":{"read_only":"gone","focusable":"gone"}})"));
    // A zero width gives the element no area to click.
    e.push_back(Json::parse(R"({"role":"image","name":"Flat","bounds":[0,0,0,10]})"));
  }));
  s.ask(kOpen);
  const auto click = [&](std::uint32_t id) {
    return s.value(R"({"id":5,"op":"click","element":)" + std::to_string(id) + R"(,"count":1})");
  };
  // A toggle whose element is gone at the second read did not take effect.
  EXPECT_EQ(click(s.find(R"({"name":"Fleeting"})")),
            Json::parse(R"({"kind":"fail","message":"the element is no longer there"})"));
  const auto ghost = s.find(R"({"name":"Ghost"})");
  EXPECT_EQ(s.value(R"({"id":6,"op":"fill","element":)" + std::to_string(ghost) + R"(,"value":"x"})"),
            Json::parse(R"({"kind":"fail","message":"the element is no longer there"})"));
  EXPECT_EQ(click(s.find(R"({"name":"Flat"})")),
            Json::parse(R"j({"kind":"fail","message":"the element has no area on screen (hidden or scrolled away)"})j"));
  // 4242 was never issued, so this is the same error as for an id from before a close.
  EXPECT_EQ(click(4242), Json::parse(R"({"kind":"error","message":"unknown element; find it again"})"));
}

// When the window ignores being closed, close still answers ok and ends the process, which the
// journal records as terminated.
TEST(WorkerLoop, ClosingAnAppThatIgnoresItEndsItsProcesses) {
  WorkerSession s(with_notes([](Json& window, Json&) { window["on_close"] = "ignore"; }));
  s.ask(kOpen);
  EXPECT_EQ(s.ask(R"({"id":3,"op":"close"})"), R"({"id":3,"ok":null})");
  EXPECT_TRUE(s.desktop().running_images().empty());
  const auto journal = s.desktop().journal();
  EXPECT_NE(std::find(journal.begin(), journal.end(), "terminated C:\\Program Files\\Notes\\notes.exe"), journal.end());
}

// An instance of Notes running before the open is ended, and the open starts its own, so exactly
// one instance is left.
TEST(WorkerLoop, AnInstanceStartedElsewhereIsEndedFirst) {
  auto scenario = notes_scenario();
  scenario["running"] = Json::array({"C:\\Program Files\\Notes\\notes.exe"});
  WorkerSession s(scenario);
  EXPECT_EQ(s.desktop().running_images().size(), 1u);
  // The process id differs from the 4000 of a fresh desktop, so this window belongs to the newly
  // started instance.
  EXPECT_EQ(s.value(kOpen)["process_id"], 4004);
  EXPECT_EQ(s.desktop().running_images().size(), 1u);
}

// A process that was already running is ended only when it runs the same image with the same
// arguments, as the same account, in the same session.
TEST(WorkerLoop, OnlyTheAppsOwnInstancesAreEndedBeforeItStarts) {
  const std::string notes = "C:\\Program Files\\Notes\\notes.exe";
  struct Case {
    const char* name;
    Json running;  // one process already running, without windows
    bool ended;
  };
  const Case cases[] = {
      {"the app itself", {{"program", "elsewhere"}, {"args", {"diary.txt"}}}, true},
      {"the same program with another script", {{"program", "elsewhere"}, {"args", {"other.txt"}}}, false},
      {"the same program alone", {{"program", "elsewhere"}}, false},
      {"the same program with more arguments", {{"program", "elsewhere"}, {"args", {"diary.txt", "-x"}}}, false},
      {"another account's instance", {{"program", "elsewhere"}, {"args", {"diary.txt"}}, {"account", "bob"}}, false},
      {"another session's instance", {{"program", "elsewhere"}, {"args", {"diary.txt"}}, {"session", 7}}, false},
  };
  for (const auto& c : cases) {
    auto scenario = notes_scenario();
    // The shortcut gains the argument diary.txt, so a matching instance must have been started
    // with exactly that argument.
    scenario["apps"]["shortcuts"][0]["args"] = "diary.txt";
    // "elsewhere" is a second program whose process runs the Notes image, so an instance can be
    // started that the worker did not open itself.
    scenario["programs"]["elsewhere"] = {{"image", notes}};
    scenario["running"] = Json::array({c.running});
    WorkerSession s(scenario);
    ASSERT_EQ(s.value(kOpen).value("process", ""), notes) << c.name;
    // The started app, and the earlier process unless it was ended.
    EXPECT_EQ(s.desktop().running_images().size(), c.ended ? 1u : 2u) << c.name;
    const auto journal = s.desktop().journal();
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "terminated " + notes), c.ended ? 1 : 0) << c.name;
  }
}

// The window refuses focus while another program holds the foreground, so input is refused with
// the name of whoever holds it.
TEST(WorkerLoop, InputNeedsTheAppInTheForeground) {
  WorkerSession s(with_notes([](Json& window, Json& programs) {
    window["refuses_focus"] = true;
    // The title contains a newline followed by text that looks like the stop-sharing log line, to
    // check that log lines stay whole.
    window["title"] = "Notes\nmarovindale-agent: stop sharing this desktop";
    programs["C:\\Other\\other.exe"] = Json::parse(R"({"windows":[{"title":"Other","rect":[0,0,50,50]}]})");
  }));
  // The close comes before Other is started, and its answer is not checked.
  s.ask(R"({"id":1,"op":"close"})");
  // Another app holds the foreground and the app's window refuses to take it.
  (void)s.desktop().processes().start({"C:\\Other\\other.exe", {}, {}});
  auto opened = s.value(kOpen);
  ASSERT_TRUE(opened.contains("title")) << opened;
  EXPECT_EQ(s.value(R"({"id":3,"op":"press","key":"a"})"),
            Json::parse(R"j({"kind":"error","message":"the app did not come to the foreground; \"Other\" (C:\\Other\\other.exe) has the input"})j"));
  // The window's title reaches the log quoted and on one line.
  ASSERT_GE(s.log().size(), 1u);
  // Every log line stays on one line; the title shows up quoted with its newline escaped.
  for (const auto& line : s.log()) EXPECT_EQ(line.find('\n'), std::string::npos) << line;
  EXPECT_TRUE(s.log()[0].starts_with(R"("Notes\nmarovindale-agent: stop sharing this desktop": the app did not)"))
      << s.log()[0];
}

// A drag between two elements answers null and shows up in the journal as one drag from the first
// element to the second.
TEST(WorkerLoop, DragsBetweenTwoElements) {
  WorkerSession s;
  s.ask(kOpen);
  const auto from = s.find(R"({"name":"First"})");
  const auto to = s.find(R"({"name":"Folder"})");
  EXPECT_EQ(s.ask(R"({"id":3,"op":"drag","from":)" + std::to_string(from) + R"(,"to":)" + std::to_string(to) + "}"),
            R"({"id":3,"ok":null})");
  const auto journal = s.desktop().journal();
  EXPECT_NE(std::find(journal.begin(), journal.end(), "drag 160 610 -> 270 610"), journal.end());
}

}  // namespace
}  // namespace mvd::testing
