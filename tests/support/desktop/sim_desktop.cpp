/*
 * Simulates a Windows desktop for tests, built from a JSON scenario that `load` turns into one
 * `Model` object implementing the windows, processes, accessibility tree, screen capture, OCR,
 * input and app-source interfaces, so every view shares the same state. Windows, processes and
 * elements live in append-only vectors and refer to one another by index, which stays valid
 * because nothing is ever erased; closing or killing only flips flags. A simulated clock, a
 * scripted tray icon that plays menu choices on its own thread, and a journal of everything that
 * reached the desktop complete the model. `from_scenario` or `from_file` builds it, the accessors
 * hand out the views, and the destructor can write the journal to a file.
 */
#include "support/desktop/sim_desktop.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "platform/desktop/control_types.h"

namespace mvd::platform::sim {

using namespace desktop;
using base::Json;

namespace {

// Dropping a reference never releases anything in the model: elements stay addressable
// by their index and are marked gone instead.
ElementRef make_ref(int id) { return std::make_shared<const int>(id); }
// A null reference yields -1, which `live` rejects just like an index past the end of `elems`.
int id_of(const ElementRef& ref) { return ref ? *static_cast<const int*>(ref.get()) : -1; }

// Falls back when the key is missing or holds a non-string, so a wrongly typed scenario field
// silently takes the default instead of throwing.
std::string text_of(const Json& j, const char* key, std::string fallback = {}) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : fallback;
}
// Same rule as `text_of`: a missing or non-boolean field gives the fallback.
bool flag_of(const Json& j, const char* key, bool fallback = false) {
  auto it = j.find(key);
  return it != j.end() && it->is_boolean() ? it->get<bool>() : fallback;
}
// Any non-array, wrong-length or non-integer rectangle throws; `from_scenario` turns that into a
// failed result prefixed "desktop scenario:".
Rect rect_of(const Json& j) {
  if (!j.is_array() || j.size() != 4) throw std::runtime_error("a rectangle is [x, y, width, height]");
  return {j[0].get<std::int32_t>(), j[1].get<std::int32_t>(), j[2].get<std::int32_t>(), j[3].get<std::int32_t>()};
}

// What `start` fails with when a path is neither a scripted program nor a listed file.
constexpr std::string_view kFileNotFound = "The system cannot find the file specified. (os error 2)";

}  // namespace

// One node of a window's accessibility tree, scripted by an element object in the scenario. `id`
// equals its index in `Model::elems`, `parent` is -1 for a window's root and `window` indexes
// `Model::wins`. `faults` maps an operation or property name to "gone", reported as a vanished
// element, or to any other text, reported as that error. `gone` is set when the window closes,
// after a `vanishes` element is found, or on "vanish_on_toggle"; the element stays in `elems`
// regardless.
struct Elem {
  int id = 0;
  int parent = -1;
  int window = -1;
  std::vector<int> children;
  // Used when the scenario gives neither "role" nor "type".
  std::int32_t control_type = 50033;
  // False for "raw_only" elements: find_all and subtree skip them and raise their children into
  // their place, while descendant_names still walks them.
  bool control_view = true;
  std::string name, automation_id, class_name;
  Rect bounds;
  bool offscreen = false, enabled = true, focusable = false, password = false;
  // Set whenever the scenario gives "value", even an empty string, and decides whether the value
  // pattern is reported.
  bool has_value = false;
  std::string value;
  bool read_only = false;
  std::optional<std::int32_t> toggle;
  // When false, `toggle` reports success but leaves the state unchanged.
  bool toggle_works = true;
  std::optional<bool> selected;
  std::optional<std::int32_t> expand;
  bool invokable = false;
  // Element objects appended under the window's root on every invoke, by click or by `invoke`.
  Json invoke_adds = Json::array();
  // Such an element is marked gone right after the first find_all that returns it.
  bool vanishes = false;
  // Where scroll_into_view moves the bounds to; already offset by the window origin like `bounds`.
  std::optional<Rect> scroll_to;
  std::map<std::string, std::string> faults;  // operation or property: "gone" or a text
  bool gone = false;
  // Lets `recognise` read this element's non-empty value as text at its bounds.
  bool ocr_visible = false;
};

// Text that OCR can see at a screen rectangle; `divisors` lists the downscale factors at which
// `recognise` reports it, {1, 2, 4} unless scripted.
struct OcrText {
  std::string text;
  Rect rect;
  std::vector<std::uint32_t> divisors;
};

// A top-level window. `rect` is in screen coordinates, `process` indexes `Model::procs`, `root`
// indexes the root element and `color` is the RGB fill that `capture` paints. A window stays
// hidden until the simulated clock reaches `appears_at`; after closing it remains in `wins` with
// `open` false so indexes stay valid.
struct Win {
  WindowHandle handle = 0;
  std::string title, window_class;
  Rect rect;
  std::optional<std::string> app_id;
  int process = -1;
  // `closes` false ("on_close": "ignore") makes post_close do nothing; `refuses_focus` keeps
  // bring_forward and clicks from raising it.
  bool minimised = false, closes = true, refuses_focus = false, open = true;
  std::chrono::steady_clock::time_point appears_at;
  int root = -1;
  std::vector<OcrText> ocr;
  std::array<std::uint8_t, 3> color{255, 255, 255};
};

// A process; `alive` is cleared by kill, or when its last open window closes and
// `exits_when_closed` holds.
struct Proc {
  std::uint32_t pid = 0;
  std::string image;
  std::vector<std::string> args;  // after the program name
  bool same_account = true;
  std::uint32_t session = 0;
  bool alive = true;
  bool exits_when_closed = true;
};

// Time moves only when code under test calls sleep, so a window scripted with "appears_after_ms"
// appears only after that much simulated sleeping and no real time passes. It starts one hour past
// the steady clock's epoch.
class SimClock final : public Clock {
 public:
  std::chrono::steady_clock::time_point now() override { return now_; }
  void sleep(Duration d) override { now_ += d; }

 private:
  std::chrono::steady_clock::time_point now_ = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
};

// Plays a script of tray menu choices on the thread that calls `run`: the "start" choices once
// when run begins, the "launch" choices each time `on_launch` reports an app start. `mutex_`
// guards `owner_`, the flags and the two launch counters; the journal pointers must be set, as
// `Model::load` does, before any note is written.
class SimTray final : public TrayIcon {
 public:
  struct Choice {
    std::string when;  // "start" or "launch"
    std::uint32_t id = 0;
  };
  std::vector<Choice> script;
  std::vector<std::string>* journal = nullptr;
  std::mutex* journal_mutex = nullptr;

