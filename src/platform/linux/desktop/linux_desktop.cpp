#include "platform/linux/desktop/linux_desktop.h"

#include <cstdlib>
#include <thread>

#include "platform/linux/desktop/atspi_tree.h"
#include "platform/linux/desktop/headless_tray.h"
#include "platform/linux/desktop/proc_processes.h"
#include "platform/linux/desktop/tesseract_ocr.h"
#include "platform/linux/desktop/x11_connection.h"
#include "platform/linux/desktop/x11_screen.h"
#include "platform/linux/desktop/x11_windows.h"
#include "platform/linux/desktop/xdg_apps.h"
#include "platform/linux/desktop/xtest_input.h"

namespace mvd::platform::linux_desktop {

namespace {

class SteadyClock final : public desktop::Clock {
 public:
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
  void sleep(Duration duration) override { std::this_thread::sleep_for(duration); }
};

std::string tray_control() {
  const char* path = std::getenv(desktop::kTrayControlVariable);
  return path ? std::string(path) : std::string();
}

class X11Desktop final : public desktop::Desktop {
 public:
  explicit X11Desktop(std::unique_ptr<X11Connection> x)
      : x_(std::move(x)), windows_(*x_), screen_(*x_), input_(*x_), ui_(windows_), tray_(tray_control()) {}
  desktop::Windows& windows() override { return windows_; }
  desktop::Processes& processes() override { return processes_; }
  desktop::UiTree& ui() override { return ui_; }
  desktop::Screen& screen() override { return screen_; }
  desktop::OcrEngine& ocr() override { return ocr_; }
  desktop::Input& input() override { return input_; }
  desktop::TrayIcon& tray() override { return tray_; }
  desktop::AppSources& apps() override { return apps_; }
  desktop::Clock& clock() override { return clock_; }

 private:
  std::unique_ptr<X11Connection> x_;
  X11Windows windows_;
  X11Screen screen_;
  XTestInput input_;
  AtspiTree ui_;
  HeadlessTray tray_;
  TesseractOcr ocr_;
  ProcProcesses processes_;
  XdgApps apps_;
  SteadyClock clock_;
};

}  // namespace

base::Result<std::unique_ptr<desktop::Desktop>> open_x11_desktop() {
  auto x = X11Connection::open();
  if (!x) return std::move(x).error();
  if (auto bus = AtspiTree::connect(); !bus) return std::move(bus).error();
  return std::unique_ptr<desktop::Desktop>(new X11Desktop(std::move(*x)));
}

}  // namespace mvd::platform::linux_desktop
