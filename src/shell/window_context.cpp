#include "shell/window_context.hpp"

#include <SDL.h>

namespace orvane::shell {

void RepaintSignal::request() {
  // One wake-up event in flight is enough; the frame it causes sees every request before it.
  if (pending_.exchange(true)) return;
  std::lock_guard lock(mutex_);
  if (!alive_) return;
  SDL_Event event{};
  event.type = event_type_;
  SDL_PushEvent(&event);
}

void RepaintSignal::shutdown() {
  std::lock_guard lock(mutex_);
  alive_ = false;
}

WindowContext::WindowContext(std::shared_ptr<RepaintSignal> signal,
                             std::shared_ptr<GlTextures> textures, uint64_t max_texture_side)
    : ContextCore(std::move(textures)),
      signal_(std::move(signal)),
      max_texture_side_(max_texture_side) {}

void WindowContext::request_repaint_after(std::chrono::nanoseconds delay) {
  if (delay < std::chrono::nanoseconds::zero()) delay = std::chrono::nanoseconds::zero();
  const auto now = std::chrono::steady_clock::now();
  // Far-off requests are clamped to a day so the addition cannot overflow the clock.
  const auto limit = std::chrono::hours(24);
  const auto due = now + (delay > limit ? std::chrono::nanoseconds(limit) : delay);
  if (!deadline_ || due < *deadline_) deadline_ = due;
}

void WindowContext::clear_deadline_if_reached(std::chrono::steady_clock::time_point now) {
  if (deadline_ && *deadline_ <= now) deadline_.reset();
}

}  // namespace orvane::shell