  // Blocks until `remove`. Each round makes every launch choice once and then sets
  // `handled_launches_` to `launches_`, which wakes the waiting on_launch; several launches
  // between wakeups share one round, for example launches_ 3 and handled 1 give one choose_all and
  // handled becomes 3.
  void run(TrayOwner& owner) override {
    std::unique_lock lock(mutex_);
    owner_ = &owner;
    choose_all("start", lock);
    started_ = true;
    cv_.notify_all();
    for (;;) {
      cv_.wait(lock, [&] { return removed_ || launches_ > handled_launches_; });
      if (removed_) break;
      choose_all("launch", lock);
      handled_launches_ = launches_;
      cv_.notify_all();
    }
    owner_ = nullptr;
    note("tray removed");
  }
  // The owner pointer is copied under the lock and the tooltip is read after releasing it, so the
  // owner's code runs without `mutex_` held.
  void refresh() override {
    TrayOwner* owner;
    {
      std::lock_guard lock(mutex_);
      owner = owner_;
    }
    if (owner) note("tooltip " + owner->tooltip());
  }
  void remove() override {
    std::lock_guard lock(mutex_);
    removed_ = true;
    cv_.notify_all();
  }
  // Choices scripted for the start are made before the worker serves requests, and the
  // icon's thread is running by then, so that no app starts before it could see the launch.
  void wait_started() {
    // With no script there is nothing to wait for, so this returns at once even if run never
    // starts; otherwise it waits at most ten seconds and returns either way.
    if (script.empty()) return;
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, std::chrono::seconds(10), [&] { return started_; });
  }
  // An app was started: the icon's thread makes the choices scripted for it, and the
  // start waits for them, so that a scenario's order of events is deterministic.
  void on_launch() {
    // Returns at once when no choice is scripted for "launch", when run has not started or after
    // removal; the wait is capped at ten seconds.
    if (std::none_of(script.begin(), script.end(), [](const Choice& c) { return c.when == "launch"; })) return;
    std::unique_lock lock(mutex_);
    if (!started_ || removed_) return;
    ++launches_;
    cv_.notify_all();
    cv_.wait_for(lock, std::chrono::seconds(10), [&] { return handled_launches_ >= launches_ || removed_; });
  }

 private:
  // The lock is released around each choice so that the owner's `menu` and `chosen` run without
  // `mutex_` held. The menu is journalled as items joined by " | ", a separator as "-", a checked
  // item with " [x]" and a disabled one with " (disabled)", for example "menu Pause [x] | - | Quit
  // (disabled)".
  void choose_all(const std::string& when, std::unique_lock<std::mutex>& lock) {
    for (const auto& c : script) {
      if (c.when != when) continue;
      auto* owner = owner_;
      lock.unlock();
      std::string menu;
      for (const auto& item : owner->menu()) {
        if (!menu.empty()) menu += " | ";
        menu += item.separator ? "-" : item.text + (item.checked ? " [x]" : "") + (item.disabled ? " (disabled)" : "");
      }
      note("menu " + menu);
      owner->chosen(c.id);
      lock.lock();
    }
  }
  void note(std::string line) {
    std::lock_guard lock(*journal_mutex);
    journal->push_back(std::move(line));
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  TrayOwner* owner_ = nullptr;
  bool started_ = false, removed_ = false;
  int launches_ = 0, handled_launches_ = 0;
};

// Implements every desktop interface on one object so each view sees the same state. `wins`,
// `procs` and `elems` only grow; `z` holds the handles of open windows, `fg` is the foreground
// handle or 0, and `focused` is an element index or -1. Each optional error string, when set,
// makes the matching operation fail with that text. `ctrl`, `select_all` and `pending_high` carry
// keyboard state from one `send` call to the next.
struct SimDesktop::Model final : Windows, Processes, UiTree, Screen, OcrEngine, Input, AppSources {
  SimClock clock;
  SimTray tray;
  Json programs = Json::object();
  std::vector<Proc> procs;
  std::vector<Win> wins;
  std::vector<WindowHandle> z;  // front first
  std::vector<Elem> elems;
  WindowHandle fg = 0;
  int focused = -1;
  Rect screen{0, 0, 1920, 1080};
  std::uint32_t session = 1;
  bool interactive = true;
  std::uint32_t double_click = 500;
  bool reuse_pids = false;
  std::optional<std::string> automation_error, ocr_missing, ocr_error, capture_error, input_error;
  std::uint32_t max_dimension = 10000;
  Point cursor;
  std::optional<Point> mouse_down;
  bool ctrl = false, select_all = false;
  // A UTF-16 high surrogate waiting for its low half; 0 when none is pending.
  char16_t pending_high = 0;
  std::array<std::uint8_t, 3> background{32, 32, 48};
  // Mutable so the const `journal()` can lock it; the tray writes through the same mutex from its
  // own thread.
  mutable std::mutex journal_mutex;
  std::vector<std::string> journal;
  // App sources.
  std::vector<ShortcutFind> shortcut_finds;
  std::vector<AppPathFind> app_path_finds;
  std::vector<PackagedFind> packaged_finds;
  std::map<std::string, std::string> descriptions, env;
  std::set<std::string> files, dirs;
  std::optional<std::string> journal_file;

  void note(std::string line) {
    std::lock_guard lock(journal_mutex);
    journal.push_back(std::move(line));
  }

  // ---- building the model ----
  int add_element(const Json& j, int window, int parent, const Rect& origin) {
    Elem e;
    e.id = static_cast<int>(elems.size());
    e.parent = parent;
    e.window = window;
    if (j.contains("role")) {
      auto type = control_type_of(j["role"].get<std::string>());
      if (!type) throw std::runtime_error("unknown role " + j["role"].get<std::string>());
      e.control_type = *type;
    }
    if (j.contains("type")) e.control_type = j["type"].get<std::int32_t>();
    e.control_view = !flag_of(j, "raw_only");
    e.name = text_of(j, "name");
    e.automation_id = text_of(j, "automation_id");
    e.class_name = text_of(j, "class");
    if (j.contains("bounds")) {
      auto b = rect_of(j["bounds"]);
      e.bounds = {sat_add(origin.x, b.x), sat_add(origin.y, b.y), b.width, b.height};
    }
    if (j.contains("scroll_to")) {
      auto b = rect_of(j["scroll_to"]);
      e.scroll_to = Rect{sat_add(origin.x, b.x), sat_add(origin.y, b.y), b.width, b.height};
    }
    e.offscreen = flag_of(j, "offscreen");
    e.enabled = flag_of(j, "enabled", true);
    e.focusable = flag_of(j, "focusable", j.contains("value"));
    e.password = flag_of(j, "password");
    if (j.contains("value")) {
      e.has_value = true;
      e.value = j["value"].get<std::string>();
    }
    e.read_only = flag_of(j, "read_only");
    if (j.contains("toggle")) e.toggle = j["toggle"].get<std::int32_t>();
    e.toggle_works = flag_of(j, "toggle_works", true);
    if (j.contains("selected")) e.selected = j["selected"].get<bool>();
    if (j.contains("expand")) e.expand = j["expand"].get<std::int32_t>();
    if (j.contains("invoke")) {
      e.invokable = true;
      if (j["invoke"].is_object() && j["invoke"].contains("adds")) e.invoke_adds = j["invoke"]["adds"];
    }
    e.vanishes = flag_of(j, "vanishes");
    e.ocr_visible = flag_of(j, "ocr_visible");
    if (j.contains("faults"))
      for (auto& [k, v] : j["faults"].items()) e.faults[k] = v.get<std::string>();
    elems.push_back(e);
    if (j.contains("children"))
      for (const auto& c : j["children"]) {
        int child = add_element(c, window, e.id, origin);
        elems[e.id].children.push_back(child);
      }
    return e.id;
  }

