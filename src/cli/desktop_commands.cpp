/*
 * Runs the two desktop subcommands by starting a local worker session, sending it requests and
 * printing what it answers. start_local_desktop_worker finds the worker program and spawns a
 * session. list_apps and inspect_app each start their own session, send their requests in order
 * and call let_go on every path that got a session. The two command functions run these coroutines
 * on the executor and block on their futures. A failure text becomes an "error:" line on err and
 * the matching exit status.
 */
#include "cli/desktop_commands.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "base/async/deadline.h"
#include "base/base64.h"
#include "base/os_error.h"
#include "desktop/session_start.h"
#include "journey/model/snapshot.h"
#include "platform/sessions.h"

namespace mvd::cli {

namespace {

// Limits how long the Close request at the end of inspect_app may take, so a worker that never
// answers cannot hold up the command.
constexpr std::chrono::seconds kInspectCloseLimit{10};

// Has two failure paths. A failed program lookup returns early through MVD_CO_TRY_LET. A failed
// spawn is turned into a plain failure that carries the spawn error's display text.
base::Awaitable<base::Result<std::shared_ptr<desktop::WorkerSession>>> start_local_desktop_worker(
    const LocalWorkerSetup& setup) {
  MVD_CO_TRY_LET(program, desktop::worker_program(setup.program));
  auto started = co_await desktop::WorkerSession::spawn(program, false, setup.client);
  if (!started) co_return base::fail(started.error().display());
  co_return std::move(started.value());
}

// Writes bytes to path in binary mode, replacing any file already there. errno is saved right
// after fwrite because fclose may overwrite it. When the write fell short, that saved code is
// reported; otherwise fclose's own code is reported. Past a successful fopen, the file is closed
// on every path.
base::Result<void> write_file(const std::string& path, const std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return base::fail(base::os_error_text(errno));
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  const int error = errno;
  if (std::fclose(file) != 0 || !written) return base::fail(base::os_error_text(written ? errno : error));
  return base::ok();
}

// Holds the result of list_apps: apps is set on success, and otherwise failure holds the text for
// the error line.
struct AppsOutcome {
  std::optional<std::vector<desktop::App>> apps;
  std::string failure;
};

// Takes setup by value, so the coroutine frame owns its own copy across suspensions.
base::Awaitable<AppsOutcome> list_apps(LocalWorkerSetup setup) {
  auto session = co_await start_local_desktop_worker(setup);
  if (!session) co_return AppsOutcome{std::nullopt, session.error().message};
  desktop::Op operation = desktop::op::Apps{};
  auto apps = co_await (*session)->request(std::move(operation), &desktop::apps_from_value);
  // The worker is let go before anything is printed.
  co_await (*session)->let_go();
  // The request's result is examined only after let_go, so the worker is released on success and
  // on failure alike.
  if (!apps) co_return AppsOutcome{std::nullopt, apps.error().display()};
  co_return AppsOutcome{std::move(apps.value()), {}};
}

// Prints as it goes; the text is the error line's message when something fails.
base::Awaitable<std::string> inspect_app(cli::DesktopInspectArgs args, LocalWorkerSetup setup, std::ostream& out,
                                         std::ostream& err) {
  // A failed start returns before any session exists, so there is nothing to close.
  auto started = co_await start_local_desktop_worker(setup);
  if (!started) co_return started.error().message;
  auto session = std::move(*started);
  // Captures by reference, which holds because the lambda is awaited at once below, while args,
  // session and the streams are still alive. Any failed step returns its text and skips the steps
  // after it.
  auto inspect = [&]() -> base::Awaitable<std::string> {
    desktop::Op open = desktop::op::Open{args.app, "inspect"};
    auto window = co_await session->request(std::move(open), &desktop::desktop_window_from_value);
    if (!window) co_return window.error().display();
    // The window line goes to err, which keeps out for the rendered element tree alone.
    err << fmt::format("{} ({}, pid {})\n", window->title, window->process, window->process_id);
    err.flush();
    desktop::Op snapshot = desktop::op::Snapshot{};
    auto tree = co_await session->request(std::move(snapshot), &desktop::node_from_value);
    if (!tree) co_return tree.error().display();
    // Converts the snapshot node back to a generic value and renders it as text.
    out << journey::render_snapshot(desktop::node_to_value(tree.value()));
    out.flush();
    if (args.screenshot) {
      desktop::Op screenshot = desktop::op::Screenshot{};
      auto image = co_await session->request(std::move(screenshot), &desktop::image_from_value);
      if (!image) co_return image.error().display();
      // The screenshot arrives base64-encoded. A malformed payload fails here, before any file is
      // opened.
      auto bytes = base::base64_decode_checked(image->data);
      if (!bytes) co_return bytes.error().message;
      const auto path = args.screenshot->string();
      if (auto written = write_file(path, *bytes); !written) co_return written.error().message;
      err << fmt::format("screenshot: {} ({}\u00d7{})\n", path, image->width, image->height);
      err.flush();
    }
    co_return std::string();
  };
  auto failure = co_await inspect();
  // The app is closed after a failure too, so that it is not left open on the desktop.
  desktop::Op close = desktop::op::Close{};
  auto closing = base::with_timeout(session->call(std::move(close)), kInspectCloseLimit);
  auto closed = co_await std::move(closing);
  // Only a Close that came back with an error is reported, and only when no earlier step failed.
  // An earlier failure keeps its own text.
  if (failure.empty() && closed && !*closed) failure = closed->error().display();
  co_await session->let_go();
  co_return failure;
}

}  // namespace

// Example: apps named "a" and "finder" give a NAME column 6 wide. KIND is padded to 8 but never
// cut, so a longer kind pushes TITLE to the right.
std::string apps_table(const std::vector<desktop::App>& apps) {
  // Widths count bytes, as the names are measured.
  auto padded = [](std::string_view text, std::size_t width) {
    std::string out(text);
    if (out.size() < width) out.append(width - out.size(), ' ');
    return out;
  };
  std::size_t width = 4;
  for (const auto& app : apps) width = std::max(width, app.name.size());
  std::string out = padded("NAME", width) + "  " + padded("KIND", 8) + "  TITLE\n";
  for (const auto& app : apps) out += padded(app.name, width) + "  " + padded(app.kind, 8) + "  " + app.title + "\n";
  return out;
}

int desktop_apps_command(const cli::DesktopAppsArgs& args, const base::Executor& runtime, std::ostream& out,
                         std::ostream& err, const LocalWorkerSetup& setup) {
  // Blocks the calling thread until list_apps has finished on runtime.
  auto outcome = base::spawn_future(runtime, list_apps(setup)).get();
  if (!outcome.apps) {
    err << "error: " << outcome.failure << "\n";
    err.flush();
    return kDesktopAppsFailed;
  }
  // With the json flag the apps are printed as pretty JSON followed by a newline; otherwise they
  // are printed as the aligned table.
  if (args.json) {
    out << desktop::write_apps_json_pretty(*outcome.apps) << "\n";
  } else {
    out << apps_table(*outcome.apps);
  }
  out.flush();
  return 0;
}

int desktop_inspect_command(const cli::DesktopInspectArgs& args, const base::Executor& runtime, std::ostream& out,
                            std::ostream& err, const LocalWorkerSetup& setup) {
  // Blocks until inspect_app finishes. An empty text means every step, including Close, succeeded.
  auto failure = base::spawn_future(runtime, inspect_app(args, setup, out, err)).get();
  if (!failure.empty()) {
    err << "error: " << failure << "\n";
    err.flush();
    return kDesktopInspectFailed;
  }
  return 0;
}

}  // namespace mvd::cli
