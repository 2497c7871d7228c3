#pragma once
// A simulated desktop: processes, windows with a z-order and behaviours, element trees
// with properties, patterns and behaviours, fault switches, an OCR text layer, input
// routed by hit test and focus, and a virtual clock, all over one model that a JSON
// scenario describes. It lets the desktop worker, its client and the journeys that use
// them run on a machine without a display: in process, or over real pipes through the
// test worker program (tools/sim_desktop_worker.cpp). The scenario's keys are listed in
// scenario.md beside this file.

#include <memory>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "platform/desktop/desktop.h"

namespace mvd::platform::sim {

class SimDesktop final : public desktop::Desktop {
 public:
  // The scenario as JSON; the error names what is wrong with it.
  static base::Result<std::unique_ptr<SimDesktop>> from_scenario(const base::Json& scenario);
  static base::Result<std::unique_ptr<SimDesktop>> from_file(const std::string& path);
  ~SimDesktop() override;

  desktop::Windows& windows() override;
  desktop::Processes& processes() override;
  desktop::UiTree& ui() override;
  desktop::Screen& screen() override;
  desktop::OcrEngine& ocr() override;
  desktop::Input& input() override;
  desktop::TrayIcon& tray() override;
  desktop::AppSources& apps() override;
  desktop::Clock& clock() override;

  // For tests that drive the model in process: what input reached the desktop, one
  // line per event ("click 110 205", "key down 0x11", "char a", "drag 1 2 -> 3 4").
  std::vector<std::string> journal() const;
  // The processes still running, by image path.
  std::vector<std::string> running_images() const;
  // The value of the first element with this automation id, if any.
  std::optional<std::string> value_of(const std::string& automation_id) const;

  struct Model;

 private:
  SimDesktop();
  std::unique_ptr<Model> model_;
};

}  // namespace mvd::platform::sim