  void open_window(const Json& j, int process) {
    Win w;
    // Sixteen apart per window ever opened, for example the third window gets 0x10020; since
    // `wins` never shrinks, handles are never reused.
    w.handle = 0x10000 + wins.size() * 0x10;
    w.title = text_of(j, "title");
    w.window_class = text_of(j, "class", "SimWindow");
    w.rect = j.contains("rect") ? rect_of(j["rect"]) : Rect{100, 100, 800, 600};
    if (j.contains("app_id")) w.app_id = j["app_id"].get<std::string>();
    w.process = process;
    w.minimised = flag_of(j, "minimised");
    w.closes = text_of(j, "on_close", "close") != "ignore";
    w.refuses_focus = flag_of(j, "refuses_focus");
    // Measured from the simulated clock at the moment the window opens.
    w.appears_at = clock.now() + std::chrono::milliseconds(j.value("appears_after_ms", 0));
    if (j.contains("color"))
      for (int i = 0; i < 3; ++i) w.color[i] = j["color"][i].get<std::uint8_t>();
    const int index = static_cast<int>(wins.size());
    // OCR rectangles are scripted relative to the window and stored in screen coordinates.
    for (const auto& t : j.value("ocr", Json::array())) {
      auto r = rect_of(t["rect"]);
      OcrText text{t["text"].get<std::string>(), {sat_add(w.rect.x, r.x), sat_add(w.rect.y, r.y), r.width, r.height},
                   t.value("divisors", std::vector<std::uint32_t>{1, 2, 4})};
      w.ocr.push_back(std::move(text));
    }
    wins.push_back(w);
    // The root element comes from "element", defaulting to the window role and the title as name,
    // with "elements" as its children. Its "bounds" is dropped and set to the window rect
    // afterwards, since add_element would otherwise offset it by the window origin a second time;
    // the children are still offset.
    Json root = j.value("element", Json::object());
    if (!root.contains("role") && !root.contains("type")) root["role"] = "window";
    if (!root.contains("name")) root["name"] = w.title;
    root["children"] = j.value("elements", Json::array());
    Json whole = root;
    whole.erase("bounds");
    int r = add_element(whole, index, -1, w.rect);
    elems[r].bounds = w.rect;
    wins[index].root = r;
    // A new window goes to the front and takes the foreground unless it refuses focus while
    // another window already holds it; with `fg` at 0 even a refusing window becomes foreground.
    z.insert(z.begin(), w.handle);
    if (!w.refuses_focus || fg == 0) fg = w.handle;
  }

  // With `reuse_pids`, hands out the pid of the first dead process that no live process holds;
  // otherwise 4000 plus 4 per process started so far, so the fourth process gets 4012.
  std::uint32_t next_pid() {
    if (reuse_pids)
      for (const auto& p : procs)
        if (!p.alive && std::none_of(procs.begin(), procs.end(), [&](const Proc& q) { return q.alive && q.pid == p.pid; }))
          return p.pid;
    return 4000 + static_cast<std::uint32_t>(procs.size()) * 4;
  }

  // The process is pushed before its windows open so that each window can record the process
  // index; the session defaults to the desktop's.
  int start_program(const std::string& key, const Json& program, const std::string& default_image) {
    Proc p;
    p.pid = next_pid();
    p.image = text_of(program, "image", default_image);
    p.session = program.value("session", session);
    p.exits_when_closed = flag_of(program, "exits_when_closed", true);
    procs.push_back(p);
    const int index = static_cast<int>(procs.size()) - 1;
    for (const auto& w : program.value("windows", Json::array())) open_window(w, index);
    (void)key;
    return index;
  }

  // ---- windows ----
  Win* win(WindowHandle h) {
    for (auto& w : wins)
      if (w.handle == h) return &w;
    return nullptr;
  }
  bool shown(const Win& w) { return w.open && clock.now() >= w.appears_at; }

  std::vector<WindowHandle> top_windows() override {
    std::vector<WindowHandle> out;
    for (auto h : z)
      if (auto* w = win(h); w && shown(*w)) out.push_back(h);
    return out;
  }
  // Unknown, closed and not-yet-appeared windows all give nullopt.
  std::optional<WindowInfo> window_info(WindowHandle h) override {
    auto* w = win(h);
    if (!w || !shown(*w)) return std::nullopt;
    const auto& p = procs[w->process];
    return WindowInfo{w->title, w->window_class, p.image, w->app_id, w->handle, w->rect, p.pid, w->minimised};
  }
  WindowHandle foreground() override {
    auto* w = win(fg);
    return w && shown(*w) ? fg : 0;
  }
  // Clears the flag whether or not the window is open or shown.
  void restore(WindowHandle h) override {
    if (auto* w = win(h)) w->minimised = false;
  }
  void bring_forward(WindowHandle h) override {
    auto* w = win(h);
    if (!w || !shown(*w) || w->refuses_focus) return;
    z.erase(std::remove(z.begin(), z.end(), h), z.end());
    z.insert(z.begin(), h);
    fg = h;
  }
  // Every element of the window is marked gone; its index comes from the pointer's offset in
  // `wins`. The foreground passes to the new front of `z`, or to 0 when no window is left.
  void close_window(Win& w) {
    w.open = false;
    z.erase(std::remove(z.begin(), z.end(), w.handle), z.end());
    for (auto& e : elems)
      if (e.window == static_cast<int>(&w - wins.data())) e.gone = true;
    if (fg == w.handle) fg = z.empty() ? 0 : z.front();
  }
  // Does nothing for unknown, already closed or "ignore" windows. The process ends only when it
  // exits on close and none of its other windows is still open.
  void post_close(WindowHandle h) override {
    auto* w = win(h);
    if (!w || !w->open || !w->closes) return;
    close_window(*w);
    auto& p = procs[w->process];
    if (p.exits_when_closed &&
        std::none_of(wins.begin(), wins.end(), [&](const Win& o) { return o.open && o.process == w->process; }))
      p.alive = false;
  }
  bool input_desktop_is_default() override { return interactive; }
  Rect virtual_screen() override { return screen; }
  std::uint32_t current_session() override { return session; }

