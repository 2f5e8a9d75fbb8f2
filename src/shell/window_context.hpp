// The context of the windowed shell, and the repaint signal that may outlive the window.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "shell/context_core.hpp"
#include "shell/gl_textures.hpp"

namespace orvane::shell {

// Wakes the event loop from any thread with an SDL user event. After shutdown() requests do
// nothing, so background threads that keep the context longer than the window are harmless.
class RepaintSignal {
 public:
  explicit RepaintSignal(uint32_t event_type) : event_type_(event_type) {}
  void request();
  // The loop took the wake-up event: later requests push a new one.
  void taken() { pending_.store(false); }
  void shutdown();
  uint32_t event_type() const { return event_type_; }

 private:
  const uint32_t event_type_;
  std::mutex mutex_;
  bool alive_ = true;
  std::atomic<bool> pending_{false};
};

class WindowContext : public ContextCore {
 public:
  WindowContext(std::shared_ptr<RepaintSignal> signal, std::shared_ptr<GlTextures> textures,
                uint64_t max_texture_side);

  void request_repaint() override { signal_->request(); }
  void request_repaint_after(std::chrono::nanoseconds delay) override;
  uint64_t max_texture_side() const override { return max_texture_side_; }
  std::shared_ptr<const std::vector<uint8_t>> display_profile() const override {
    return display_profile_;
  }
  // Empty: sRGB.
  void set_display_profile(std::vector<uint8_t> profile) {
    display_profile_ = profile.empty()
                           ? nullptr
                           : std::make_shared<const std::vector<uint8_t>>(std::move(profile));
  }

  // The earliest requested repaint instant, if any.
  std::optional<std::chrono::steady_clock::time_point> deadline() const { return deadline_; }
  // Forgets the deadline once it has been reached.
  void clear_deadline_if_reached(std::chrono::steady_clock::time_point now);

 private:
  std::shared_ptr<RepaintSignal> signal_;
  const uint64_t max_texture_side_;
  std::shared_ptr<const std::vector<uint8_t>> display_profile_;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
};

}  // namespace orvane::shell
