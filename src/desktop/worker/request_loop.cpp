#include "desktop/worker/request_loop.h"

#include <fmt/format.h>

#include <cstdlib>
#include <iostream>
#include <mutex>

#include "base/unicode.h"
#include "base/utf8.h"
#include "desktop/worker/app_windows.h"
#include "desktop/worker/capture.h"
#include "desktop/worker/element_actions.h"
#include "desktop/worker/element_search.h"
#include "desktop/worker/input_ops.h"
#include "desktop/worker/ocr_search.h"
#include "desktop/worker/snapshot_tree.h"
#include "platform/host.h"

namespace mvd::desktop::worker {

namespace {

constexpr std::int32_t kReadTextMargin = 12;
constexpr std::string_view kPausedMessage = "journeys are paused on this desktop (its Marovindale tray icon)";

using Answer = Outcome<base::Json>;

// The end of a recognition's time, counted from now: the request has just been read.
Until until_after(const TimeLimitMs& limit) {
  if (!limit) return std::nullopt;
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(*limit);
}

base::Json method(std::string m) { return base::Json{{"method", std::move(m)}}; }

Answer open_app(Worker& worker, const op::Open& o) {
  if (worker.tray.paused()) return Failure::error(std::string(kPausedMessage));
  worker.registry.clear();
  MVD_TRY_LET(resolved, worker.catalogue.resolve(o.app));
  const auto& app = resolved;
  worker.tray.set_status(o.context ? fmt::format("{} in {}", *o.context, app.app.title) : app.app.title);
  auto window = launch_app(worker, app);
  if (!window) {
    worker.tray.set_status("idle");
    return window.error();
  }
  return desktop_window_to_value(*window);
}

Answer find(Worker& worker, const Query& query, const TimeLimitMs& limit) {
  const auto until = until_after(limit);
  if (!query.ocr) {
    auto windows = app_windows(worker, query.window);
    MVD_TRY_LET(found, find_element(worker, windows, query));
    return found ? element_to_value(*found) : base::Json(nullptr);
  }
  MVD_TRY_LET(target, input_target_window(worker));
  MVD_TRY_LET(capture, capture_screen(worker, target));
  MVD_TRY_LET(match, find_by_ocr(worker, capture, *query.ocr, until));
  if (!match) return base::Json(nullptr);
  return element_to_value(register_ocr_hit(worker, match->text, match->bounds, target));
}

Answer on_target(Worker& worker, const std::function<Answer(const pd::WindowInfo&)>& then) {
  MVD_TRY_LET(target, input_target_window(worker));
  return then(target);
}

Answer done(const Outcome<>& outcome) {
  if (!outcome) return outcome.error();
  return base::Json(nullptr);
}

Answer carry_out(Worker& worker, const Op& operation) {
  return std::visit(
      [&](const auto& o) -> Answer {
        using T = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<T, op::Hello>) {
          return base::Json(nullptr);  // answered by the caller, which knows the version
        } else if constexpr (std::is_same_v<T, op::Apps>) {
          return apps_to_value(worker.catalogue.list());
        } else if constexpr (std::is_same_v<T, op::Open>) {
          return open_app(worker, o);
        } else if constexpr (std::is_same_v<T, op::Close>) {
          worker.registry.clear();
          close_app(worker);
          worker.tray.set_status("idle");
          return base::Json(nullptr);
        } else if constexpr (std::is_same_v<T, op::Find>) {
          return find(worker, o.query, o.timeout_ms);
        } else if constexpr (std::is_same_v<T, op::Windows>) {
          return windows_to_value(window_list(worker));
        } else if constexpr (std::is_same_v<T, op::Click>) {
          MVD_TRY_LET(m, click_element(worker, o.element, o.count));
          return method(m);
        } else if constexpr (std::is_same_v<T, op::ClickAt>) {
          return on_target(worker, [&](const pd::WindowInfo& w) -> Answer {
            MVD_TRY_LET(point, window_point_to_screen(w, o.x, o.y));
            MVD_TRY(activate_window(worker, w.handle));
            return done(click_point(worker, point.x, point.y, o.count));
          });
        } else if constexpr (std::is_same_v<T, op::Drag>) {
          auto from = element_click_point(worker, o.from);
          if (!from) return from.error();
          MVD_TRY_LET(to, element_click_point(worker, o.to));
          MVD_TRY_LET(window, lookup_window(worker, o.from));
          MVD_TRY(activate_window(worker, window));
          return done(drag_points(worker, *from, to));
        } else if constexpr (std::is_same_v<T, op::Fill>) {
          MVD_TRY_LET(m, fill_element(worker, o.element, o.value));
          return method(m);
        } else if constexpr (std::is_same_v<T, op::Clear>) {
          MVD_TRY_LET(m, fill_element(worker, o.element, ""));
          return method(m);
        } else if constexpr (std::is_same_v<T, op::Press>) {
          return on_target(worker, [&](const pd::WindowInfo& w) -> Answer {
            MVD_TRY(activate_window(worker, w.handle));
            return done(press_keys(worker, o.key));
          });
        } else if constexpr (std::is_same_v<T, op::Type>) {
          return on_target(worker, [&](const pd::WindowInfo& w) -> Answer {
            MVD_TRY(activate_window(worker, w.handle));
            return done(type_text(worker, o.text));
          });
        } else if constexpr (std::is_same_v<T, op::Screenshot>) {
          return on_target(worker, [&](const pd::WindowInfo& w) -> Answer {
            MVD_TRY_LET(capture, capture_screen(worker, w));
            MVD_TRY_LET(image, encode_image(capture, o.jpeg_quality));
            return image_to_value(image);
          });
        } else if constexpr (std::is_same_v<T, op::Snapshot>) {
          auto windows = app_windows(worker, std::nullopt);
          const auto title = worker.state.app ? worker.state.app->app.title : std::string();
          return node_to_value(snapshot_tree(worker, windows, title));
        } else {
          static_assert(std::is_same_v<T, op::ReadText>);
          const auto until = until_after(o.timeout_ms);
          return on_target(worker, [&](const pd::WindowInfo& w) -> Answer {
            MVD_TRY_LET(capture, capture_screen(worker, w));
            auto image = std::move(capture);
            if (o.element) {
              MVD_TRY_LET(bounds, element_bounds(worker, *o.element));
              const pd::Rect grown{pd::sat_sub(bounds.x, kReadTextMargin), pd::sat_sub(bounds.y, kReadTextMargin),
                                   pd::sat_add(bounds.width, 2 * kReadTextMargin),
                                   pd::sat_add(bounds.height, 2 * kReadTextMargin)};
              MVD_TRY_LET(cropped, crop_capture(image, grown));
              image = std::move(cropped);
            }
            MVD_TRY_LET(text, read_text_ocr(worker, image, until));
            return base::Json(text);
          });
        }
      },
      operation);
}

}  // namespace

