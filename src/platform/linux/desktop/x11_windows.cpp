#include "platform/linux/desktop/x11_windows.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/sessions_logind.h"

namespace mvd::platform::linux_desktop {

using desktop::WindowHandle;

namespace {

// EWMH asks pagers and tools to say so, which window managers trust over applications.
constexpr long kSourcePager = 2;
constexpr long kStateRemove = 0;
constexpr long kIconicState = 3;

std::string process_path(std::uint32_t pid) {
  std::error_code ec;
  auto target = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
  return ec ? std::string() : target.string();
}

}  // namespace

std::vector<WindowHandle> X11Windows::top_windows() {
  std::vector<WindowHandle> out;
  // Pop-up menus are override-redirect windows outside the manager's list, above it all.
  ::Window root_back = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(x_.display(), x_.root(), &root_back, &parent, &children, &count)) {
    std::unique_ptr<::Window, int (*)(void*)> owned(children, XFree);
    const Atom type = x_.atom("_NET_WM_WINDOW_TYPE");
    const Atom menus[] = {x_.atom("_NET_WM_WINDOW_TYPE_POPUP_MENU"), x_.atom("_NET_WM_WINDOW_TYPE_DROPDOWN_MENU"),
                          x_.atom("_NET_WM_WINDOW_TYPE_MENU")};
    const auto candidates = x_.viewable_override_redirect(children, count);
    for (unsigned int i = count; i-- > 0;) {
      if (!candidates[i]) continue;
      auto types = x_.cardinals(children[i], type, XA_ATOM);
      if (types && std::any_of(types->begin(), types->end(), [&](unsigned long t) {
            return std::find(std::begin(menus), std::end(menus), t) != std::end(menus);
          }))
        out.push_back(children[i]);
    }
  }
  if (auto stacking = x_.cardinals(x_.root(), x_.atom("_NET_CLIENT_LIST_STACKING"), XA_WINDOW))
    for (auto it = stacking->rbegin(); it != stacking->rend(); ++it) out.push_back(*it);
  return out;
}

namespace {

// What the server tells of one window, read one way or the other, before it is made into
// the window's description.
struct WindowFacts {
  bool viewable = false;
  bool override_redirect = false;
  std::vector<unsigned long> wm_state;
  std::optional<std::string> net_name;    // _NET_WM_NAME (UTF-8)
  std::optional<std::string> plain_name;  // WM_NAME
  std::optional<std::string> window_class;
  std::vector<unsigned long> pid;
  std::vector<unsigned long> frame;  // _NET_FRAME_EXTENTS: left, right, top, bottom
  std::int64_t x = 0, y = 0, width = 0, height = 0;
};

std::optional<desktop::WindowInfo> describe(WindowHandle handle, const WindowFacts& f) {
  desktop::WindowInfo info;
  info.handle = handle;
  if (!f.wm_state.empty()) info.minimised = f.wm_state[0] == static_cast<unsigned long>(kIconicState);
  if (!f.viewable && !info.minimised) return std::nullopt;
  if (f.net_name)
    info.title = *f.net_name;
  else if (f.plain_name)
    info.title = *f.plain_name;
  if (f.window_class) info.window_class = *f.window_class;
  if (f.override_redirect) info.window_class = std::string(desktop::kMenuClass);
  if (!f.pid.empty()) {
    info.process_id = static_cast<std::uint32_t>(f.pid[0]);
    info.process_path = process_path(info.process_id);
  }
  std::int64_t left = 0, right = 0, top = 0, bottom = 0;
  if (f.frame.size() == 4) {
    left = static_cast<long>(f.frame[0]);
    right = static_cast<long>(f.frame[1]);
    top = static_cast<long>(f.frame[2]);
    bottom = static_cast<long>(f.frame[3]);
  }
  info.rect = {desktop::saturate(f.x - left), desktop::saturate(f.y - top), desktop::saturate(f.width + left + right),
               desktop::saturate(f.height + top + bottom)};
  return info;
}

// Replies of one batch: freed with their owner, and an error of any of them noted.
struct Replies {
  bool failed = false;
  template <class R>
  std::unique_ptr<R, void (*)(void*)> take(R* reply, xcb_generic_error_t* error) {
    if (error || !reply) failed = true;
    std::free(error);
    return {reply, std::free};
  }
};

// The property's value when it has the type and format asked for.
const void* property_value(const xcb_get_property_reply_t* reply, Atom type, std::uint8_t format) {
  if (!reply || reply->type != type || reply->format != format) return nullptr;
  return xcb_get_property_value(const_cast<xcb_get_property_reply_t*>(reply));
}

std::optional<std::string> property_text(const xcb_get_property_reply_t* reply, Atom type) {
  const auto* value = static_cast<const char*>(property_value(reply, type, 8));
  if (!value) return std::nullopt;
  return std::string(value, static_cast<std::size_t>(xcb_get_property_value_length(reply)));
}

std::vector<unsigned long> property_cardinals(const xcb_get_property_reply_t* reply, Atom type) {
  const auto* value = static_cast<const std::uint32_t*>(property_value(reply, type, 32));
  if (!value) return {};
  return std::vector<unsigned long>(value, value + xcb_get_property_value_length(reply) / 4);
}

}  // namespace

