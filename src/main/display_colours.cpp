// Following the display's colour profile: when the window's monitor, or that monitor's profile,
// changes, the picture on screen (or on its way) is decoded again for the new profile. The view,
// the picture's size and the texture stay until the new pixels replace them in place.
#include "browser/threads.hpp"
#include "decode/format_table.hpp"
#include "main/viewer_app.hpp"

namespace orvane::app {
namespace {

bool same_profile(const std::shared_ptr<const std::vector<uint8_t>>& a,
                  const std::shared_ptr<const std::vector<uint8_t>>& b) {
  if (a == b) return true;
  if (!a || !b) return false;
  return *a == *b;
}

}  // namespace

void ViewerApp::follow_display_profile() {
  if (!context) return;
  std::shared_ptr<const std::vector<uint8_t>> profile = context->display_profile();
  if (same_profile(profile, followed_profile)) return;
  followed_profile = std::move(profile);

  std::optional<std::filesystem::path> path;
  if (current_index < files.size()) {
    path = files[current_index];
  } else if (opened_file_load && pending_load) {
    path = opened_file_load;
  }
  // Nothing shown, or a picture that ended in its error text: no colours to change.
  const bool shown = texture || display_texture || texture_upload;
  if (!path || (!shown && (!pending_load || error_text))) return;

  // A copy for the settled zoom still in the old colours is asked for again once the new
  // decode has delivered; one under way is dropped.
  pending_display_copy.reset();
  display_copy_due.reset();
  display_copy_wanted.reset();
  display_copy_stale = display_texture.has_value();
  // An SVG is rendered at the scale it is drawn with, as a re-render after zooming is.
  const bool svg = decode::decode_path_for(*path) == decode::DecodePath::Svg;
  const float scale = svg && texture ? view.zoom : 1.0f;
  if (svg) svg_rerender_due.reset();
  auto load = browser::spawn_decode(*path, repaint_handle(), scale, max_texture_side(),
                                    display_request_for_load());
  cancel_pending_load();
  pending_load.emplace(std::move(load));
  next_frame_due.reset();
}

}  // namespace orvane::app
