// The OpenGL driver loaded on a thread of its own while the window system starts.
//
// On Linux the first GL window pays for loading glvnd's libGL, Mesa's GLX library and Mesa's DRI
// driver with LLVM behind it (about 120 MB of code to map and relocate, 15-20 ms of CPU). Nothing
// in that depends on the window: loaded ahead on a second thread, it overlaps the X connection and
// SDL's video start-up, and SDL's own loads later find the libraries in place. The dynamic loader
// serialises loads, so the preload starts only after SDL's first loads (its D-Bus library, at the
// first SDL_Init) are done, and the video start-up that follows loads nothing.
//
// Nothing is loaded that the window would not load itself: Mesa's driver only where Mesa is the
// GL vendor (not where a vendor library of NVIDIA's is installed or another vendor is named), and
// each handle is released once the context exists, so a driver the window did not take is
// unloaded again. On Windows the system's opengl32 is loaded with the process; nothing is done.
#pragma once

#ifndef _WIN32
#include <thread>
#include <vector>
#endif

namespace orvane::shell {

#ifdef _WIN32
class GlDriverPreload {
 public:
  void start() {}
  void finish() {}
};
#else
class GlDriverPreload {
 public:
  GlDriverPreload() = default;
  GlDriverPreload(const GlDriverPreload&) = delete;
  GlDriverPreload& operator=(const GlDriverPreload&) = delete;
  ~GlDriverPreload() { finish(); }

  // Starts the loads on a thread (once; nothing when the thread cannot be made).
  void start();
  // Waits for the loads and releases their handles; the libraries stay loaded where SDL or the
  // driver took them meanwhile.
  void finish();

 private:
  std::thread thread_;
  std::vector<void*> handles_;  // written by the thread, read after the join
};
#endif

}  // namespace orvane::shell
