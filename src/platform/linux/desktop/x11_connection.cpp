#include "platform/linux/desktop/x11_connection.h"

#include <X11/Xatom.h>

#include <atomic>
#include <cstdlib>
#include <memory>

namespace mvd::platform::linux_desktop {

namespace {

std::atomic<unsigned long> error_count{0};

// Xlib's default handler exits the process on the first error.
int count_error(Display*, XErrorEvent*) {
  error_count.fetch_add(1);
  return 0;
}

}  // namespace

base::Result<std::unique_ptr<X11Connection>> X11Connection::open() {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return base::fail("no display to drive: DISPLAY is not set");
  XInitThreads();
  Display* display = XOpenDisplay(name);
  if (!display) return base::fail(std::string("cannot open the display ") + name);
  XSetErrorHandler(count_error);
  return std::unique_ptr<X11Connection>(new X11Connection(display));
}

X11Connection::X11Connection(Display* display) : display_(display), root_(DefaultRootWindow(display)) {}

X11Connection::~X11Connection() {
  if (batch_) xcb_disconnect(batch_);
  XCloseDisplay(display_);
}

xcb_connection_t* X11Connection::batch() {
  if (!batch_tried_) {
    batch_tried_ = true;
    batch_ = xcb_connect(DisplayString(display_), nullptr);
    if (xcb_connection_has_error(batch_)) {
      xcb_disconnect(batch_);
      batch_ = nullptr;
    }
  }
  return batch_;
}

std::vector<bool> X11Connection::viewable_override_redirect(const ::Window* windows, std::size_t count) {
  std::vector<bool> out(count, false);
  if (auto* c = batch()) {
    std::vector<xcb_get_window_attributes_cookie_t> asked(count);
    for (std::size_t i = 0; i < count; ++i) asked[i] = xcb_get_window_attributes(c, static_cast<xcb_window_t>(windows[i]));
    for (std::size_t i = 0; i < count; ++i) {
      xcb_generic_error_t* error = nullptr;
      auto* reply = xcb_get_window_attributes_reply(c, asked[i], &error);
      if (reply) out[i] = reply->override_redirect && reply->map_state == XCB_MAP_STATE_VIEWABLE;
      std::free(reply);
      std::free(error);
    }
    return out;
  }
  for (std::size_t i = 0; i < count; ++i) {
    XWindowAttributes a;
    out[i] = XGetWindowAttributes(display_, windows[i], &a) && a.override_redirect && a.map_state == IsViewable;
  }
  return out;
}

Atom X11Connection::atom(const char* name) { return XInternAtom(display_, name, False); }

bool X11Connection::sync_failed() {
  const auto before = error_count.load();
  XSync(display_, False);
  return error_count.load() != before;
}

namespace {

// A window property read whole, freed with the owning pointer.
struct PropertyRead {
  std::unique_ptr<unsigned char, int (*)(void*)> data{nullptr, XFree};
  unsigned long count = 0;
};

std::optional<PropertyRead> read_property(Display* display, ::Window window, Atom property, Atom type, int format) {
  Atom actual = None;
  int actual_format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const auto before = error_count.load();
  const int status = XGetWindowProperty(display, window, property, 0, 1 << 16, False, type, &actual, &actual_format,
                                        &count, &after, &data);
  PropertyRead read;
  read.data.reset(data);
  read.count = count;
  if (status != Success || error_count.load() != before || actual != type || actual_format != format || !data)
    return std::nullopt;
  return read;
}

}  // namespace

std::optional<std::vector<unsigned long>> X11Connection::cardinals(::Window window, Atom property, Atom type) {
  auto read = read_property(display_, window, property, type, 32);
  if (!read) return std::nullopt;
  // Format 32 items arrive as longs whatever the size of a long.
  const auto* items = reinterpret_cast<const unsigned long*>(read->data.get());
  return std::vector<unsigned long>(items, items + read->count);
}

std::optional<std::string> X11Connection::text_property(::Window window, Atom property, Atom type) {
  auto read = read_property(display_, window, property, type, 8);
  if (!read) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(read->data.get()), read->count);
}

void X11Connection::send_root_message(::Window about, Atom type, const std::vector<long>& data) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = about;
  event.xclient.message_type = type;
  event.xclient.format = 32;
  for (std::size_t i = 0; i < data.size() && i < 5; ++i) event.xclient.data.l[i] = data[i];
  XSendEvent(display_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(display_);
}

}  // namespace mvd::platform::linux_desktop
