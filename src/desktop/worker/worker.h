#pragma once
// What the desktop worker keeps between requests, and the desktop it works on.

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "desktop/app_catalogue.h"
#include "desktop/worker/element_registry.h"
#include "desktop/worker/tray.h"
#include "platform/desktop/desktop.h"

namespace mvd::desktop::worker {

namespace pd = platform::desktop;

struct WorkerState {
  std::optional<ResolvedApp> app;
  // The process the last open started, held from start to termination so that its id
  // is never trusted after it has ended.
  std::unique_ptr<pd::Process> process;
  pd::WindowHandle main_window = 0;
  pd::WindowHandle target_window = 0;
};

class Worker {
 public:
  // `log` writes one line to standard error; a line feed or carriage return inside it
  // is escaped so that no text of the desktop can forge a line of its own.
  Worker(pd::Desktop& desktop, Tray& tray, std::function<void(std::string_view)> log)
      : desktop(desktop), tray(tray), catalogue(desktop.apps(), desktop.clock()), log_(std::move(log)) {}

  pd::Desktop& desktop;
  Tray& tray;
  ElementRegistry registry;
  WorkerState state;
  AppCatalogue catalogue;

  void log(std::string_view line);
  pd::Clock& clock() { return desktop.clock(); }

 private:
  std::function<void(std::string_view)> log_;
};

// The text with CR and LF written as \r and \n.
std::string one_line(std::string_view text);

}  // namespace mvd::desktop::worker