  // ---- processes ----
  class Handle final : public Process {
   public:
    // Refers to the process by index and holds a reference to the model, so a handle stays valid
    // as `procs` grows but cannot outlive its SimDesktop.
    Handle(Model& m, int index) : m_(m), index_(index) {}
    std::uint32_t id() const override { return m_.procs[index_].pid; }
    bool running() override { return m_.procs[index_].alive; }
    std::optional<std::string> image_path() override {
      if (!running()) return std::nullopt;
      return m_.procs[index_].image;
    }
    // The image comes first, then the scripted or launch arguments; a dead process gives nullopt.
    std::optional<std::vector<std::string>> command_line() override {
      if (!running()) return std::nullopt;
      auto line = m_.procs[index_].args;
      line.insert(line.begin(), m_.procs[index_].image);
      return line;
    }
    bool same_account() override { return m_.procs[index_].same_account; }
    std::uint32_t session() override { return m_.procs[index_].session; }
    void terminate() override { m_.kill(index_); }

   private:
    Model& m_;
    int index_;
  };
  // A second kill of the same process does nothing; otherwise every open window of it closes,
  // whatever `exits_when_closed` says.
  void kill(int index) {
    auto& p = procs[index];
    if (!p.alive) return;
    p.alive = false;
    note("terminated " + p.image);
    for (auto& w : wins)
      if (w.process == index && w.open) close_window(w);
  }
  // Journals "start" with the path, arguments and any working directory. A path that is only a
  // listed file starts a process with no windows and the path as its image. `tray.on_launch`
  // returns only after the tray made its launch choices, so the scenario's order of events holds.
  base::Result<std::unique_ptr<Process>> start(const LaunchSpec& spec) override {
    std::string line = "start " + spec.path;
    for (const auto& a : spec.args) line += " " + a;
    if (spec.workdir) line += " in " + *spec.workdir;
    auto it = programs.find(spec.path);
    if (it == programs.end() && !files.contains(spec.path)) return base::fail(std::string(kFileNotFound));
    note(line);
    int index = start_program(spec.path, it == programs.end() ? Json::object() : *it, spec.path);
    procs[index].args = spec.args;
    tray.on_launch();
    return std::unique_ptr<Process>(std::make_unique<Handle>(*this, index));
  }
  // Starts a program scripted under the app id, with its "image" or an empty image; any other id
  // fails.
  base::Result<std::unique_ptr<Process>> activate_packaged(const std::string& app_id) override {
    auto it = programs.find(app_id);
    if (it == programs.end()) return base::fail("The parameter is incorrect. (HRESULT(0x80070057))");
    note("activate " + app_id);
    int index = start_program(app_id, *it, text_of(*it, "image"));
    tray.on_launch();
    return std::unique_ptr<Process>(std::make_unique<Handle>(*this, index));
  }
  // Only live processes are listed, in start order.
  std::vector<std::unique_ptr<Process>> list() override {
    std::vector<std::unique_ptr<Process>> out;
    for (int i = 0; i < static_cast<int>(procs.size()); ++i)
      if (procs[i].alive) out.push_back(std::make_unique<Handle>(*this, i));
    return out;
  }

  // ---- accessibility ----
  std::optional<UiFault> fault(const Elem& e, const std::string& what) {
    auto it = e.faults.find(what);
    if (it == e.faults.end()) return std::nullopt;
    return it->second == "gone" ? UiFault::gone() : UiFault::other(it->second);
  }
  // Null for an out-of-range id, a gone element or an element whose window has closed.
  Elem* live(const ElementRef& ref) {
    const int id = id_of(ref);
    if (id < 0 || id >= static_cast<int>(elems.size())) return nullptr;
    auto& e = elems[id];
    if (e.gone || !wins[e.window].open) return nullptr;
    return &e;
  }
  // Waits for the tray's start choices first, then fails with `automation_error` when one is
  // scripted.
  base::Result<void> start() override {
    tray.wait_started();
    if (automation_error) return base::fail(*automation_error);
    return {};
  }
  // A fault named "element" on the root element fails this call.
  UiResult<ElementRef> window_element(WindowHandle h) override {
    auto* w = win(h);
    if (!w || !shown(*w)) return UiFault::other("Invalid window handle. (os error 1400)");
    if (auto f = fault(elems[w->root], "element")) return *f;
    return make_ref(w->root);
  }
  // A fault on a property, or on "props", leaves that field unset; the pattern flags are reported
  // regardless. offscreen is also true while the window is minimised.
  ElementProps props(const Elem& e) {
    ElementProps p;
    auto ok = [&](const char* what) { return !e.faults.contains(what) && !e.faults.contains("props"); };
    if (ok("control_type")) p.control_type = e.control_type;
    if (ok("name")) p.name = e.name;
    if (ok("automation_id")) p.automation_id = e.automation_id;
    if (ok("class_name")) p.class_name = e.class_name;
    if (ok("offscreen")) p.offscreen = e.offscreen || wins[e.window].minimised;
    if (ok("enabled")) p.enabled = e.enabled;
    if (ok("focus")) p.has_focus = focused == e.id;
    if (ok("bounds")) p.bounds = e.bounds;
    if (ok("password")) p.is_password = e.password;
    p.has_value_pattern = e.has_value;
    if (e.has_value && ok("value")) p.value = e.value;
    p.has_toggle_pattern = e.toggle.has_value();
    if (e.toggle && ok("toggle")) p.toggle_state = e.toggle;
    p.has_selection_pattern = e.selected.has_value();
    if (e.selected && ok("selected")) p.selected = e.selected;
    p.has_expand_pattern = e.expand.has_value();
    if (e.expand && ok("expand")) p.expand_state = e.expand;
    return p;
  }
  // The control view: elements outside it do not appear, their children take their place.
  void control_children(const Elem& e, std::vector<int>& out) {
    for (int c : e.children) {
      if (elems[c].gone) continue;
      if (elems[c].control_view)
        out.push_back(c);
      else
        control_children(elems[c], out);
    }
  }
  // Pre-order walk that includes the starting element itself when it matches. It descends into raw
  // elements but never reports them, and an empty condition matches every control-view element.
  // Once `limit` is reached each further call returns at once.
  void collect(int id, const Condition& cond, std::size_t limit, std::vector<int>& out) {
    if (out.size() >= limit) return;
    const auto& e = elems[id];
    if (e.control_view && (!cond.control_type || *cond.control_type == e.control_type) &&
        (!cond.automation_id || *cond.automation_id == e.automation_id) &&
        (!cond.class_name || *cond.class_name == e.class_name))
      out.push_back(id);
    std::vector<int> kids;
    for (int c : e.children)
      if (!elems[c].gone) kids.push_back(c);
    for (int c : kids) collect(c, cond, limit, out);
  }
  // `vanishes` elements are marked gone only after their references and properties are built, so
  // the caller receives them once and finds them dead on any later use.
  UiResult<std::vector<FoundElement>> find_all(const ElementRef& root, const Condition& cond,
                                               std::size_t limit) override {
    auto* e = live(root);
    if (!e) return UiFault::gone();
    if (auto f = fault(*e, "find")) return *f;
    std::vector<int> ids;
    collect(e->id, cond, limit, ids);
    std::vector<FoundElement> out;
    for (int id : ids) out.push_back({make_ref(id), props(elems[id])});
    for (int id : ids)
      if (elems[id].vanishes) elems[id].gone = true;
    return out;
  }
  // Builds the control-view tree below `id`, with properties read at the time of the call.
  ElementTree tree_of(int id) {
    ElementTree t{make_ref(id), props(elems[id]), {}};
    std::vector<int> kids;
    control_children(elems[id], kids);
    for (int c : kids) t.children.push_back(tree_of(c));
    return t;
  }
  UiResult<ElementTree> subtree(const ElementRef& root) override {
    auto* e = live(root);
    if (!e) return UiFault::gone();
    if (auto f = fault(*e, "subtree")) return *f;
    return tree_of(e->id);
  }
  // Walks the raw children, raw elements included, `depth` levels down; depth 0 gives only the
  // element's own name, and a faulted name stays empty.
  NameTree names_of(int id, int depth) {
    NameTree t;
    if (!elems[id].faults.contains("name")) t.name = elems[id].name;
    if (depth > 0)
      for (int c : elems[id].children)
        if (!elems[c].gone) t.children.push_back(names_of(c, depth - 1));
    return t;
  }
  UiResult<NameTree> descendant_names(const ElementRef& element, int depth) override {
    auto* e = live(element);
    if (!e) return UiFault::gone();
    if (auto f = fault(*e, "names")) return *f;
    return names_of(e->id, depth);
  }
  // collect with no limit counts the root too when it is in the control view, so it is subtracted:
  // a control root with two control children and one raw child gives 3, then 2.
  UiResult<std::size_t> count_descendants(const ElementRef& root) override {
    auto* e = live(root);
    if (!e) return UiFault::gone();
    std::vector<int> ids;
    collect(e->id, {}, SIZE_MAX, ids);
    return ids.size() - (e->control_view ? 1 : 0);
  }