std::optional<desktop::WindowInfo> X11Windows::window_info_at_once(xcb_connection_t* c, WindowHandle handle) {
  const auto w = static_cast<xcb_window_t>(handle);
  const auto get = [&](Atom property, Atom type) {
    return xcb_get_property(c, 0, w, static_cast<xcb_atom_t>(property), static_cast<xcb_atom_t>(type), 0, 1 << 16);
  };
  const Atom wm_state = x_.atom("WM_STATE"), utf8 = x_.atom("UTF8_STRING");
  const auto attributes_asked = xcb_get_window_attributes(c, w);
  const auto geometry_asked = xcb_get_geometry(c, w);
  const auto state_asked = get(wm_state, wm_state);
  const auto name_asked = get(x_.atom("_NET_WM_NAME"), utf8);
  const auto plain_asked = get(XA_WM_NAME, XA_STRING);
  const auto class_asked = get(XA_WM_CLASS, XA_STRING);
  const auto pid_asked = get(x_.atom("_NET_WM_PID"), XA_CARDINAL);
  const auto frame_asked = get(x_.atom("_NET_FRAME_EXTENTS"), XA_CARDINAL);
  const auto origin_asked = xcb_translate_coordinates(c, w, static_cast<xcb_window_t>(x_.root()), 0, 0);
  Replies replies;
  xcb_generic_error_t* error = nullptr;
  auto attributes = replies.take(xcb_get_window_attributes_reply(c, attributes_asked, &error), error);
  auto geometry = replies.take(xcb_get_geometry_reply(c, geometry_asked, &error), error);
  auto state = replies.take(xcb_get_property_reply(c, state_asked, &error), error);
  auto name = replies.take(xcb_get_property_reply(c, name_asked, &error), error);
  auto plain = replies.take(xcb_get_property_reply(c, plain_asked, &error), error);
  auto window_class = replies.take(xcb_get_property_reply(c, class_asked, &error), error);
  auto pid = replies.take(xcb_get_property_reply(c, pid_asked, &error), error);
  auto frame = replies.take(xcb_get_property_reply(c, frame_asked, &error), error);
  auto origin = replies.take(xcb_translate_coordinates_reply(c, origin_asked, &error), error);
  // The window went away while it was asked about.
  if (replies.failed) return std::nullopt;
  WindowFacts facts;
  facts.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
  facts.override_redirect = attributes->override_redirect;
  facts.wm_state = property_cardinals(state.get(), wm_state);
  facts.net_name = property_text(name.get(), utf8);
  facts.plain_name = property_text(plain.get(), XA_STRING);
  // WM_CLASS holds the instance name and then the class, each ended by a zero byte.
  if (auto names = property_text(window_class.get(), XA_STRING)) {
    const auto end = names->find('\0');
    if (end != std::string::npos) {
      const auto rest = names->substr(end + 1);
      facts.window_class = rest.substr(0, rest.find('\0'));
    }
  }
  facts.pid = property_cardinals(pid.get(), XA_CARDINAL);
  facts.frame = property_cardinals(frame.get(), XA_CARDINAL);
  facts.x = origin->dst_x;
  facts.y = origin->dst_y;
  facts.width = geometry->width;
  facts.height = geometry->height;
  return describe(handle, facts);
}

