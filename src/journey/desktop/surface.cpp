/*
 * Carries out journey steps on a desktop app through the worker client. open sends one Open
 * request and builds the surface only when that request succeeds. After that, element actions
 * first refuse handles of another surface kind, turn the handle into the worker's numeric id and
 * send one request, while the waits poll at kDesktopPollInterval. Client errors go through
 * desktop_step_error, and close discards its outcome.
 */
#include "journey/desktop/surface.h"

#include <algorithm>

#include "base/async/deadline.h"
#include "base/base64.h"
#include "journey/desktop/values.h"
#include "journey/run/run_state.h"

namespace mvd::journey {

namespace {

ElementHandle handle_of(const desktop::Element& element) {
  // A handle records the surface kind, the element as the worker's value and its visibility, so
  // later actions can refuse it on another surface and recover its id.
  return ElementHandle{SurfaceKind::desktop, desktop::element_to_value(element), element.visible};
}

// The worker's id of an element this surface found; its description was written by us.
std::uint32_t id_of(const ElementHandle& element) {
  const auto id = element.element.find("id");
  // 0 when the value has no id or the id is not an unsigned number.
  return id != element.element.end() && id->is_number_unsigned() ? id->get<std::uint32_t>() : 0;
}

std::string_view state_name(WaitState state) {
  switch (state) {
    case WaitState::visible: return "visible";
    // attached is reported as present.
    case WaitState::attached: return "present";
    case WaitState::hidden: return "hidden";
  }
  // Reached only for a value outside the three enumerators.
  return "visible";
}

}  // namespace

SurfaceOperations::Op<std::unique_ptr<DesktopSurface>> DesktopSurface::open(std::shared_ptr<desktop::DesktopClient> client,
                                                                      std::shared_ptr<RunState> run, std::string app,
                                                                      std::string context) {
  desktop::Op operation = desktop::op::Open{app, std::move(context)};
  auto window = co_await client->request(std::move(operation), &desktop::desktop_window_from_value);
  // The window answer is only checked for success; the surface keeps just the client, the run and
  // the app name.
  if (!window) co_return desktop_step_error(window.error());
  co_return std::unique_ptr<DesktopSurface>(new DesktopSurface(std::move(client), std::move(run), std::move(app)));
}

SurfaceOperations::Op<void> DesktopSurface::act(desktop::Op op) {
  auto answer = co_await client_->call(std::move(op));
  if (!answer) co_return desktop_step_error(answer.error());
  co_return base::ok();
}

SurfaceOperations::Op<void> DesktopSurface::navigate(std::string) {
  // Desktop surfaces have no URL, so this always fails with a step error.
  co_return StepError::error("app.navigate is for browser journeys");
}

SurfaceOperations::Op<std::string> DesktopSurface::screenshot(ImageFormat format) {
  desktop::op::Screenshot op;
  // Quality is clamped before narrowing, so 150 becomes 100 and -5 becomes 0; a non-JPEG request
  // leaves the field at its default.
  if (format.jpeg) op.jpeg_quality = static_cast<std::uint8_t>(std::clamp(format.quality, 0, 100));
  auto image = co_await client_->request(std::move(op), &desktop::image_from_value);
  if (!image) co_return desktop_step_error(image.error());
  // The worker sends the image as base64; a bad encoding fails the step with a screenshot: prefix.
  auto bytes = base::base64_decode_checked(image->data);
  if (!bytes) co_return StepError::error("screenshot: " + bytes.error().message);
  co_return std::move(*bytes);
}

SurfaceOperations::Op<base::Json> DesktopSurface::snapshot() {
  desktop::Op operation = desktop::op::Snapshot{};
  auto tree = co_await client_->call(std::move(operation));
  if (!tree) co_return desktop_step_error(tree.error());
  co_return std::move(tree.value());
}

boost::asio::awaitable<base::Json> DesktopSurface::location() {
  auto windows = co_await client_->windows();
  std::string title;
  // Never fails: a failed or empty window list leaves the title empty, and otherwise the first
  // listed window supplies it.
  if (windows && !windows->empty()) title = windows->front().title;
  base::Json out = base::Json::object();
  out["app"] = app_;
  out["title"] = std::move(title);
  co_return out;
}

SurfaceOperations::Op<std::optional<ElementHandle>> DesktopSurface::wait_for(const Selector& selector, WaitState state,
                                                                       base::MonoTime deadline) {
  // Delegates to the shared poller at kDesktopPollInterval, passing the state's name for its
  // messages.
  co_return co_await poll_for_state(*this, *run_, selector, state, deadline, kDesktopPollInterval, state_name(state));
}

SurfaceOperations::Op<base::Json> DesktopSurface::describe(const ElementHandle& element, const Selector& selector) {
  if (auto refused = foreign_element(kind(), element)) co_return std::move(*refused);
  // The handle's value is parsed back into an element record; a malformed one is an unexpected
  // worker error.
  auto record = desktop::element_from_value(element.element);
  if (!record) co_return desktop_step_error(desktop::DesktopError::unexpected(record.error()));
  co_return describe_desktop_element(*record, selector);
}

boost::asio::awaitable<void> DesktopSurface::close() {
  desktop::Op operation = desktop::op::Close{};
  // The close is bounded by kDesktopCloseLimit measured with the run's clock, and its result is
  // discarded.
  auto closing = base::with_timeout(client_->call(std::move(operation)), kDesktopCloseLimit, run_->time());
  (void)co_await std::move(closing);
}

SurfaceOperations::Op<std::optional<ElementHandle>> DesktopSurface::find(const Selector& selector) {
  MVD_CO_TRY_LET(query, to_desktop_query(selector));
  // The worker is given the run's remaining time in milliseconds as the find's limit, which is 0
  // once the deadline has passed.
  desktop::Op operation = desktop::op::Find{std::move(query), time_left_ms(run_->deadline(), run_->time().now())};
  auto answer = co_await client_->call(std::move(operation));
  if (!answer) co_return desktop_step_error(answer.error());
  // A null answer means no match, which gives an empty result, not an error.
  if (answer->is_null()) co_return std::optional<ElementHandle>();
  auto element = desktop::element_from_value(answer.value());
  if (!element) co_return desktop_step_error(desktop::DesktopError::unexpected(element.error()));
  co_return std::optional<ElementHandle>(handle_of(*element));
}

SurfaceOperations::Op<std::string> DesktopSurface::wait_for_url(std::string, base::MonoTime) {
  co_return StepError::error(std::string(kUrlWaitOnDesktop));
}

SurfaceOperations::Op<std::string> DesktopSurface::wait_for_window(std::string title, base::MonoTime deadline) {
  // The worker tells no window's opening, so the list is read again after each pause.
  ReadWindowTitles read_titles = [this]() -> Op<std::vector<std::string>> {
    auto windows = co_await client_->windows();
    if (!windows) co_return desktop_step_error(windows.error());
    std::vector<std::string> titles;
    for (auto& window : windows.value()) titles.push_back(std::move(window.title));
    co_return titles;
  };
  // The poll is awaited within this call, so the captured this stays valid throughout.
  auto waiting = poll_for_window(*run_, std::move(read_titles), std::move(title), deadline, kDesktopPollInterval);
  co_return co_await std::move(waiting);
}

SurfaceOperations::Op<void> DesktopSurface::click(const ElementHandle& element, std::uint32_t count) {
  if (auto refused = foreign_element(kind(), element)) co_return std::move(*refused);
  // A handle without a usable id is sent as element 0.
  desktop::Op operation = desktop::op::Click{id_of(element), count};
  co_return co_await act(std::move(operation));
}

SurfaceOperations::Op<void> DesktopSurface::click_at(double x, double y) {
  // A point click always sends a single click.
  desktop::Op operation = desktop::op::ClickAt{x, y, 1};
  co_return co_await act(std::move(operation));
}

SurfaceOperations::Op<void> DesktopSurface::drag(const ElementHandle& from, const ElementHandle& to) {
  if (auto refused = foreign_element(kind(), from)) co_return std::move(*refused);
  if (auto refused = foreign_element(kind(), to)) co_return std::move(*refused);
  desktop::Op operation = desktop::op::Drag{id_of(from), id_of(to)};
  co_return co_await act(std::move(operation));
}

SurfaceOperations::Op<void> DesktopSurface::fill(const ElementHandle& element, std::string text) {
  if (auto refused = foreign_element(kind(), element)) co_return std::move(*refused);
  desktop::Op operation = desktop::op::Fill{id_of(element), std::move(text)};
  co_return co_await act(std::move(operation));
}

SurfaceOperations::Op<void> DesktopSurface::clear(const ElementHandle& element) {
  if (auto refused = foreign_element(kind(), element)) co_return std::move(*refused);
  desktop::Op operation = desktop::op::Clear{id_of(element)};
  co_return co_await act(std::move(operation));
}

SurfaceOperations::Op<void> DesktopSurface::press(std::string combination) {
  desktop::Op operation = desktop::op::Press{std::move(combination)};
  co_return co_await act(std::move(operation));
}

SurfaceOperations::Op<void> DesktopSurface::type_text(std::string text) {
  desktop::Op operation = desktop::op::Type{std::move(text)};
  co_return co_await act(std::move(operation));
}

SurfaceOperations::Op<std::string> DesktopSurface::read_text(const std::optional<ElementHandle>& element) {
  desktop::op::ReadText op;
  // As with find, the read is limited by the run's remaining time.
  op.timeout_ms = time_left_ms(run_->deadline(), run_->time().now());
  if (element) {
    if (auto refused = foreign_element(kind(), *element)) co_return std::move(*refused);
    // Without an element, the op's element field is left unset.
    op.element = id_of(*element);
  }
  auto text = co_await client_->request(std::move(op), &desktop::text_from_value);
  if (!text) co_return desktop_step_error(text.error());
  co_return std::move(text.value());
}

SurfaceOperations::Op<void> DesktopSurface::settle() {
  // A fixed pause of kDesktopSettle, 250 ms, on the run's clock.
  co_await run_->time().sleep_for(kDesktopSettle);
  co_return base::ok();
}

}  // namespace mvd::journey
