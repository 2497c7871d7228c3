/*
 * Tests the worker's building blocks one at a time, apart from the request loop: role names and
 * whitespace, key combinations and typed text, drag paths, window points and membership, the
 * element registry, the tray tooltip, log lines, command-line splitting and environment expansion,
 * the app catalogue, capture encoding and cropping, and OCR matching. Where a piece needs a
 * platform it gets a simulated desktop, most often made from an empty scenario. The PNG test reads
 * its output back with libpng's simplified API.
 */
#include <gtest/gtest.h>

#include <png.h>

#include "desktop/app_catalogue.h"
#include "desktop/command_line.h"
#include "desktop/worker/app_windows.h"
#include "desktop/worker/capture.h"
#include "desktop/worker/image_encode.h"
#include "desktop/worker/input_ops.h"
#include "desktop/worker/ocr_search.h"
#include "desktop/worker/element_registry.h"
#include "desktop/worker/roles.h"
#include "desktop/worker/tray.h"
#include "support/desktop/sim_desktop.h"

namespace mvd::desktop::worker {
namespace {

namespace pd = platform::desktop;
using base::Json;

TEST(WorkerText, RolesAndWhitespace) {
  const std::pair<std::string_view, std::string_view> roles[] = {
      {" TextBox ", "edit"}, {"tab", "tabitem"}, {"tablist", "tab"}, {"LINK", "hyperlink"}, {"text box", "text box"},
      {"Button", "button"},
  };
  // Roles are trimmed and matched without regard to case, and some aliases map to a desktop role;
  // "text box" is not an alias, so it comes back unchanged.
  for (const auto& [in, want] : roles) EXPECT_EQ(normalise_role(in), want) << in;
  // A non-breaking space counts as whitespace too.
  EXPECT_EQ(collapse_whitespace("  Save \t  as\u00a0now "), "Save as now");
  EXPECT_EQ(collapse_whitespace(" \n "), "");
}

// Turns a key plan into text that is easy to compare: the error message, "text" and the text for
// typed characters, or each stroke's key code in hex with "e" after extended keys.
std::string describe(const Outcome<KeyPlan>& plan) {
  if (!plan) return plan.error().message;
  if (plan->text) return "text " + *plan->text;
  std::string out;
  for (const auto& s : plan->strokes) out += fmt::format("{}{:#04x}{}", out.empty() ? "" : " ", s.vk, s.extended ? "e" : "");
  return out;
}

TEST(WorkerInput, KeyCombinations) {
  auto sim = std::move(platform::sim::SimDesktop::from_scenario(Json::object()).value());
  struct Case {
    std::string_view combination, want;
  };
  // An uppercase letter adds shift, "f05" reads as F5, spaces after "+" are ignored, and "ctrl++"
  // has an empty modifier before its "+" key.
  constexpr Case kCases[] = {
      {"Ctrl+Shift+Esc", "0x11 0x10 0x1b"},
      {"a", "text a"},
      {"+", "text +"},
      {"€", "text €"},
      {"ctrl+a", "0x11 0x41"},
      {"ctrl+A", "0x11 0x10 0x41"},
      {"ctrl+shift+A", "0x11 0x10 0x41"},
      {"F24", "0x87"},
      {"f05", "0x74"},
      {"win+ arrowup", "0x5be 0x26e"},
      {"Delete", "0x2ee"},
      {"f25", "unknown key f25"},
      {"f0", "unknown key f0"},
      {"", "unknown key "},
      {"ctrl+", "unknown key "},
      {"ctrl++", "unknown modifier  in ctrl++"},
      {"fn+a", "unknown modifier fn in fn+a"},
      {"pgup", "unknown key pgup"},
      {"ctrl+é", "unknown key é"},
  };
  for (const auto& c : kCases) EXPECT_EQ(describe(plan_keys(sim->input(), c.combination)), c.want) << c.combination;
}

TEST(WorkerInput, TypedTextAndDragPath) {
  auto sim = std::move(platform::sim::SimDesktop::from_scenario(Json::object()).value());
  // Each character is a press and a release: "\r\n" is one Enter, and the emoji is sent as two
  // UTF-16 halves, which makes 10 events for "a", Enter, "b" and the emoji.
  const auto events = text_events(sim->input(), "a\r\nb\U0001F600");
  ASSERT_EQ(events.size(), 10u);
  EXPECT_EQ(events[0].key_flags, pd::kKeyUnicode);
  EXPECT_EQ(events[1].key_flags, pd::kKeyUnicode | pd::kKeyUp);
  EXPECT_EQ(events[2].vk, 0x0D);
  EXPECT_EQ(events[3].key_flags, pd::kKeyUp);
  EXPECT_EQ(events[6].scan, 0xD83D);
  EXPECT_EQ(events[8].scan, 0xDE00);
  EXPECT_TRUE(text_events(sim->input(), "").empty());

  // 20 points lead from (100, 100) to (119, 80), and the last one is the end point itself.
  const auto path = drag_path({100, 100}, {119, 80});
  ASSERT_EQ(path.size(), 20u);
  EXPECT_EQ(path[0], (pd::Point{100, 99}));
  EXPECT_EQ(path[19], (pd::Point{119, 80}));
  // Far-apart points do not overflow.
  EXPECT_EQ(drag_path({INT32_MIN, 0}, {INT32_MAX, 0}).back(), (pd::Point{INT32_MAX, 0}));
}

TEST(WorkerWindows, PointsMembershipAndTargets) {
  pd::WindowInfo w;
  w.rect = {100, 200, 640, 480};
  // A point inside the window is offset by its corner and the fractions are dropped: 100 + 10.7
  // gives 110 and 200 + 5.2 gives 205.
  auto p = window_point_to_screen(w, 10.7, 5.2);
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, (pd::Point{110, 205}));
  EXPECT_EQ(window_point_to_screen(w, 640, 5).error().message, "(640, 5) is outside the window (640×480)");
  // NaN is refused like any other point outside the window.
  EXPECT_EQ(window_point_to_screen(w, NAN, 5).error().message, "(NaN, 5) is outside the window (640×480)");
  w.rect = {INT32_MAX - 5, 0, 100, 100};
  EXPECT_EQ(window_point_to_screen(w, 50, 1)->x, INT32_MAX);  // saturates

