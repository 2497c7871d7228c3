#include "platform/linux/desktop/x11_windows.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>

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

std::uint32_t session_of(std::uint32_t pid) { return session_id_of(pid); }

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
    for (unsigned int i = count; i-- > 0;) {
      XWindowAttributes a;
      if (!XGetWindowAttributes(x_.display(), children[i], &a) || !a.override_redirect || a.map_state != IsViewable)
        continue;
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

std::optional<desktop::WindowInfo> X11Windows::window_info(WindowHandle handle) {
  if (handle == 0) return std::nullopt;
  const auto w = static_cast<::Window>(handle);
  XWindowAttributes a;
  x_.sync_failed();
  if (!XGetWindowAttributes(x_.display(), w, &a) || x_.sync_failed()) return std::nullopt;
  desktop::WindowInfo info;
  info.handle = handle;
  if (auto state = x_.cardinals(w, x_.atom("WM_STATE"), x_.atom("WM_STATE")); state && !state->empty())
    info.minimised = (*state)[0] == static_cast<unsigned long>(kIconicState);
  if (a.map_state != IsViewable && !info.minimised) return std::nullopt;
  if (auto name = x_.text_property(w, x_.atom("_NET_WM_NAME"), x_.atom("UTF8_STRING")))
    info.title = *name;
  else if (auto plain = x_.text_property(w, XA_WM_NAME, XA_STRING))
    info.title = *plain;
  XClassHint hint{};
  if (XGetClassHint(x_.display(), w, &hint)) {
    if (hint.res_class) info.window_class = hint.res_class;
    XFree(hint.res_name);
    XFree(hint.res_class);
  }
  if (a.override_redirect) info.window_class = std::string(desktop::kMenuClass);
  if (auto pid = x_.cardinals(w, x_.atom("_NET_WM_PID"), XA_CARDINAL); pid && !pid->empty()) {
    info.process_id = static_cast<std::uint32_t>((*pid)[0]);
    info.process_path = process_path(info.process_id);
  }
  int x = 0, y = 0;
  ::Window child = 0;
  XTranslateCoordinates(x_.display(), w, x_.root(), 0, 0, &x, &y, &child);
  long left = 0, right = 0, top = 0, bottom = 0;
  if (auto frame = x_.cardinals(w, x_.atom("_NET_FRAME_EXTENTS"), XA_CARDINAL); frame && frame->size() == 4) {
    left = static_cast<long>((*frame)[0]);
    right = static_cast<long>((*frame)[1]);
    top = static_cast<long>((*frame)[2]);
    bottom = static_cast<long>((*frame)[3]);
  }
  info.rect = {desktop::saturate(std::int64_t{x} - left), desktop::saturate(std::int64_t{y} - top),
               desktop::saturate(std::int64_t{a.width} + left + right),
               desktop::saturate(std::int64_t{a.height} + top + bottom)};
  if (x_.sync_failed()) return std::nullopt;
  return info;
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
