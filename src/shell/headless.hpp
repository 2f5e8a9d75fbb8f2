// Headless mode: the same App driven by scripted input, without a window or GL. ImGui runs for
// real (layout, hover, clicks, drags); textures are kept in memory.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/shell.hpp"

namespace orvane::shell {

struct ScriptedFrame {
  std::vector<KeyPress> key_presses;
  std::vector<DroppedItem> dropped;
  std::optional<Point> pointer;  // absent: pointer outside the window
  bool primary_down = false;     // state of the primary mouse button during this frame
  // The press of the primary button in this frame (primary_down after a frame without it)
  // completes a double-click.
  bool double_click = false;
  float wheel_y = 0;  // points
};

class HeadlessShell {
 public:
  HeadlessShell(const CreateApp& create, float width = 1100.0f, float height = 760.0f,
                uint64_t max_texture_side = 16384);
  ~HeadlessShell();
  HeadlessShell(const HeadlessShell&) = delete;
  HeadlessShell& operator=(const HeadlessShell&) = delete;

  // Runs one frame (ImGui NewFrame, app update, Render) with the given input.
  void frame(const ScriptedFrame& input = {});
  // Runs idle frames until pred() is true or the timeout passes; true when pred() held. Between
  // frames it sleeps like the window loop: until a repaint is requested, a timed repaint falls
  // due (or a changed layout asks for one more frame). pred() is checked after each frame.
  bool run_until(const std::function<bool()>& pred,
                 std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

  App& app();
  Context& context();
  std::shared_ptr<Context> shared_context();

  // Repaint bookkeeping, for idleness tests.
  uint64_t immediate_repaints() const;  // request_repaint calls so far
  std::optional<std::chrono::nanoseconds> last_repaint_after() const;  // last timed request
  void reset_repaint_counters();
  // The texts the last frame drew through the shell's text helpers (labels, buttons, centred
  // text), in drawing order.
  const std::vector<std::string>& texts_drawn() const;
  void resize(float width, float height);
  // The monitor the display covers in full screen (1920 x 1080 points unless set). A change of
  // the full-screen state takes effect after the frame that asked for it, as in the window.
  void set_monitor_size(float width, float height);
  bool full_screen() const;
  float width() const;
  float height() const;
  // Device pixels per point from the next frame on (a display scaled to 150 % is 1.5).
  void set_pixels_per_point(float scale);
  // The display profile the context reports from now on (empty: sRGB), as a window whose
  // monitor or monitor profile changed; a frame is requested.
  void set_display_profile(std::vector<uint8_t> profile);
  // Texture uploads of more bytes than this fail as a GPU out of memory would (none: no limit).
  void set_texture_memory_limit(std::optional<uint64_t> bytes);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvane::shell