  // Shared path for the simple calls: the element must be live, then a fault named `what` fails
  // the call, and only then does `f` run.
  template <class T, class F>
  UiResult<T> with(const ElementRef& ref, const char* what, F f) {
    auto* e = live(ref);
    if (!e) return UiFault::gone();
    if (auto fl = fault(*e, what)) return *fl;
    return f(*e);
  }
  UiResult<std::int32_t> control_type(const ElementRef& r) override {
    return with<std::int32_t>(r, "control_type", [](Elem& e) { return e.control_type; });
  }
  UiResult<bool> offscreen(const ElementRef& r) override {
    return with<bool>(r, "offscreen", [&](Elem& e) { return e.offscreen || wins[e.window].minimised; });
  }
  UiResult<Rect> bounds(const ElementRef& r) override {
    return with<Rect>(r, "bounds", [](Elem& e) { return e.bounds; });
  }
  UiResult<bool> keyboard_focusable(const ElementRef& r) override {
    return with<bool>(r, "focusable", [](Elem& e) { return e.focusable; });
  }
  UiResult<void> set_focus(const ElementRef& r) override {
    return with<void>(r, "set_focus", [&](Elem& e) {
      focused = e.id;
      return base::ok();
    });
  }
  // Faults play no part here; a dead reference just has no pattern.
  bool has_pattern(const ElementRef& r, Pattern p) override {
    auto* e = live(r);
    if (!e) return false;
    switch (p) {
      case Pattern::invoke: return e->invokable;
      case Pattern::selection_item: return e->selected.has_value();
      case Pattern::value: return e->has_value;
      case Pattern::expand_collapse: return e->expand.has_value();
      case Pattern::toggle: return e->toggle.has_value();
      case Pattern::scroll_item: return e->scroll_to.has_value();
    }
    return false;
  }
  UiResult<std::int32_t> toggle_state(const ElementRef& r) override {
    auto result = with<std::int32_t>(r, "toggle", [](Elem& e) { return e.toggle.value_or(0); });
    // A check box that vanishes once toggled: the read after the toggle finds it gone.
    return result;
  }
  // Expects `toggle` to hold a value; 1 becomes 0 and any other state becomes 1, so an
  // indeterminate 2 becomes 1.
  void flip(Elem& e) {
    e.toggle = *e.toggle == 1 ? 0 : 1;
    note(fmt::format("toggled {} to {}", e.name, *e.toggle));
    if (e.faults.contains("vanish_on_toggle")) e.gone = true;
  }
  // New elements go under the root of the element's window and are offset by the window origin,
  // getting fresh ids at the end of `elems`.
  void do_invoke(Elem& e) {
    note("invoked " + e.name);
    const int window = e.window;
    const int root = wins[window].root;
    for (const auto& add : e.invoke_adds) {
      int child = add_element(add, window, root, wins[window].rect);
      elems[root].children.push_back(child);
    }
  }
  // The fault name "toggle_call" is separate from "toggle", which faults only reading the state.
  UiResult<void> toggle(const ElementRef& r) override {
    return with<void>(r, "toggle_call", [&](Elem& e) {
      if (e.toggle_works) flip(e);
      return base::ok();
    });
  }
  // Written out rather than through `with` because an element without the invoke pattern needs its
  // own error after the fault check.
  UiResult<void> invoke(const ElementRef& r) override {
    auto* e = live(r);
    if (!e) return UiFault::gone();
    if (auto f = fault(*e, "invoke")) return *f;
    if (!e->invokable) return UiFault::other("Operation is not supported. (HRESULT(0x80131515))");
    do_invoke(*e);
    return base::ok();
  }
  UiResult<void> select(const ElementRef& r) override {
    return with<void>(r, "select", [&](Elem& e) {
      e.selected = true;
      note("selected " + e.name);
      return base::ok();
    });
  }
  // 3 is returned when the element has no expand state.
  UiResult<std::int32_t> expand_state(const ElementRef& r) override {
    return with<std::int32_t>(r, "expand", [](Elem& e) { return e.expand.value_or(3); });
  }
  // Expanding and collapsing share the fault name "expand_call".
  UiResult<void> expand(const ElementRef& r) override {
    return with<void>(r, "expand_call", [&](Elem& e) {
      e.expand = 1;
      note("expanded " + e.name);
      return base::ok();
    });
  }
  UiResult<void> collapse(const ElementRef& r) override {
    return with<void>(r, "expand_call", [&](Elem& e) {
      e.expand = 0;
      note("collapsed " + e.name);
      return base::ok();
    });
  }
  UiResult<bool> read_only(const ElementRef& r) override {
    return with<bool>(r, "read_only", [](Elem& e) { return e.read_only; });
  }
  // Writes the value whatever `read_only` says.
  UiResult<void> set_value(const ElementRef& r, const std::string& text) override {
    return with<void>(r, "set_value", [&](Elem& e) {
      e.value = text;
      note("value " + e.name + " = " + text);
      return base::ok();
    });
  }
  // Without a scripted target this succeeds and leaves the element where it was.
  UiResult<void> scroll_into_view(const ElementRef& r) override {
    return with<void>(r, "scroll", [&](Elem& e) {
      if (e.scroll_to) {
        e.bounds = *e.scroll_to;
        e.offscreen = false;
      }
      return base::ok();
    });
  }

