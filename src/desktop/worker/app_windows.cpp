/*
 * Finds, activates, launches and closes the windows and processes of the one app the worker has
 * open, kept in worker.state as app, process, main_window and target_window. window_belongs_to_app
 * decides whether a window is the app's. For packaged apps it uses the app id or the WindowsApps
 * path; for exe apps it uses the executable path or the launched process id. launch_app closes any
 * previous app, starts the new one and polls until a window is ready, then activates it.
 * input_target_window and activate_window keep target_window on the window that should get input.
 * All waits use the worker's clock.
 */
#include "desktop/worker/app_windows.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "base/number_format.h"
#include "base/text.h"
#include "base/unicode.h"

namespace mvd::desktop::worker {

namespace {

using namespace std::chrono_literals;
constexpr auto kWindowWait = 30s;
constexpr auto kWindowPoll = 200ms;
constexpr auto kSettle = 300ms;
constexpr auto kCloseWait = 3s;
constexpr auto kClosePoll = 100ms;
constexpr auto kForegroundWait = 1s;
constexpr auto kForegroundPoll = 25ms;
// A window counts as ready once its UI element has at least this many descendants.
constexpr std::size_t kReadyDescendants = 3;

// Input-method windows never count as the app's windows.
bool is_input_method(const pd::WindowInfo& w) { return w.window_class == "MSCTFIME UI" || w.window_class == "IME"; }

std::optional<pd::WindowInfo> app_window(Worker& worker, pd::WindowHandle h) {
  // Handle 0, or no open app, gives no window.
  if (h == 0 || !worker.state.app) return std::nullopt;
  auto info = worker.desktop.windows().window_info(h);
  if (!info || !window_belongs_to_app(*worker.state.app, worker.state.process.get(), *info)) return std::nullopt;
  return info;
}

std::string describe_window(const std::optional<pd::WindowInfo>& w) {
  if (!w) return "no window";
  return fmt::format("{} ({})", base::quoted(w->title), w->process_path);
}

}  // namespace

bool packaged_path_matches(std::string_view path, std::string_view aumid) {
  // Example: aumid "Pkg_abc!App" gives package "Pkg" and publisher "abc". The path must then
  // contain "\windowsapps\pkg_" and "_abc\", both compared in lower case; with no underscore the
  // publisher is empty and "_\" is sought.
  const auto family = aumid.substr(0, aumid.find('!'));
  const auto cut = family.rfind('_');
  const auto package = cut == std::string_view::npos ? family : family.substr(0, cut);
  const auto publisher = cut == std::string_view::npos ? std::string_view() : family.substr(cut + 1);
  const auto lower_path = base::to_lower(path);
  return lower_path.find(fmt::format("\\windowsapps\\{}_", base::to_lower(package))) != std::string::npos &&
         lower_path.find(fmt::format("_{}\\", base::to_lower(publisher))) != std::string::npos;
}

bool window_belongs_to_app(const ResolvedApp& app, pd::Process* launched, const pd::WindowInfo& w) {
  if (is_input_method(w)) return false;
  if (auto* packaged = std::get_if<PackagedLaunch>(&app.launch)) {
    // An app id that matches, ignoring ASCII case, decides it first; otherwise the process path
    // must match.
    if (w.app_id && base::ascii_lower(*w.app_id) == base::ascii_lower(packaged->aumid)) return true;
    return packaged_path_matches(w.process_path, packaged->aumid);
  }
  const auto& exe = std::get<ExeLaunch>(app.launch);
  if (base::ascii_lower(w.process_path) == base::ascii_lower(exe.path)) return true;
  // A process id counts only while the process it named still runs.
  return launched && launched->id() == w.process_id && launched->running();
}

bool title_contains(std::string_view title, std::string_view filter) {
  return base::to_lower(title).find(base::to_lower(filter)) != std::string::npos;
}

std::optional<pd::WindowInfo> largest_window(const std::vector<pd::WindowInfo>& windows) {
  std::optional<pd::WindowInfo> best;
  // Starting at -1 lets a zero-area window be chosen; with >=, the last of several equal areas
  // wins.
  std::int64_t best_area = -1;
  for (const auto& w : windows) {
    // The product is taken in 64 bits, so two large int32 sides cannot overflow.
    const auto area = std::int64_t{w.rect.width} * w.rect.height;
    if (area >= best_area) {
      best_area = area;
      best = w;
    }
  }
  return best;
}

std::vector<pd::WindowInfo> enum_app_windows(Worker& worker, const ResolvedApp& app, pd::Process* launched) {
  std::vector<pd::WindowInfo> out;
  auto& windows = worker.desktop.windows();
  for (auto h : windows.top_windows()) {
    auto info = windows.window_info(h);
    if (info && window_belongs_to_app(app, launched, *info)) out.push_back(std::move(*info));
  }
  return out;
}

std::optional<pd::WindowInfo> first_ready_window(Worker& worker, const std::vector<pd::WindowInfo>& windows) {
  auto& ui = worker.desktop.ui();
  for (const auto& w : windows) {
    // Windows without a title or with no area are skipped, as are those whose element or
    // descendant count cannot be read.
    if (w.title.empty() || w.rect.width <= 0 || w.rect.height <= 0) continue;
    auto element = ui.window_element(w.handle);
    if (!element) continue;
    auto count = ui.count_descendants(*element);
    if (count && *count >= kReadyDescendants) return w;
  }
  return std::nullopt;
}

Outcome<pd::WindowInfo> input_target_window(Worker& worker) {
  auto& state = worker.state;
  if (!state.app) return Failure::error("no app is open");
  std::optional<pd::WindowInfo> target;
  // The foreground window, the remembered target and the main window are tried in that order; the
  // first that still belongs to the app wins.
  for (auto h : {worker.desktop.windows().foreground(), state.target_window, state.main_window})
    if ((target = app_window(worker, h))) break;
  if (!target) target = largest_window(enum_app_windows(worker, *state.app, state.process.get()));
  if (!target) return Failure::fail(fmt::format("{} has no open window", state.app->app.title));
  // The chosen window is remembered for the next call.
  state.target_window = target->handle;
  return *target;
}

std::vector<pd::WindowInfo> app_windows(Worker& worker, const std::optional<std::string>& filter) {
  // Called for its effect on state.target_window and for the target to put first; its failure is
  // ignored.
  auto target = input_target_window(worker);
  std::vector<pd::WindowInfo> list;
  if (worker.state.app) list = enum_app_windows(worker, *worker.state.app, worker.state.process.get());
  if (target) {
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& w) { return w.handle == target->handle; });
    // The rotation moves the target to the front and keeps the order of the others.
    if (it != list.end()) std::rotate(list.begin(), it, it + 1);
  }
  // The filter runs after the rotation and ignores case, so the target stays first only if its
  // title matches.
  if (filter)
    std::erase_if(list, [&](const pd::WindowInfo& w) { return !title_contains(w.title, *filter); });
  return list;
}

