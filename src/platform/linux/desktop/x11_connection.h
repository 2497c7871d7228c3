#pragma once
// One connection to the X server of the desktop, shared by the window, capture and input
// parts of the Linux desktop. Every call happens on the worker's main thread. Windows
// vanish at any moment, so X protocol errors never end the process: they are counted and
// the calls that can meet one check for it.

#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace mvd::platform::linux_desktop {

class X11Connection {
 public:
  // The display DISPLAY names; the error says why it cannot be reached.
  static base::Result<std::unique_ptr<X11Connection>> open();
  ~X11Connection();
  X11Connection(const X11Connection&) = delete;
  X11Connection& operator=(const X11Connection&) = delete;

  Display* display() const { return display_; }
  ::Window root() const { return root_; }
  Atom atom(const char* name);

  // Runs the requests made since the last call to the server and tells whether any of
  // them failed (a window that is gone, for instance).
  bool sync_failed();

  // For each window, whether it is an override-redirect window that is viewable (a pop-up
  // menu, say). Asked of all windows in one round trip where the server can be reached a
  // second way (XCB), instead of one round trip per window; a window that is gone is not.
  std::vector<bool> viewable_override_redirect(const ::Window* windows, std::size_t count);

  std::optional<std::vector<unsigned long>> cardinals(::Window window, Atom property, Atom type);
  // The second connection to the server (XCB), for questions asked together in one
  // round trip; null when it cannot be opened. Opened on first use.
  xcb_connection_t* batch();
  std::optional<std::string> text_property(::Window window, Atom property, Atom type);
  // A client message to the root window, as window managers expect requests from pagers.
  void send_root_message(::Window about, Atom type, const std::vector<long>& data);

 private:
  explicit X11Connection(Display* display);
  Display* display_;
  ::Window root_;
  bool batch_tried_ = false;
  xcb_connection_t* batch_ = nullptr;
};

}  // namespace mvd::platform::linux_desktop
