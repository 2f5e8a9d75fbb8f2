// The display profile under X11, read and followed through SDL's own connection to the X server.
// The root window's PropertyNotify events reach the loop as SDL system events; an event filter
// lets through only those of the property of the window's monitor and drops every other system
// event at once, so the loop wakes for nothing else.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "shell/display_profile.hpp"

namespace orvane::shell {

struct DisplayProfileFollower::State {
  Display* display = nullptr;
  Window root = 0;
  bool monitors = false;  // RandR 1.5 monitors are there to ask
  size_t monitor = 0;
  // The property of the window's monitor; read by the event filter, which may run on any thread
  // that pushes an event (it looks at it for system events only, which come from this one).
  std::atomic<Atom> property{0};
  std::vector<uint8_t> profile;
  SDL_Window* window = nullptr;
  // Last, so that it is taken away before the members it reads go.
  SystemEventFilter filter;

  std::vector<MonitorRect> monitor_rects() const {
    std::vector<MonitorRect> rects;
    if (!monitors) return rects;
    int count = 0;
    XRRMonitorInfo* info = XRRGetMonitors(display, root, True, &count);
    if (info == nullptr) return rects;
    for (int i = 0; i < count; ++i) {
      rects.push_back(MonitorRect{info[i].x, info[i].y, info[i].width, info[i].height});
    }
    XRRFreeMonitors(info);
    return rects;
  }

  size_t window_monitor() const {
    MonitorRect rect;
    SDL_GetWindowPosition(window, &rect.x, &rect.y);
    SDL_GetWindowSize(window, &rect.width, &rect.height);
    const std::vector<MonitorRect> rects = monitor_rects();
    return monitor_of_window(rect, rects);
  }

  std::vector<uint8_t> read_property() const {
    std::vector<uint8_t> bytes;
    const Atom atom = property.load();
    if (atom == 0) return bytes;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    // The length is counted in 32-bit units.
    const long length = static_cast<long>(MAX_DISPLAY_PROFILE_SIZE / 4);
    if (XGetWindowProperty(display, root, atom, 0, length, False, AnyPropertyType, &type, &format,
                           &items, &remaining, &data) == Success &&
        data != nullptr && format == 8 && remaining == 0 && items > 0) {
      bytes.assign(data, data + items);
    }
    if (data != nullptr) XFree(data);
    return bytes;
  }

  // Takes the monitor's property and profile; true when the profile is another one.
  bool take_monitor(size_t index) {
    monitor = index;
    property.store(XInternAtom(display, icc_property_name(index).c_str(), False));
    std::vector<uint8_t> bytes = read_property();
    if (bytes == profile) return false;
    profile = std::move(bytes);
    return true;
  }

  bool is_profile_change(const SDL_Event& event) const {
    if (event.type != SDL_SYSWMEVENT || event.syswm.msg == nullptr ||
        event.syswm.msg->subsystem != SDL_SYSWM_X11) {
      return false;
    }
    const XEvent& x = event.syswm.msg->msg.x11.event;
    return x.type == PropertyNotify && x.xproperty.window == root &&
           x.xproperty.atom == property.load();
  }
};

DisplayProfileFollower::DisplayProfileFollower(SDL_Window* window)
    : state_(std::make_unique<State>()) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 ||
      info.info.x11.display == nullptr) {
    return;
  }
  State& s = *state_;
  s.window = window;
  s.display = info.info.x11.display;
  s.root = DefaultRootWindow(s.display);
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(s.display, info.info.x11.window, &attributes) != 0 &&
      attributes.root != 0) {
    s.root = attributes.root;
  }
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  s.monitors = XRRQueryExtension(s.display, &event_base, &error_base) &&
               XRRQueryVersion(s.display, &major, &minor) && (major > 1 || minor >= 5);
  // PropertyNotify for the root window, beside whatever this connection already selects there.
  XWindowAttributes root_attributes{};
  const long selected = XGetWindowAttributes(s.display, s.root, &root_attributes) != 0
                            ? root_attributes.your_event_mask
                            : 0;
  XSelectInput(s.display, s.root, selected | PropertyChangeMask);
  s.take_monitor(s.window_monitor());
  s.filter.install(
      [](const void* data, const SDL_Event& event) {
        return static_cast<const State*>(data)->is_profile_change(event);
      },
      &s);
}

DisplayProfileFollower::~DisplayProfileFollower() = default;

const std::vector<uint8_t>& DisplayProfileFollower::profile() const { return state_->profile; }

bool DisplayProfileFollower::handle(const SDL_Event& event) {
  State& s = *state_;
  if (s.display == nullptr) return false;
  if (s.is_profile_change(event)) return s.take_monitor(s.monitor);
  const bool moved =
      event.type == SDL_DISPLAYEVENT ||
      (event.type == SDL_WINDOWEVENT && event.window.windowID == SDL_GetWindowID(s.window) &&
       (event.window.event == SDL_WINDOWEVENT_MOVED ||
        event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
        event.window.event == SDL_WINDOWEVENT_DISPLAY_CHANGED ||
        event.window.event == SDL_WINDOWEVENT_SHOWN));
  if (!moved) return false;
  const size_t monitor = s.window_monitor();
  if (monitor == s.monitor) return false;
  return s.take_monitor(monitor);
}

}  // namespace orvane::shell