Window to_window(const pd::WindowInfo& w) {
  return Window{w.title, w.process_id, w.process_path, Rect{w.rect.x, w.rect.y, w.rect.width, w.rect.height}};
}

std::vector<Window> window_list(Worker& worker) {
  std::vector<Window> out;
  for (const auto& w : app_windows(worker, std::nullopt)) out.push_back(to_window(w));
  return out;
}

Outcome<pd::Point> window_point_to_screen(const pd::WindowInfo& w, double x, double y) {
  // Example: a window at (100, 50) of size 800×600 maps (10.7, 20.2) to (110, 70), since
  // coordinates are truncated toward zero; (800, 0) is refused because x must be below the width.
  if (std::isfinite(x) && std::isfinite(y) && x >= 0 && y >= 0 && x < w.rect.width && y < w.rect.height)
    return pd::Point{pd::sat_add(w.rect.x, static_cast<std::int32_t>(x)),
                     pd::sat_add(w.rect.y, static_cast<std::int32_t>(y))};
  return Failure::error(fmt::format("({}, {}) is outside the window ({}\u00d7{})", base::format_double_plain(x),
                                    base::format_double_plain(y), w.rect.width, w.rect.height));
}

Outcome<> activate_window(Worker& worker, pd::WindowHandle h) {
  auto& windows = worker.desktop.windows();
  auto& state = worker.state;
  auto target = app_window(worker, h);
  if (!target) return Failure::fail("the window is no longer open");
  // Checked after the window lookup, so a closed window reports "no longer open" first.
  if (!windows.input_desktop_is_default())
    return Failure::error("the desktop is locked or shows the secure desktop; input is not possible");
  const auto f = windows.foreground();
  const bool h_is_menu = target->window_class == pd::kMenuClass;
  bool open_menu = false;
  // Looks for any open menu window of the app.
  for (auto w : windows.top_windows()) {
    auto info = windows.window_info(w);
    if (info && info->window_class == pd::kMenuClass &&
        window_belongs_to_app(*state.app, state.process.get(), *info)) {
      open_menu = true;
      break;
    }
  }
  const bool f_is_app = app_window(worker, f).has_value();
  // When an app window already has the foreground and a menu is open, the target is a menu or the
  // target is in front already, focus is left alone; the target becomes the foreground window for
  // a menu and h otherwise.
  if (f_is_app && (open_menu || h_is_menu || f == h)) {
    state.target_window = h_is_menu ? f : h;
    return {};
  }
  // A menu target while a window outside the app has the foreground still sets target_window to
  // that foreground window.
  if (h_is_menu) {
    state.target_window = f;
    return {};
  }
  if (target->minimised) windows.restore(h);
  windows.bring_forward(h);
  const auto deadline = worker.clock().now() + kForegroundWait;
  std::optional<pd::WindowInfo> last;
  // Polls every 25 ms for up to 1 s until any window of the app is in front, not only h.
  for (;;) {
    const auto now_foreground = windows.foreground();
    if (app_window(worker, now_foreground)) {
      state.target_window = now_foreground;
      return {};
    }
    // The last foreground window is kept so the failure can name what holds the input.
    last = windows.window_info(now_foreground);
    if (worker.clock().now() >= deadline) break;
    worker.clock().sleep(kForegroundPoll);
  }
  return Failure::error(
      fmt::format("the app did not come to the foreground; {} has the input", describe_window(last)));
}