  // ---- screen ----
  base::Result<ScreenCapture> capture(const Rect& area) override {
    if (capture_error) return base::fail(fmt::format("screenshot: {} (is the session locked or disconnected?)", *capture_error));
    ScreenCapture c;
    c.width = static_cast<std::uint32_t>(std::max(area.width, 1));
    c.height = static_cast<std::uint32_t>(std::max(area.height, 1));
    c.left = area.x;
    c.top = area.y;
    c.pixels.resize(std::size_t{c.width} * c.height * 4);
    for (std::uint32_t y = 0; y < c.height; ++y)
      for (std::uint32_t x = 0; x < c.width; ++x) {
        const Point p{sat_add(area.x, static_cast<std::int32_t>(x)), sat_add(area.y, static_cast<std::int32_t>(y))};
        auto colour = background;
        for (auto h : z) {
          auto* w = win(h);
          if (w && shown(*w) && !w->minimised && contains(w->rect, p)) {
            colour = w->color;
            break;
          }
        }
        auto* px = &c.pixels[(std::size_t{y} * c.width + x) * 4];
        px[0] = colour[2];
        px[1] = colour[1];
        px[2] = colour[0];
        px[3] = 255;
      }
    return c;
  }

  // ---- OCR ----
  base::Result<void> ready() override {
    if (ocr_missing) return base::fail(*ocr_missing);
    return {};
  }
  base::Result<std::uint32_t> max_image_dimension() override { return max_dimension; }
  // The scale `t` is source width over image width, rounded to `divisor`: a 1920-wide source read
  // from a 480-wide image gives 4, so only texts whose divisors include 4 are reported. Only texts
  // wholly inside the source area count, and word boxes are in image pixels relative to the
  // source's top-left corner.
  base::Result<std::vector<OcrLine>> recognise(const ScreenCapture& image, const ScreenCapture& source,
                                               std::optional<base::MonoTime>) override {
    if (ocr_error) return base::fail(*ocr_error);
    const double t = static_cast<double>(source.width) / image.width;
    const auto divisor = static_cast<std::uint32_t>(t + 0.5);
    const Rect area{source.left, source.top, static_cast<std::int32_t>(source.width),
                    static_cast<std::int32_t>(source.height)};
    std::vector<OcrText> texts;
    for (auto h : z) {
      auto* w = win(h);
      if (!w || !shown(*w) || w->minimised) continue;
      for (const auto& o : w->ocr) texts.push_back(o);
      // Values of ocr_visible elements are read as text at their current bounds.
      for (const auto& e : elems)
        if (e.window == static_cast<int>(w - wins.data()) && !e.gone && e.ocr_visible && !e.value.empty())
          texts.push_back({e.value, e.bounds, {1, 2, 4}});
    }
    // Read as a person reads: top to bottom, then left to right.
    std::stable_sort(texts.begin(), texts.end(), [](const OcrText& a, const OcrText& b) {
      return a.rect.y != b.rect.y ? a.rect.y < b.rect.y : a.rect.x < b.rect.x;
    });
    std::vector<OcrLine> lines;
    for (const auto& o : texts) {
      if (std::find(o.divisors.begin(), o.divisors.end(), divisor) == o.divisors.end()) continue;
      if (o.rect.x < area.x || o.rect.y < area.y || right_of(o.rect) > right_of(area) ||
          bottom_of(o.rect) > bottom_of(area))
        continue;
      // The words share the line's width by their lengths, one character's width between them.
      std::vector<std::string> words;
      std::istringstream split(o.text);
      for (std::string word; split >> word;) words.push_back(word);
      if (words.empty()) continue;
      // Counts letters plus one gap between each pair of words: "Save as" over width 70 counts 7,
      // so per is 10, "Save" spans 40 and "as" starts 50 in with width 20.
      std::size_t chars = words.size() - 1;
      for (const auto& word : words) chars += word.size();
      const double per = static_cast<double>(o.rect.width) / static_cast<double>(chars);
      OcrLine line;
      double x = o.rect.x;
      for (const auto& word : words) {
        if (!line.text.empty()) line.text += ' ';
        line.text += word;
        const double width = per * word.size();
        line.words.push_back({word, static_cast<float>((x - source.left) / t),
                              static_cast<float>((o.rect.y - source.top) / t), static_cast<float>(width / t),
                              static_cast<float>(o.rect.height / t)});
        x += width + per;
      }
      lines.push_back(std::move(line));
    }
    // The journal records the divisor used and how many lines passed the filters.
    note(fmt::format("ocr at 1/{} found {} lines", divisor, lines.size()));
    return lines;
  }

