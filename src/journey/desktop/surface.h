#pragma once
// The desktop surface: a journey's app opened in the desktop worker. Every operation is
// one request through the shared worker client (the window wait polls); the worker
// carries it out, and its verdicts and the client's errors become step errors.

#include <chrono>
#include <memory>
#include <string>

#include "desktop/client.h"
#include "journey/verbs/verbs.h"

namespace mvd::journey {

class RunState;

inline constexpr std::chrono::milliseconds kDesktopPollInterval{150};
inline constexpr std::chrono::milliseconds kDesktopSettle{250};
inline constexpr std::chrono::seconds kDesktopCloseLimit{10};

class DesktopSurface final : public SurfaceOperations {
 public:
  // Opens the app in the worker; `context` says who drives it ("journey {name}"). No
  // time limit of its own.
  static Op<std::unique_ptr<DesktopSurface>> open(std::shared_ptr<desktop::DesktopClient> client,
                                                  std::shared_ptr<RunState> run, std::string app, std::string context);

  SurfaceKind kind() const override { return SurfaceKind::desktop; }
  const std::string& app() const { return app_; }

  Op<void> navigate(std::string url) override;
  Op<std::string> screenshot(ImageFormat format) override;
  Op<base::Json> snapshot() override;
  boost::asio::awaitable<base::Json> location() override;
  Op<std::optional<ElementHandle>> wait_for(const Selector& selector, WaitState state,
                                            base::MonoTime deadline) override;
  Op<base::Json> describe(const ElementHandle& element, const Selector& selector) override;
  // Asks the worker to close the app, waiting at most kDesktopCloseLimit; never fails.
  boost::asio::awaitable<void> close() override;

  Op<std::optional<ElementHandle>> find(const Selector& selector) override;
  Op<std::string> wait_for_url(std::string pattern, base::MonoTime deadline) override;
  Op<std::string> wait_for_window(std::string title, base::MonoTime deadline) override;
  Op<void> click(const ElementHandle& element, std::uint32_t count) override;
  Op<void> click_at(double x, double y) override;
  Op<void> drag(const ElementHandle& from, const ElementHandle& to) override;
  Op<void> fill(const ElementHandle& element, std::string text) override;
  Op<void> clear(const ElementHandle& element) override;
  Op<void> press(std::string combination) override;
  Op<void> type_text(std::string text) override;
  Op<std::string> read_text(const std::optional<ElementHandle>& element) override;
  Op<void> settle() override;

 private:
  DesktopSurface(std::shared_ptr<desktop::DesktopClient> client, std::shared_ptr<RunState> run, std::string app)
      : client_(std::move(client)), run_(std::move(run)), app_(std::move(app)) {}

  // One action whose answer is not looked at.
  Op<void> act(desktop::Op op);

  std::shared_ptr<desktop::DesktopClient> client_;
  std::shared_ptr<RunState> run_;
  std::string app_;
};

}  // namespace mvd::journey