  // The publisher suffix in the installed folder name is compared with the app's parsing name
  // without regard to case, and a different suffix does not match.
  EXPECT_TRUE(packaged_path_matches("C:\\Program Files\\WindowsApps\\Example.Notes_1.2.3.0_x64__ABCD1234efgh\\n.exe",
                                    "Example.Notes_abcd1234efgh!App"));
  EXPECT_FALSE(packaged_path_matches("C:\\Program Files\\WindowsApps\\Example.Notes_1.2.3.0_x64__zzzz\\n.exe",
                                     "Example.Notes_abcd1234efgh!App"));

  pd::WindowInfo a, b;
  a.handle = 1;
  b.handle = 2;
  a.rect = b.rect = {0, 0, 10, 10};
  // The two windows are the same size and the second one wins; an empty list gives nothing.
  EXPECT_EQ(largest_window({a, b})->handle, 2u);
  EXPECT_FALSE(largest_window({}));
  // The title test ignores case, and an empty needle is contained in any title.
  EXPECT_TRUE(title_contains("Untitled - Notes", "NOTES"));
  EXPECT_TRUE(title_contains("x", ""));
}

// Process ids are reused in this scenario, so once a's process has ended its id names b, and b's
// window must not count as a's.
TEST(WorkerWindows, AProcessIdIsTrustedOnlyWhileItsProcessRuns) {
  auto scenario = Json::parse(R"({"reuse_pids":true,"programs":{
      "C:\\a.exe":{"windows":[{"title":"A","on_close":"close"}]},
      "C:\\b.exe":{"windows":[{"title":"B"}]}}})");
  auto sim = std::move(platform::sim::SimDesktop::from_scenario(scenario).value());
  auto a = std::move(sim->processes().start({"C:\\a.exe", {}, {}}).value());
  const auto pid = a->id();
  // The app's launcher path is not the image that runs, so the window has to be tied to the app
  // through the running process.
  ResolvedApp app{App{"a", "A", {}, "exe", "C:\\launcher.exe"}, ExeLaunch{"C:\\launcher.exe", {}, {}}};
  auto info = sim->windows().window_info(sim->windows().top_windows().front()).value();
  EXPECT_TRUE(window_belongs_to_app(app, a.get(), info));
  a->terminate();
  auto b = std::move(sim->processes().start({"C:\\b.exe", {}, {}}).value());
  ASSERT_EQ(b->id(), pid);  // the id now names another program
  auto other = sim->windows().window_info(sim->windows().top_windows().front()).value();
  EXPECT_EQ(other.process_id, pid);
  EXPECT_FALSE(window_belongs_to_app(app, a.get(), other));
  // Terminating a's handle again leaves b, which now holds the same id, running.
  a->terminate();  // a handle never reaches the new holder of the id
  EXPECT_TRUE(b->running());
}