  // ---- input ----
  base::Result<void> set_cursor(std::int32_t x, std::int32_t y) override {
    if (input_error) return base::fail(*input_error);
    cursor = {x, y};
    return {};
  }
  // Picks the front-most shown, non-minimised window under the point, then descends from its root,
  // at each level taking the last non-offscreen control child whose bounds contain the point.
  // Returns the element index, or -1 when no window is there; `enabled` is not checked here.
  int hit(Point p) {
    for (auto h : z) {
      auto* w = win(h);
      if (!w || !shown(*w) || w->minimised || !contains(w->rect, p)) continue;
      int best = w->root;
      for (bool deeper = true; deeper;) {
        deeper = false;
        std::vector<int> kids;
        control_children(elems[best], kids);
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
          const auto& e = elems[*it];
          if (!e.offscreen && contains(e.bounds, p)) {
            best = *it;
            deeper = true;
            break;
          }
        }
      }
      return best;
    }
    return -1;
  }
  // The window comes forward first; a disabled element then gets nothing more. Otherwise it takes
  // focus if focusable and the first pattern it has acts: toggle, invoke, select, or expand, which
  // flips between 1 and 0 and turns any other state into 1.
  void click(Point p) {
    note(fmt::format("click {} {}", p.x, p.y));
    int id = hit(p);
    if (id < 0) return;
    auto& e = elems[id];
    auto& w = wins[e.window];
    if (!w.refuses_focus) bring_forward(w.handle);
    if (!e.enabled) return;
    if (e.focusable) focused = id;
    if (e.toggle)
      flip(e);
    else if (e.invokable)
      do_invoke(e);
    else if (e.selected)
      e.selected = true;
    else if (e.expand)
      e.expand = *e.expand == 1 ? 0 : 1;
  }
  // Encodes one code point as UTF-8, journals it, and appends it to the focused element's value,
  // replacing that value when select-all is pending.
  void type_char(char32_t c) {
    std::string text;
    if (c < 0x80) {
      text = static_cast<char>(c);
    } else {
      // UTF-8 of one scalar value.
      if (c < 0x800) {
        text += static_cast<char>(0xC0 | (c >> 6));
      } else if (c < 0x10000) {
        text += static_cast<char>(0xE0 | (c >> 12));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      } else {
        text += static_cast<char>(0xF0 | (c >> 18));
        text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      }
      // The last continuation byte is shared by all three multi-byte lengths: 0xE9 gives 0xC3 then
      // 0xA9.
      if (c >= 0x80) text += static_cast<char>(0x80 | (c & 0x3F));
    }
    note("char " + text);
    if (focused < 0 || elems[focused].gone) return;
    auto& e = elems[focused];
    if (select_all) e.value.clear();
    select_all = false;
    e.value += text;
  }
  // With `input_error` set, nothing is sent and the error is returned. A left-button down records
  // the cursor; the matching up journals a drag when the cursor moved and clicks otherwise.
  SendOutcome send(const std::vector<InputEvent>& events) override {
    if (input_error) return {0, *input_error};
    for (const auto& ev : events) {
      if (ev.kind == InputEvent::Kind::mouse) {
        if (ev.mouse_flags & kMouseLeftDown) mouse_down = cursor;
        if (ev.mouse_flags & kMouseLeftUp) {
          if (mouse_down && *mouse_down != cursor)
            note(fmt::format("drag {} {} -> {} {}", mouse_down->x, mouse_down->y, cursor.x, cursor.y));
          else
            click(cursor);
          mouse_down.reset();
        }
        continue;
      }
      const bool up = ev.key_flags & kKeyUp;
      // Unicode events carry one UTF-16 unit in `scan`, and key-ups are ignored. A high surrogate
      // waits for its low half: 0xD83D then 0xDE00 gives 0x1F600, and a low half with no high one
      // is dropped.
      if (ev.key_flags & kKeyUnicode) {
        if (up) continue;
        const char16_t u = ev.scan;
        if (u >= 0xD800 && u < 0xDC00) {
          pending_high = u;
        } else if (u >= 0xDC00 && u < 0xE000) {
          if (pending_high) type_char(0x10000 + ((char32_t(pending_high) - 0xD800) << 10) + (u - 0xDC00));
          pending_high = 0;
        } else {
          type_char(u);
        }
        continue;
      }
      // Every other key is journalled. Key 0x11 tracks `ctrl`, 0x41 pressed with it sets
      // select-all, and 0x2E or 0x08 clears the focused value under select-all or otherwise
      // removes its last byte.
      note(fmt::format("key {} {:#04x}{}", up ? "up" : "down", ev.vk, ev.key_flags & kKeyExtended ? " ext" : ""));
      if (ev.vk == 0x11) ctrl = !up;
      if (up) continue;
      if (ctrl && ev.vk == 0x41) select_all = true;
      if ((ev.vk == 0x2E || ev.vk == 0x08) && focused >= 0) {
        auto& e = elems[focused];
        if (select_all)
          e.value.clear();
        else if (!e.value.empty())
          e.value.pop_back();
        select_all = false;
      }
    }
    return {events.size(), {}};
  }
  std::uint32_t double_click_time_ms() override { return double_click; }
  // Lower-case letters map to their upper-case code, upper-case letters to that code with 0x100
  // added, and unmapped characters to nullopt.
  std::optional<std::uint16_t> key_for_char(char16_t c) override {
    if (c >= 'a' && c <= 'z') return static_cast<std::uint16_t>(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z') return static_cast<std::uint16_t>(0x100 | c);
    if (c >= '0' && c <= '9') return static_cast<std::uint16_t>(c);
    if (c == ' ') return std::uint16_t{0x20};
    if (c == '+') return std::uint16_t{0x1BB};
    if (c == '=') return std::uint16_t{0xBB};
    if (c == '-') return std::uint16_t{0xBD};
    return std::nullopt;
  }
  // The scan code is simply the virtual key.
  std::uint16_t scan_code(std::uint16_t vk) override { return vk; }

  // ---- app sources ----
  std::vector<ShortcutFind> shortcuts() override { return shortcut_finds; }
  std::vector<AppPathFind> app_paths() override { return app_path_finds; }
  std::vector<PackagedFind> packaged() override { return packaged_finds; }
  std::optional<std::string> file_description(const std::string& path) override {
    auto it = descriptions.find(path);
    if (it == descriptions.end()) return std::nullopt;
    return it->second;
  }
  // The Windows rule: a drive letter and a separator, or a UNC or device path, naming an
  // existing .exe file.
  bool is_program(const std::string& path) override {
    // The extension compares without regard to case and a leading dot is not one, so
    // "C:\Apps\Tool.EXE" qualifies if listed while "Tool.exe" or "C:\Apps\.exe" do not.
    auto sep = [](char c) { return c == '\\' || c == '/'; };
    const bool absolute = (path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
                           sep(path[2])) ||
                          (path.size() >= 2 && sep(path[0]) && sep(path[1]));
    const auto name = path.substr(path.find_last_of("\\/") == std::string::npos ? 0 : path.find_last_of("\\/") + 1);
    const auto dot = name.rfind('.');
    std::string ext = dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot + 1);
    for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return absolute && ext == "exe" && is_file(path);
  }
  // Scripted programs count as files even when not listed under "files".
  bool is_file(const std::string& path) override { return files.contains(path) || programs.contains(path); }
  bool is_directory(const std::string& path) override { return dirs.contains(path); }
  // Names compare without regard to case; with several such matches, the first in the map's order
  // wins.
  std::optional<std::string> environment(const std::string& name) override {
    for (const auto& [k, v] : env)
      if (k.size() == name.size() && std::equal(k.begin(), k.end(), name.begin(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
          }))
        return v;
    return std::nullopt;
  }

  // Programs are loaded before the "running" entries, which must name one of them, and the tray's
  // journal pointers are set last. Tray choices "pause" and "stop sharing" become ids 1001 and
  // 1002; any other text throws, as do unknown roles and bad rectangles.
  void load(const Json& s) {
    if (s.contains("screen")) screen = rect_of(s["screen"]);
    session = s.value("session", session);
    interactive = s.value("interactive", interactive);
    double_click = s.value("double_click_ms", double_click);
    reuse_pids = s.value("reuse_pids", false);
    if (s.contains("journal")) journal_file = s["journal"].get<std::string>();
    if (s.contains("automation_error")) automation_error = s["automation_error"].get<std::string>();
    if (s.contains("capture_error")) capture_error = s["capture_error"].get<std::string>();
    if (s.contains("input_error")) input_error = s["input_error"].get<std::string>();
    if (s.contains("ocr")) {
      const auto& o = s["ocr"];
      if (o.contains("missing")) ocr_missing = o["missing"].get<std::string>();
      if (o.contains("error")) ocr_error = o["error"].get<std::string>();
      max_dimension = o.value("max_dimension", max_dimension);
    }
    programs = s.value("programs", Json::object());
    if (s.contains("apps")) {
      const auto& a = s["apps"];
      for (const auto& x : a.value("shortcuts", Json::array()))
        shortcut_finds.push_back({text_of(x, "title"), text_of(x, "target"), text_of(x, "args"), text_of(x, "workdir")});
      for (const auto& x : a.value("app_paths", Json::array()))
        app_path_finds.push_back({text_of(x, "key"), text_of(x, "value")});
      for (const auto& x : a.value("packaged", Json::array()))
        packaged_finds.push_back({text_of(x, "title"), text_of(x, "parsing_name")});
      descriptions = a.value("descriptions", std::map<std::string, std::string>{});
      env = a.value("env", std::map<std::string, std::string>{});
      for (const auto& f : a.value("files", std::vector<std::string>{})) files.insert(f);
      for (const auto& d : a.value("dirs", std::vector<std::string>{})) dirs.insert(d);
    }
    // An entry is a program name, or an object with "program", "args", "account" ("own" unless
    // given otherwise) and "session".
    for (const auto& entry : s.value("running", Json::array())) {
      const auto r = entry.is_string() ? entry.get<std::string>() : text_of(entry, "program");
      auto it = programs.find(r);
      if (it == programs.end()) throw std::runtime_error("running program " + r + " is not among the programs");
      const int index = start_program(r, *it, r);
      if (entry.is_object()) {
        auto& p = procs[index];
        p.args = entry.value("args", std::vector<std::string>{});
        p.same_account = entry.value("account", std::string("own")) == "own";
        p.session = entry.value("session", p.session);
      }
    }
    for (const auto& c : s.value("tray", Json::array())) {
      const auto item = text_of(c, "choose");
      const std::uint32_t id = item == "pause" ? 1001 : item == "stop sharing" ? 1002 : 0;
      if (id == 0) throw std::runtime_error("a tray choice is \"pause\" or \"stop sharing\"");
      tray.script.push_back({text_of(c, "when", "start"), id});
    }
    tray.journal = &journal;
    tray.journal_mutex = &journal_mutex;
  }
};

