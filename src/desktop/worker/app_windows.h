#pragma once
// The open app's windows: which top-level windows belong to it, which one receives
// input, bringing one to the foreground, starting an app and waiting for its window,
// and closing it, gracefully first and then by force.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/worker/outcome.h"
#include "desktop/worker/worker.h"

namespace mvd::desktop::worker {

bool packaged_path_matches(std::string_view path, std::string_view aumid);
// A window belongs to an exe app by its process image, or by the launched process while
// that process still runs; to a packaged app by its app id or its package folder.
bool window_belongs_to_app(const ResolvedApp& app, pd::Process* launched, const pd::WindowInfo& window);
bool title_contains(std::string_view title, std::string_view filter);
// The largest by area; the later one among equals.
std::optional<pd::WindowInfo> largest_window(const std::vector<pd::WindowInfo>& windows);

std::vector<pd::WindowInfo> enum_app_windows(Worker& worker, const ResolvedApp& app, pd::Process* launched);
std::optional<pd::WindowInfo> first_ready_window(Worker& worker, const std::vector<pd::WindowInfo>& windows);

Outcome<pd::WindowInfo> input_target_window(Worker& worker);
std::vector<pd::WindowInfo> app_windows(Worker& worker, const std::optional<std::string>& filter);
std::vector<Window> window_list(Worker& worker);
Window to_window(const pd::WindowInfo& info);

Outcome<pd::Point> window_point_to_screen(const pd::WindowInfo& window, double x, double y);
Outcome<> activate_window(Worker& worker, pd::WindowHandle window);

Outcome<Window> launch_app(Worker& worker, const ResolvedApp& app);
void close_app(Worker& worker);
// A process is an instance of the app when it runs in the session under the worker's
// account and, for an exe app, runs its program with the launch's arguments.
bool is_app_instance(const ResolvedApp& app, pd::Process& process, std::uint32_t session);
// Ends every instance of the app in the worker's session.
void kill_app_processes(Worker& worker, const ResolvedApp& app);

}  // namespace mvd::desktop::worker
