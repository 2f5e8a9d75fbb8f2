// The application shell: creates the window, the GL context and ImGui, calls the creation step
// once and then the application's update once per frame until the window closes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "shell/context.hpp"

namespace orvane::shell {

struct IconData {
  std::vector<uint8_t> rgba;  // straight alpha, rows from the top
  uint32_t width = 0;
  uint32_t height = 0;
};

struct WindowOptions {
  float inner_width = 1100.0f;  // client area, points
  float inner_height = 760.0f;
  // The window's icon, or (when that is empty) the step that makes it. Either is used once the
  // first frame is on screen and the frame loop first has nothing to do, so that making and
  // sending the icon (a 512 x 512 icon is 1 MiB for the window system) never delays that frame
  // or the ones right after it.
  std::shared_ptr<const IconData> icon;
  std::function<std::shared_ptr<const IconData>()> make_icon;
};

struct ShellOptions {
  WindowOptions window;
  // The desktop application id (the desktop entry's name without .desktop): the window's X11
  // WM_CLASS and its Wayland app_id, by which docks and task bars tie the window to its launcher.
  // Empty leaves SDL's default (the executable's name).
  std::string app_id;
  // Called when the window system goes away while the window is open (the X server ended, its
  // connection broke), after the one-line report on stderr and before the process ends with
  // status 1. Runs on whichever thread noticed, while other threads may hold any lock.
  void (*before_lost_display_exit)() = nullptr;
  // The fonts and the texts the app sets in its first frame (Context::set_fonts, ensure_glyphs),
  // when known before the window is made: the first font atlas is then built on a thread of its
  // own while the window and its GL context start. Absent: the first frame builds it.
  std::optional<FontDefinitions> first_fonts;
  std::vector<std::string> first_texts;
};

class App {
 public:
  virtual ~App() = default;
  virtual void update(Context& context) = 0;
};

using CreateApp = std::function<std::unique_ptr<App>(CreationContext&)>;

// Runs until the window closes. Fails with a description when no usable window system (x11 or
// wayland on Linux), window, GL context or renderer can be had.
Result<void> run(const std::string& app_name, const ShellOptions& options, const CreateApp& create);

}  // namespace orvane::shell
