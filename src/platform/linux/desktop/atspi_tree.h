#pragma once
// Accessibility of an X11 desktop through AT-SPI2. An element reference holds one
// AtspiAccessible; a window's element is the application's frame that matches the X
// window by process id, name and extents, kept until an application announces a change.
// Every read first makes libatspi forget what it holds of applications that announced a
// change, so that reads are as fresh as the applications' announcements.

#include <atspi/atspi.h>

#include <map>
#include <string>

#include "platform/desktop/ui_tree.h"

namespace mvd::platform::linux_desktop {

class AtspiTree final : public desktop::UiTree {
 public:
  explicit AtspiTree(desktop::Windows& windows) : windows_(windows) {}
  // Connects to the accessibility bus; the error says why it does not answer.
  static base::Result<void> connect();

  base::Result<void> start() override { return connect(); }
  desktop::UiResult<desktop::ElementRef> window_element(desktop::WindowHandle window) override;
  desktop::UiResult<std::vector<desktop::FoundElement>> find_all(const desktop::ElementRef& root,
                                                                  const desktop::Condition& condition,
                                                                  std::size_t limit) override;
  desktop::UiResult<desktop::ElementTree> subtree(const desktop::ElementRef& root) override;
  desktop::UiResult<desktop::NameTree> descendant_names(const desktop::ElementRef& element, int depth) override;
  desktop::UiResult<std::size_t> count_descendants(const desktop::ElementRef& root) override;

  desktop::UiResult<std::int32_t> control_type(const desktop::ElementRef& e) override;
  desktop::UiResult<bool> offscreen(const desktop::ElementRef& e) override;
  desktop::UiResult<desktop::Rect> bounds(const desktop::ElementRef& e) override;
  desktop::UiResult<bool> keyboard_focusable(const desktop::ElementRef& e) override;
  desktop::UiResult<void> set_focus(const desktop::ElementRef& e) override;
  bool has_pattern(const desktop::ElementRef& e, desktop::Pattern pattern) override;
  desktop::UiResult<std::int32_t> toggle_state(const desktop::ElementRef& e) override;
  desktop::UiResult<void> toggle(const desktop::ElementRef& e) override;
  desktop::UiResult<void> invoke(const desktop::ElementRef& e) override;
  desktop::UiResult<void> select(const desktop::ElementRef& e) override;
  desktop::UiResult<std::int32_t> expand_state(const desktop::ElementRef& e) override;
  desktop::UiResult<void> expand(const desktop::ElementRef& e) override;
  desktop::UiResult<void> collapse(const desktop::ElementRef& e) override;
  desktop::UiResult<bool> read_only(const desktop::ElementRef& e) override;
  desktop::UiResult<void> set_value(const desktop::ElementRef& e, const std::string& text) override;
  desktop::UiResult<void> scroll_into_view(const desktop::ElementRef& e) override;

 private:
  static constexpr std::size_t kFramesKept = 64;
  struct KeptFrame {
    desktop::ElementRef element;
    std::uint32_t process_id = 0;
    std::string title;
    desktop::Rect rect;
    std::uint64_t generation = 0;
  };
  desktop::UiResult<desktop::ElementRef> find_window_element(const desktop::WindowInfo& window,
                                                             AtspiAccessible* desktop);

  desktop::Windows& windows_;
  std::map<desktop::WindowHandle, KeptFrame> frames_;
};

}  // namespace mvd::platform::linux_desktop
