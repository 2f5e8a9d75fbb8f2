// Painting premultiplied colours through ImGui's OpenGL3 backend, which blends straight alpha:
// draw callbacks switch the blend function to (ONE, ONE_MINUS_SRC_ALPHA) and back.
#pragma once

#include <imgui.h>

namespace orvane::app {

// Everything added to the draw list between begin and end is blended as premultiplied colour.
// Anti-aliased fill fringes are off in between, since their fading alpha with unchanged colour
// would brighten premultiplied edges.
class PremultipliedSection {
 public:
  explicit PremultipliedSection(ImDrawList* draw_list);
  ~PremultipliedSection();
  PremultipliedSection(const PremultipliedSection&) = delete;
  PremultipliedSection& operator=(const PremultipliedSection&) = delete;

 private:
  ImDrawList* draw_list_;
  ImDrawListFlags saved_flags_;
};

}  // namespace orvane::app