bool is_app_instance(const ResolvedApp& app, pd::Process& process, std::uint32_t session) {
  auto image = process.image_path();
  // A process counts only if its image path is known, it runs in the given session and under the
  // same account.
  if (!image || process.session() != session || !process.same_account()) return false;
  if (auto* packaged = std::get_if<PackagedLaunch>(&app.launch)) return packaged_path_matches(*image, packaged->aumid);
  // The program alone may be an interpreter or a launcher that runs many other things:
  // only the same program with the same arguments is this app.
  const auto& exe = std::get<ExeLaunch>(app.launch);
  if (base::ascii_lower(*image) != base::ascii_lower(exe.path)) return false;
  auto line = process.command_line();
  // The first element of the command line is skipped, and the rest must equal exe.args one by one;
  // an empty or unreadable command line never matches.
  return line && !line->empty() && std::equal(line->begin() + 1, line->end(), exe.args.begin(), exe.args.end());
}

void kill_app_processes(Worker& worker, const ResolvedApp& app) {
  const auto session = worker.desktop.windows().current_session();
  for (auto& process : worker.desktop.processes().list())
    if (is_app_instance(app, *process, session)) process->terminate();
}

void close_app(Worker& worker) {
  auto& state = worker.state;
  if (!state.app) return;
  // The app is taken out of state first, so the lookups during closing pass it explicitly.
  const auto app = std::move(*state.app);
  state.app.reset();
  auto& windows = worker.desktop.windows();
  // Each window is first asked to close, then polled for up to 3 s; the remaining instances are
  // terminated either way.
  for (const auto& w : enum_app_windows(worker, app, state.process.get())) windows.post_close(w.handle);
  const auto deadline = worker.clock().now() + kCloseWait;
  while (!enum_app_windows(worker, app, state.process.get()).empty() && worker.clock().now() < deadline)
    worker.clock().sleep(kClosePoll);
  kill_app_processes(worker, app);
  if (state.process) {
    // The launched process is terminated even if it already ended.
    state.process->terminate();
    state.process.reset();
  }
  state.main_window = 0;
  state.target_window = 0;
}

Outcome<Window> launch_app(Worker& worker, const ResolvedApp& app) {
  const auto t0 = worker.clock().now();
  close_app(worker);
  // Instances of the new app that were already running are also ended before the start.
  kill_app_processes(worker, app);
  auto& processes = worker.desktop.processes();
  // Set up as a failure; each branch below assigns it before it is used.
  base::Result<std::unique_ptr<pd::Process>> started = base::fail("");
  if (auto* exe = std::get_if<ExeLaunch>(&app.launch)) {
    started = processes.start(pd::LaunchSpec{exe->path, exe->args, exe->workdir});
    if (!started) return Failure::fail(fmt::format("starting {}: {}", exe->path, started.error().message));
  } else {
    const auto& aumid = std::get<PackagedLaunch>(app.launch).aumid;
    started = processes.activate_packaged(aumid);
    if (!started) return Failure::fail(fmt::format("starting {}: {}", aumid, started.error().message));
  }
  auto& state = worker.state;
  // State is set before polling because the window checks and activate_window read state.app and
  // state.process.
  state.app = app;
  state.process = std::move(*started);
  const auto deadline = worker.clock().now() + kWindowWait;
  for (;;) {
    auto ready = first_ready_window(worker, enum_app_windows(worker, app, state.process.get()));
    if (ready) {
      if (ready->minimised) worker.desktop.windows().restore(ready->handle);
      state.main_window = ready->handle;
      // An activation failure is only logged; the launch still succeeds.
      if (auto activated = activate_window(worker, ready->handle); !activated)
        worker.log(fmt::format("{}: {}", base::quoted(ready->title), activated.error().message));
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(worker.clock().now() - t0).count();
      worker.log(fmt::format("{} started (pid {}), window {} after {} ms", app.app.title, state.process->id(),
                             base::quoted(ready->title), ms));
      worker.clock().sleep(kSettle);
      return to_window(*ready);
    }
    // The deadline is checked after each poll, so at least one poll runs. On timeout the app is
    // closed and its state cleared.
    if (worker.clock().now() >= deadline) {
      close_app(worker);
      return Failure::fail(fmt::format("{} showed no window within {}s", app.app.title, kWindowWait.count()));
    }
    worker.clock().sleep(kWindowPoll);
  }
}

}  // namespace mvd::desktop::worker
