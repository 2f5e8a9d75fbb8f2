// Putting one rectangle of the back buffer on the window, leaving the rest of the window and the
// whole back buffer as they are. X11 with GLX: GLX_MESA_copy_sub_buffer (Mesa's drivers, the
// software ones among them, have it). Elsewhere it is not available and every frame is presented
// whole.
#pragma once

struct SDL_Window;

namespace orvane::shell {

class SubBufferPresenter {
 public:
  SubBufferPresenter() = default;
  // Looks for the extension on the window's connection; the window's GL context is current.
  explicit SubBufferPresenter(SDL_Window* window);

  bool available() const { return copy_ != nullptr; }
  // Copies [x, x + width) x [y, y + height) of the back buffer to the window, in GL window
  // coordinates (pixels from the lower-left corner). Nothing when not available.
  void present(int x, int y, int width, int height) const;

 private:
  void* copy_ = nullptr;  // the extension's entry point
  void* display_ = nullptr;
  unsigned long drawable_ = 0;
};

}  // namespace orvane::shell