// Ids wrap from the largest 32-bit value to 1, passing over 0, and a full registry is emptied
// before the next entry is added.
TEST(WorkerRegistry, IdsWrapAndTheRegistryEmptiesWhenFull) {
  ElementRegistry r;
  r.set_next_id(4294967295u);
  EXPECT_EQ(r.add(OcrEntry{}), 4294967295u);
  EXPECT_EQ(r.add(OcrEntry{}), 1u);
  for (std::size_t i = r.size(); i < kRegistryLimit; ++i) r.add(OcrEntry{});
  EXPECT_EQ(r.size(), kRegistryLimit);
  const auto next = r.add(OcrEntry{});
  EXPECT_EQ(r.size(), 1u);
  // Ids carry on counting across the emptying, so the new entry takes the id after the last one
  // handed out, and the older ids are no longer found.
  EXPECT_EQ(next, 4096u);
  EXPECT_EQ(r.find(1), nullptr);
}

TEST(WorkerTray, TooltipCutKeepsCharactersWhole) {
  // The count is in UTF-16 units: the emoji needs two units and would not fit whole after "a",
  // while "é" needs only one.
  EXPECT_EQ(cut_to_utf16_units("abc", 2), "ab");
  EXPECT_EQ(cut_to_utf16_units("a\U0001F600", 2), "a");  // a surrogate pair is not split
  EXPECT_EQ(cut_to_utf16_units("aé", 2), "aé");
  auto sim = std::move(platform::sim::SimDesktop::from_scenario(Json::object()).value());
  std::vector<std::string> lines;
  Tray tray(sim->tray(), [&](std::string_view l) { lines.emplace_back(l); });
  tray.set_status(std::string(200, 'x'));
  // A 200-character status is cut to 127 units in the tooltip.
  EXPECT_EQ(tray.tooltip().size(), 127u);
  // The menu's first item is the status whole, with the 22 characters of "Marovindale journeys: "
  // in front, 222 in all.
  EXPECT_EQ(tray.menu()[0].text.size(), 222u);  // the menu shows it whole
  EXPECT_EQ(tray.menu().size(), 3u);
  // Choosing stop sharing writes the stop-sharing line to the log.
  tray.chosen(kStopSharingItem);
  EXPECT_EQ(lines, std::vector<std::string>{"marovindale-agent: stop sharing this desktop"});
}

TEST(WorkerText, LogLinesCannotBeForged) {
  // Newlines and carriage returns are written as escapes, so text cannot start a log line of its
  // own.
  EXPECT_EQ(one_line("a\nmarovindale-agent: stop sharing this desktop\r"),
            "a\\nmarovindale-agent: stop sharing this desktop\\r");
}

