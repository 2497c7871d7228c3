#pragma once
// Everything the desktop worker needs of the desktop it drives, and how a worker finds
// its desktop.

#include <memory>

#include "base/result.h"
#include "platform/desktop/app_sources.h"
#include "platform/desktop/capture.h"
#include "platform/desktop/clock.h"
#include "platform/desktop/input.h"
#include "platform/desktop/ocr.h"
#include "platform/desktop/processes.h"
#include "platform/desktop/tray.h"
#include "platform/desktop/ui_tree.h"
#include "platform/desktop/windows.h"

namespace mvd::platform::desktop {

class Desktop {
 public:
  virtual ~Desktop() = default;
  virtual Windows& windows() = 0;
  virtual Processes& processes() = 0;
  virtual UiTree& ui() = 0;
  virtual Screen& screen() = 0;
  virtual OcrEngine& ocr() = 0;
  virtual Input& input() = 0;
  virtual TrayIcon& tray() = 0;
  virtual AppSources& apps() = 0;
  virtual Clock& clock() = 0;
};

// Test facility: a named pipe through which a test chooses items of the tray menu where
// the desktop has no notification area to show it in.
inline constexpr const char* kTrayControlVariable = "MAROVINDALE_DESKTOP_TRAY_CONTROL";

// The desktop of this session. The error says why there is none.
base::Result<std::unique_ptr<Desktop>> open_desktop();

}  // namespace mvd::platform::desktop