Hello hello_facts(Worker& worker, const std::string& version) {
  auto& windows = worker.desktop.windows();
  const auto screen = windows.virtual_screen();
  return Hello{kProtocolVersion,
               version,
               windows.current_session(),
               platform::current_user_name(),
               windows.input_desktop_is_default(),
               Rect{screen.x, screen.y, screen.width, screen.height}};
}

Response handle_request(Worker& worker, const Request& request) {
  Response response;
  response.id = request.id;
  Answer answer = std::holds_alternative<op::Hello>(request.op) ? Answer(base::Json()) : carry_out(worker, request.op);
  if (answer)
    response.ok = std::move(*answer);
  else
    response.err = answer.error();
  return response;
}

std::optional<Response> answer_line(Worker& worker, std::string_view line, const std::string& version) {
  if (base::trim_white_space(line).empty()) return std::nullopt;
  auto request = parse_request(line);
  if (!request) {
    Response response;
    response.err = Failure::error("unreadable request: " + request.error().message);
    return response;
  }
  if (std::holds_alternative<op::Hello>(request->op)) {
    Response response;
    response.id = request->id;
    response.ok = hello_to_value(hello_facts(worker, version));
    return response;
  }
  return handle_request(worker, *request);
}

LineRead read_request_line(std::istream& in, std::string& line) {
  using Traits = std::istream::traits_type;
  line.clear();
  auto* buffer = in.rdbuf();
  if (!buffer) return LineRead::end;
  bool any = false;
  bool over = false;
  for (;;) {
    const auto c = buffer->sbumpc();
    if (Traits::eq_int_type(c, Traits::eof())) {
      if (!any) return LineRead::end;
      break;
    }
    any = true;
    if (Traits::to_char_type(c) == '\n') break;
    if (over) continue;
    // One byte beyond the limit is kept for a "\r" before the line end.
    if (line.size() > kMaxRequestLine) {
      // The rest of the line is passed over, never held.
      over = true;
      std::string().swap(line);
      continue;
    }
    line.push_back(Traits::to_char_type(c));
  }
  if (over) return LineRead::too_long;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line.size() > kMaxRequestLine ? LineRead::too_long : LineRead::line;
}

int serve_desktop(const WorkerOptions& options, pd::Desktop& desktop, std::istream& in, std::ostream& out,
                  const std::function<void(std::string_view)>& err_line) {
  Tray tray(desktop.tray(), err_line);
  if (auto started = tray.start(options.paired); !started) {
    err_line("failed to spawn thread: " + one_line(started.error().message));
    return 1;
  }
  if (auto started = desktop.ui().start(); !started) {
    err_line("desktop worker: " + one_line(started.error().message));
    return 1;
  }
  Worker worker(desktop, tray, err_line);
  std::string line, written;
  for (;;) {
    const auto read = read_request_line(in, line);
    if (read == LineRead::end) break;
    std::optional<Response> response;
    if (read == LineRead::too_long) {
      response.emplace();
      response->err = Failure::error(
          fmt::format("unreadable request: the line is longer than {} bytes", kMaxRequestLine));
    } else {
      if (!base::is_valid_utf8(line)) break;
      response = answer_line(worker, line, options.version);
    }
    if (!response) continue;
    written.clear();
    written.reserve(128);
    write_response_json(*response, written);
    written += '\n';
    out.write(written.data(), static_cast<std::streamsize>(written.size()));
    out.flush();
    if (!out) break;
  }
  close_app(worker);
  tray.stop();
  return 0;
}

int run_desktop_worker(const WorkerOptions& options, base::Result<std::unique_ptr<pd::Desktop>> desktop) {
  static std::mutex err_mutex;
  auto err_line = [](std::string_view line) {
    std::lock_guard lock(err_mutex);
    std::string text(line);
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
  };
  if (!desktop) {
    err_line("desktop worker: " + desktop.error().message);
    return 1;
  }
  std::ios::sync_with_stdio(false);
  return serve_desktop(options, **desktop, std::cin, std::cout, err_line);
}

int run_desktop_worker(const WorkerOptions& options) { return run_desktop_worker(options, pd::open_desktop()); }

}  // namespace mvd::desktop::worker