TEST(CommandLine, SplitsLikeThePlatform) {
  struct Case {
    std::string_view line;
    std::vector<std::string> want;
  };
  // Backslashes count specially only in front of a quote: an even run is halved and leaves the
  // quote to open or close a section, an odd run makes the quote literal, and "" inside quotes
  // gives one quote.
  const Case cases[] = {
      {"x a b", {"x", "a", "b"}},
      {"x \"a b\" c", {"x", "a b", "c"}},
      {R"(x a\\\"b)", {"x", "a\\\"b"}},
      {R"(x a\\"b c")", {"x", "a\\b c"}},
      {R"(x a\b)", {"x", "a\\b"}},
      {R"(x "a""b")", {"x", "a\"b"}},
      {"\"C:\\Program Files\\x.exe\" --new-window", {"C:\\Program Files\\x.exe", "--new-window"}},
      {"x   ", {"x"}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_command_line(c.line), c.want) << c.line;
}

TEST(CommandLine, ExpandsEnvironmentStrings) {
  EnvLookup env = [](const std::string& name) -> std::optional<std::string> {
    if (name == "ProgramFiles" || name == "PROGRAMFILES") return "C:\\Program Files";
    return std::nullopt;
  };
  EXPECT_EQ(expand_env("%ProgramFiles%\\x.exe", env), "C:\\Program Files\\x.exe");
  // An unknown variable is left as written while the known one after it is still expanded; a lone
  // "%" and "%%" are unchanged.
  EXPECT_EQ(expand_env("%Nope%\\%ProgramFiles%", env), "%Nope%\\C:\\Program Files");
  EXPECT_EQ(expand_env("100%", env), "100%");
  EXPECT_EQ(expand_env("%%", env), "%%");
  const auto lookup_long = [](const std::string&) -> std::optional<std::string> { return std::string(40000, 'x'); };
  // A value too long to expand leaves the reference as written.
  EXPECT_EQ(expand_env("%A%", lookup_long), "%A%");
}

// Lists the catalogue made from the given apps section and turns each app into its JSON value, in
// the order the list gives.
Json catalogue_json(const Json& apps) {
  auto sim = std::move(platform::sim::SimDesktop::from_scenario(Json{{"apps", apps}}).value());
  AppCatalogue catalogue(sim->apps(), sim->clock());
  auto list = catalogue.list();
  Json out = Json::array();
  for (const auto& a : list) out.push_back(app_to_value(a));
  return out;
}

TEST(AppCatalogue, AdmitsMergesAndNames) {
  const auto apps = Json::parse(R"({
    "files": ["C:\\P\\foo.exe", "C:\\P\\setup.exe", "C:\\P\\guide.exe", "C:\\P\\code.exe", "C:\\P\\tool.bat",
              "C:\\P\\paint.exe", "C:\\P\\unins000.exe"],
    "shortcuts": [
      {"title": "Foo", "target": "C:\\P\\foo.exe"},
      {"title": "Foo App", "target": "\"C:\\P\\foo.exe\""},
      {"title": "Uninstall Foo", "target": "C:\\P\\foo.exe", "args": "/u"},
      {"title": "Setup", "target": "C:\\P\\setup.exe"},
      {"title": "Setup Guide", "target": "C:\\P\\guide.exe"},
      {"title": "Tool", "target": "C:\\P\\tool.bat"},
      {"title": "Gone", "target": "C:\\P\\gone.exe"},
      {"title": "Relative", "target": "foo.exe"},
      {"title": "Visual Studio Code", "target": "C:\\P\\code.exe"},
      {"title": "Paint", "target": "C:\\P\\paint.exe"},
      {"title": "Paint", "target": "C:\\P\\paint.exe", "args": "--new"},
      {"title": "***", "target": "C:\\P\\paint.exe", "args": "--x"}
    ],
    "app_paths": [{"key": "foo.exe", "value": "C:\\P\\foo.exe"}, {"key": "Paint.Exe", "value": "C:\\P\\paint.exe /p"}],
    "packaged": [{"title": "Notes", "parsing_name": "Example.Notes_1a2b3c4d!App"},
                 {"title": "Folder", "parsing_name": "C:\\x!y"}]
  })");
  // The expected list shows the rules: shortcuts to one target are merged into one app, and each
  // title and file stem becomes an alias. Uninstallers, setup programs, batch files, missing or
  // relative targets, path-like packaged names and the "***" title are left out, and the same
  // title with other arguments gets "-2".
  const auto want = Json::parse(R"([
    {"name":"foo","title":"Foo","aliases":["Foo","Foo App","foo"],"kind":"exe","target":"C:\\P\\foo.exe"},
    {"name":"notes","title":"Notes","aliases":["Notes"],"kind":"packaged","target":"Example.Notes_1a2b3c4d!App"},
    {"name":"paint","title":"Paint","aliases":["Paint","paint"],"kind":"exe","target":"C:\\P\\paint.exe"},
    {"name":"paint-2","title":"Paint","aliases":["Paint","paint"],"kind":"exe","target":"C:\\P\\paint.exe --new"},
    {"name":"setup-guide","title":"Setup Guide","aliases":["Setup Guide","guide"],"kind":"exe","target":"C:\\P\\guide.exe"},
    {"name":"visual-studio-code","title":"Visual Studio Code","aliases":["Visual Studio Code","code"],"kind":"exe",
     "target":"C:\\P\\code.exe --force-renderer-accessibility"}
  ])");
  EXPECT_EQ(catalogue_json(apps), want) << catalogue_json(apps).dump(1);
}

TEST(AppCatalogue, ResolvesByNameThenTitleOrAlias) {
  auto sim = std::move(platform::sim::SimDesktop::from_scenario(Json::parse(R"({"apps":{
    "files":["C:\\a\\notepad.exe","C:\\b\\edit.exe","C:\\c\\edit.exe"],
    "shortcuts":[{"title":"Notepad","target":"C:\\a\\notepad.exe"},
                 {"title":"Editor","target":"C:\\b\\edit.exe"},{"title":"Editor Two","target":"C:\\c\\edit.exe"}]}})"))
                              .value());
  AppCatalogue catalogue(sim->apps(), sim->clock());
  // Spaces around the request are ignored, and the app's name matches without regard to case.
  const auto by_name = catalogue.resolve(" Notepad ");
  EXPECT_EQ(by_name->app.name, "notepad");
  // The stem "edit" is an alias of two apps, so it is refused and both names are listed.
  const auto several = catalogue.resolve("edit");
  EXPECT_EQ(several.error().message, "\"edit\" names several apps: editor, editor-two");
  const auto none = catalogue.resolve("notepad.exe");
  EXPECT_EQ(none.error().message,
            "no app \"notepad.exe\" on this runner (marovindale-agent desktop apps lists them)");
  // "EDITOR" matches only the title "Editor" and so resolves to the first edit.exe.
  const auto by_title = catalogue.resolve("EDITOR");
  EXPECT_EQ(std::get<ExeLaunch>(by_title->launch).path, "C:\\b\\edit.exe");
}