SimDesktop::SimDesktop() : model_(std::make_unique<Model>()) {}
// A scenario may ask for the journal in a file, so that a test that runs the worker as a
// process can see what reached the desktop and what was left running.
SimDesktop::~SimDesktop() {
  // Without a "journal" path nothing is written; otherwise each journal line, then "running" with
  // each live process's image.
  if (!model_->journal_file) return;
  std::ofstream out(*model_->journal_file);
  for (const auto& line : journal()) out << line << "\n";
  for (const auto& image : running_images()) out << "running " << image << "\n";
}

// Any exception from load becomes a failed result, and the partly loaded desktop is discarded.
base::Result<std::unique_ptr<SimDesktop>> SimDesktop::from_scenario(const Json& scenario) {
  std::unique_ptr<SimDesktop> desktop(new SimDesktop());
  try {
    desktop->model_->load(scenario);
  } catch (const std::exception& e) {
    return base::fail(std::string("desktop scenario: ") + e.what());
  }
  return desktop;
}

// JSON parse errors are caught here and reported the same way as load errors.
base::Result<std::unique_ptr<SimDesktop>> SimDesktop::from_file(const std::string& path) {
  std::ifstream in(path);
  if (!in) return base::fail("desktop scenario: cannot read " + path);
  try {
    return from_scenario(Json::parse(in));
  } catch (const std::exception& e) {
    return base::fail(std::string("desktop scenario: ") + e.what());
  }
}

// Every view but the tray and the clock is the same model object, so they share all state.
Windows& SimDesktop::windows() { return *model_; }
Processes& SimDesktop::processes() { return *model_; }
UiTree& SimDesktop::ui() { return *model_; }
Screen& SimDesktop::screen() { return *model_; }
OcrEngine& SimDesktop::ocr() { return *model_; }
Input& SimDesktop::input() { return *model_; }
TrayIcon& SimDesktop::tray() { return model_->tray; }
AppSources& SimDesktop::apps() { return *model_; }
Clock& SimDesktop::clock() { return model_->clock; }

// Copies the journal under its mutex, so the caller can read it while the tray thread writes.
std::vector<std::string> SimDesktop::journal() const {
  std::lock_guard lock(model_->journal_mutex);
  return model_->journal;
}

// Images of the live processes, in start order.
std::vector<std::string> SimDesktop::running_images() const {
  std::vector<std::string> out;
  for (const auto& p : model_->procs)
    if (p.alive) out.push_back(p.image);
  return out;
}

// The first element with that automation id that is not gone, which excludes elements of closed
// windows; an element without the value pattern gives an empty string.
std::optional<std::string> SimDesktop::value_of(const std::string& automation_id) const {
  for (const auto& e : model_->elems)
    if (e.automation_id == automation_id && !e.gone) return e.value;
  return std::nullopt;
}

}  // namespace mvd::platform::sim
