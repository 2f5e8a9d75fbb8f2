// How background threads wake the window: the shell's context stands behind this interface, so the
// browser layer never sees the GUI toolkit.
#pragma once

#include <memory>

namespace orvane::browser {

class RepaintRequester {
 public:
  virtual ~RepaintRequester() = default;
  // Asks for an immediate repaint of the window. Callable from any thread.
  virtual void request_repaint() = 0;
};

using RepaintHandle = std::shared_ptr<RepaintRequester>;

}  // namespace orvane::browser