std::optional<desktop::WindowInfo> X11Windows::window_info(WindowHandle handle) {
  if (handle == 0) return std::nullopt;
  // Nine questions about one window: one round trip instead of nine where XCB is there.
  if (auto* c = x_.batch()) return window_info_at_once(c, handle);
  const auto w = static_cast<::Window>(handle);
  XWindowAttributes a;
  x_.sync_failed();
  if (!XGetWindowAttributes(x_.display(), w, &a) || x_.sync_failed()) return std::nullopt;
  WindowFacts facts;
  facts.viewable = a.map_state == IsViewable;
  facts.override_redirect = a.override_redirect;
  facts.wm_state = x_.cardinals(w, x_.atom("WM_STATE"), x_.atom("WM_STATE")).value_or(std::vector<unsigned long>{});
  facts.net_name = x_.text_property(w, x_.atom("_NET_WM_NAME"), x_.atom("UTF8_STRING"));
  facts.plain_name = x_.text_property(w, XA_WM_NAME, XA_STRING);
  XClassHint hint{};
  if (XGetClassHint(x_.display(), w, &hint)) {
    if (hint.res_class) facts.window_class = hint.res_class;
    XFree(hint.res_name);
    XFree(hint.res_class);
  }
  facts.pid = x_.cardinals(w, x_.atom("_NET_WM_PID"), XA_CARDINAL).value_or(std::vector<unsigned long>{});
  facts.frame = x_.cardinals(w, x_.atom("_NET_FRAME_EXTENTS"), XA_CARDINAL).value_or(std::vector<unsigned long>{});
  int x = 0, y = 0;
  ::Window child = 0;
  XTranslateCoordinates(x_.display(), w, x_.root(), 0, 0, &x, &y, &child);
  facts.x = x;
  facts.y = y;
  facts.width = a.width;
  facts.height = a.height;
  if (x_.sync_failed()) return std::nullopt;
  return describe(handle, facts);
}

WindowHandle X11Windows::foreground() {
  auto active = x_.cardinals(x_.root(), x_.atom("_NET_ACTIVE_WINDOW"), XA_WINDOW);
  return active && !active->empty() ? (*active)[0] : 0;
}

void X11Windows::restore(WindowHandle window) {
  const auto w = static_cast<::Window>(window);
  const Atom state = x_.atom("_NET_WM_STATE");
  x_.send_root_message(w, state, {kStateRemove, static_cast<long>(x_.atom("_NET_WM_STATE_HIDDEN")), 0, kSourcePager});
  XMapWindow(x_.display(), w);
  x_.sync_failed();
}

void X11Windows::bring_forward(WindowHandle window) {
  const auto w = static_cast<::Window>(window);
  if (wm_supports("_NET_ACTIVE_WINDOW")) {
    x_.send_root_message(w, x_.atom("_NET_ACTIVE_WINDOW"), {kSourcePager, CurrentTime, 0});
  } else {
    XRaiseWindow(x_.display(), w);
    XSetInputFocus(x_.display(), w, RevertToParent, CurrentTime);
  }
  x_.sync_failed();
}

void X11Windows::post_close(WindowHandle window) {
  const auto w = static_cast<::Window>(window);
  if (wm_supports("_NET_CLOSE_WINDOW")) {
    x_.send_root_message(w, x_.atom("_NET_CLOSE_WINDOW"), {CurrentTime, kSourcePager});
  } else {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = x_.atom("WM_PROTOCOLS");
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(x_.atom("WM_DELETE_WINDOW"));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(x_.display(), w, False, NoEventMask, &event);
  }
  x_.sync_failed();
}

desktop::Rect X11Windows::virtual_screen() {
  XWindowAttributes a;
  if (!XGetWindowAttributes(x_.display(), x_.root(), &a)) return {};
  return {a.x, a.y, a.width, a.height};
}

std::uint32_t X11Windows::current_session() { return own_session_id(); }

bool X11Windows::input_desktop_is_default() {
  return logind_locked_hint(logind_session_name(static_cast<std::uint32_t>(::getpid()))) != true;
}

bool X11Windows::wm_supports(const char* hint) {
  auto supported = x_.cardinals(x_.root(), x_.atom("_NET_SUPPORTED"), XA_ATOM);
  const Atom wanted = x_.atom(hint);
  return supported && std::find(supported->begin(), supported->end(), wanted) != supported->end();
}

}  // namespace mvd::platform::linux_desktop