// Builds a capture of w by h pixels, four bytes each, at the given screen origin, where each byte
// holds its own index cut to 8 bits so that every pixel can be told apart.
pd::ScreenCapture capture_of(std::uint32_t w, std::uint32_t h, std::int32_t left = 0, std::int32_t top = 0) {
  pd::ScreenCapture c{std::vector<std::uint8_t>(std::size_t{w} * h * 4), w, h, left, top};
  for (std::size_t i = 0; i < c.pixels.size(); ++i) c.pixels[i] = static_cast<std::uint8_t>(i);
  return c;
}

TEST(WorkerCapture, PngHoldsTheCapturePixels) {
  auto c = capture_of(2, 1);
  auto png = encode_png(c);
  ASSERT_TRUE(png);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_memory(&image, png->data(), png->size()));
  EXPECT_EQ(image.width, 2u);
  EXPECT_EQ(image.height, 1u);
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> rgb(6);
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
  // Each pixel's first three bytes come out in reverse as red, green and blue, and its fourth byte
  // is dropped: bytes 0 to 7 give 2, 1, 0 and 6, 5, 4.
  EXPECT_EQ(rgb, (std::vector<std::uint8_t>{2, 1, 0, 6, 5, 4}));
  // Quality values are clamped to the range 1 to 100.
  EXPECT_EQ(jpeg_quality_of(0), 1);
  EXPECT_EQ(jpeg_quality_of(255), 100);
  EXPECT_EQ(jpeg_quality_of(80), 80);
}

TEST(WorkerCapture, CropsToTheOverlap) {
  auto c = capture_of(4, 3, 10, 20);
  // The capture covers x 10 to 14 and y 20 to 23, so the rectangle at 12, 21 overlaps it in 2 by 2
  // pixels, and the first one is row 1, column 2 of the source.
  auto part = crop_capture(c, {12, 21, 10, 10});
  ASSERT_TRUE(part);
  EXPECT_EQ(part->width, 2u);
  EXPECT_EQ(part->height, 2u);
  EXPECT_EQ(part->left, 12);
  EXPECT_EQ(part->pixels[0], c.pixels[(1 * 4 + 2) * 4]);
  // A rectangle that does not overlap the capture at all is refused.
  EXPECT_EQ(crop_capture(c, {0, 0, 10, 10}).error().message, "the element is outside the window");
}

TEST(WorkerOcr, ShortestRunOnTheEarliestLine) {
  const auto capture = capture_of(100, 100, 1000, 2000);
  // Builds one OCR line from words placed 12 units apart, each 10 units wide.
  auto line = [](std::vector<std::string> words) {
    pd::OcrLine l;
    float x = 0;
    for (auto& w : words) {
      l.words.push_back({w, x, 10, 10, 5});
      x += 12;
    }
    return l;
  };
  // Both lines contain "save now", and the first one wins. Read as x, y, width and height, the run
  // from Save at 12 to the end of now at 34 is doubled by the factor 2.0 and moved by the origin
  // (1000, 2000), which gives 1024, 2020, 44 by 10.
  Recognition r{{line({"Click", "Save", "now"}), line({"Save", "now"})}, 2.0};
  auto m = best_match(r, capture, "save now");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->text, "Save now");
  EXPECT_EQ(m->bounds, (pd::Rect{1024, 2020, 44, 10}));
  // A query may match part of a word, and the result is the whole word.
  EXPECT_EQ(best_match(r, capture, "ave")->text, "Save");
  // The words of a query must lie on one line; split across two lines they do not match.
  EXPECT_FALSE(best_match(Recognition{{line({"Save"}), line({"now"})}, 1}, capture, "save now"));
}

TEST(WorkerOcr, ShrinksByAveraging) {
  pd::ScreenCapture c{{0, 0, 0, 255, 10, 20, 30, 255}, 2, 1, 0, 0};
  // Shrinking two pixels to one averages each byte: (0 + 10) / 2, (0 + 20) / 2, (0 + 30) / 2 and
  // 255.
  auto s = shrink(c, 1, 1);
  EXPECT_EQ(s.pixels, (std::vector<std::uint8_t>{5, 10, 15, 255}));
}

}  // namespace
}  // namespace mvd::desktop::worker
