// The platform-neutral half of the display profile follower: its event filter and the filter's
// installation, which monitor a window is on, and the property names of the "ICC Profiles in X"
// convention.
#include "shell/display_profile.hpp"

#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace orvane::shell {

// Replaces SDL's event filter without losing queued events, and maps a window rectangle to a
// monitor index and its property name. SystemEventFilter::install remembers the earlier filter and
// then swaps in its own, which passes on whatever it doesn't drop. The swap must empty the queue
// first, because SDL_SetEventFilter flushes it; SDL_ADDEVENT then restores the events without
// running the new filter over them.
void set_event_filter_keeping_queue(int (*filter)(void*, SDL_Event*), void* data) {
  std::vector<SDL_Event> queued;
  SDL_Event event;
  while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1) {
    queued.push_back(event);
  }
  SDL_SetEventFilter(filter, data);
  if (!queued.empty()) {
    SDL_PeepEvents(queued.data(), static_cast<int>(queued.size()), SDL_ADDEVENT, 0, 0);
  }
}

void SystemEventFilter::install(Keep keep, const void* data) {
  // Set before the filter goes in, since filter() calls keep_ unchecked.
  keep_ = keep;
  data_ = data;
  SDL_GetEventFilter(&previous_filter_, &previous_data_);
  set_event_filter_keeping_queue(filter, this);
  installed_ = true;
  // Enabled last, so no system event is queued before the filter can judge it.
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

SystemEventFilter::~SystemEventFilter() {
  if (!installed_) return;
  // Off first, so none slips through once the earlier filter is back.
  SDL_EventState(SDL_SYSWMEVENT, SDL_IGNORE);
  SDL_SetEventFilter(previous_filter_, previous_data_);
}

int SystemEventFilter::filter(void* self, SDL_Event* event) {
  const auto* f = static_cast<const SystemEventFilter*>(self);
  if (event->type == SDL_SYSWMEVENT && !f->keep_(f->data_, *event)) return 0;
  if (f->previous_filter_ != nullptr) return f->previous_filter_(f->previous_data_, event);
  return 1;
}

size_t monitor_of_window(const MonitorRect& window, std::span<const MonitorRect> monitors) {
  size_t best = 0;
  int64_t best_area = 0;
  for (size_t i = 0; i < monitors.size(); ++i) {
    const MonitorRect& m = monitors[i];
    const int64_t left = std::max<int64_t>(window.x, m.x);
    const int64_t top = std::max<int64_t>(window.y, m.y);
    const int64_t right =
        std::min<int64_t>(int64_t{window.x} + window.width, int64_t{m.x} + m.width);
    const int64_t bottom =
        std::min<int64_t>(int64_t{window.y} + window.height, int64_t{m.y} + m.height);
    // Rectangles that only touch count as 0. With monitors at x 0 and 1920, each 1920 wide, a
    // window at 1800 that is 400 wide overlaps them by 120 and 280 columns, so index 1 wins.
    const int64_t area = right > left && bottom > top ? (right - left) * (bottom - top) : 0;
    if (area > best_area) {
      best_area = area;
      best = i;
    }
  }
  if (best_area > 0 || monitors.empty()) return best;
  // Entirely off every monitor: the one whose nearest point is closest to the window's centre.
  const int64_t cx = int64_t{window.x} + window.width / 2;
  const int64_t cy = int64_t{window.y} + window.height / 2;
  int64_t best_distance = std::numeric_limits<int64_t>::max();
  for (size_t i = 0; i < monitors.size(); ++i) {
    const MonitorRect& m = monitors[i];
    // Zero while the centre lies within the monitor's columns; the last column is x + width - 1,
    // so centre 2000 against columns 0 to 1919 gives 81.
    const int64_t dx = std::max<int64_t>({int64_t{m.x} - cx, 0, cx - (int64_t{m.x} + m.width - 1)});
    const int64_t dy =
        std::max<int64_t>({int64_t{m.y} - cy, 0, cy - (int64_t{m.y} + m.height - 1)});
    const int64_t distance = dx * dx + dy * dy;
    if (distance < best_distance) {
      best_distance = distance;
      best = i;
    }
  }
  return best;
}

std::string icc_property_name(size_t monitor) {
  std::string name = "_ICC_PROFILE";
  if (monitor > 0) name += "_" + std::to_string(monitor);
  return name;
}

}  // namespace orvane::shell
