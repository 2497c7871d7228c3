#pragma once
// One connection to the X server of the desktop, shared by the window, capture and input
// parts of the Linux desktop. Every call happens on the worker's main thread. Windows
// vanish at any moment, so X protocol errors never end the process: they are counted and
// the calls that can meet one check for it.

#include <X11/Xlib.h>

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

  std::optional<std::vector<unsigned long>> cardinals(::Window window, Atom property, Atom type);
  std::optional<std::string> text_property(::Window window, Atom property, Atom type);
  // A client message to the root window, as window managers expect requests from pagers.
  void send_root_message(::Window about, Atom type, const std::vector<long>& data);

 private:
  explicit X11Connection(Display* display);
  Display* display_;
  ::Window root_;
};

}  // namespace mvd::platform::linux_desktop
