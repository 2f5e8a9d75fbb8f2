// The ICC profile of the display a window shows on, as bytes for the decoders, followed while the
// window lives: empty when the platform gives none (the display is then taken as sRGB).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

struct SDL_Window;
union SDL_Event;

namespace orvane::shell {

// Longest display profile taken; anything larger is ignored.
inline constexpr size_t MAX_DISPLAY_PROFILE_SIZE = 16u << 20;

// Follows the profile of the monitor the window is on.
// X11: the root window's _ICC_PROFILE (first monitor) or _ICC_PROFILE_n (monitor n, numbered in
// XRandR's order of monitors) as the "ICC Profiles in X" convention has colour managers such as
// colord set them; the root window's PropertyNotify for the property of the window's monitor, and
// the window's moves, wake the loop. Windows: GetICMProfileW on a device context of the window's
// monitor, read again when the window moves to another monitor and on WM_DISPLAYCHANGE. Wayland
// and other drivers: nothing (sRGB), and nothing asked of the window system.
// Nothing runs while nothing changes: no timer, no polling.
class DisplayProfileFollower {
 public:
  // Reads the profile for the window as it is now and starts watching.
  explicit DisplayProfileFollower(SDL_Window* window);
#ifdef _WIN32
  // The same with another reading of a monitor's profile (the monitor's HMONITOR) in place of
  // GetICMProfileW's, for the tests.
  using MonitorProfileReader = std::function<std::vector<uint8_t>(void* monitor)>;
  DisplayProfileFollower(SDL_Window* window, MonitorProfileReader reader);
#endif
  ~DisplayProfileFollower();
  DisplayProfileFollower(const DisplayProfileFollower&) = delete;
  DisplayProfileFollower& operator=(const DisplayProfileFollower&) = delete;

  // The profile now (empty: sRGB).
  const std::vector<uint8_t>& profile() const;

  // Every event of the loop goes through here; true when the profile changed.
  bool handle(const SDL_Event& event);

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// A rectangle in the window system's pixels.
struct MonitorRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// The monitor a window is on: the one it overlaps most (the first of equals), else the one
// nearest to its centre; 0 without monitors.
size_t monitor_of_window(const MonitorRect& window, std::span<const MonitorRect> monitors);

#ifdef _WIN32
// The whole file at a UTF-16 path, or nothing when it cannot be read or is larger than
// MAX_DISPLAY_PROFILE_SIZE.
std::vector<uint8_t> read_profile_file(const std::wstring& path);
// The profile GetICMProfileW names for a device context of the monitor (an HMONITOR), or nothing.
std::vector<uint8_t> monitor_profile(void* monitor);
#endif

// SDL_SetEventFilter, less its discarding of the events already queued: those (a close request
// that came as the window was mapped among them) are queued again after, in their order. For the
// main thread, before other threads post events.
void set_event_filter_keeping_queue(int (*filter)(void*, SDL_Event*), void* data);

// An event filter that drops every system event (SDL_SYSWMEVENT) but those `keep` takes, and
// hands every other event on to the filter that was there before. install() puts it in place
// (with set_event_filter_keeping_queue) and turns system events on; the destructor turns them
// off and puts the earlier filter back. `keep` may be called on any thread that pushes an event.
class SystemEventFilter {
 public:
  using Keep = bool (*)(const void* data, const SDL_Event& event);
  SystemEventFilter() = default;
  ~SystemEventFilter();
  SystemEventFilter(const SystemEventFilter&) = delete;
  SystemEventFilter& operator=(const SystemEventFilter&) = delete;

  void install(Keep keep, const void* data);

 private:
  static int filter(void* self, SDL_Event* event);

  Keep keep_ = nullptr;
  const void* data_ = nullptr;
  int (*previous_filter_)(void*, SDL_Event*) = nullptr;
  void* previous_data_ = nullptr;
  bool installed_ = false;
};

// The name of the root window property that holds monitor n's profile: "_ICC_PROFILE" for the
// first, "_ICC_PROFILE_n" for the others.
std::string icc_property_name(size_t monitor);

}  // namespace orvane::shell
