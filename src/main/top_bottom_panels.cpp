// The toolbar of six buttons and the status line.
#include <cmath>
#include <string>

#include "base/path.hpp"
#include "main/viewer_app.hpp"

namespace orvane::app {
namespace {

// zoom * 100 in single precision, rounded to the nearest whole number with an exact half going to
// the even neighbour (0.125 -> 12). The difference to the floor is exact for these magnitudes.
long long zoom_percent(float zoom) {
  const float percent = zoom * 100.0f;
  const float below = std::floor(percent);
  const float fraction = percent - below;
  float rounded = below;
  if (fraction > 0.5f) {
    rounded = below + 1.0f;
  } else if (fraction == 0.5f) {
    rounded = std::fmod(below, 2.0f) == 0.0f ? below : below + 1.0f;
  }
  return static_cast<long long>(rounded);
}

}  // namespace

void ViewerApp::top_panel_content(KeyFlags& flags, Clock::time_point now) {
  shell::Context& ctx = *context;
  // One row; every button is acted on right after it, so the table order is the action order.
  if (shell::button(ctx, "打开图片")) flags.open_file = true;
  ImGui::SameLine();
  if (shell::button(ctx, "打开文件夹")) flags.open_folder = true;
  ImGui::SameLine();
  const bool zoom_out_clicked = shell::button(ctx, "\u2212");
  if (zoom_out_clicked || flags.zoom_out) zoom_step(ZOOM_STEP_OUT, now);
  ImGui::SameLine();
  const bool zoom_in_clicked = shell::button(ctx, "+");
  if (zoom_in_clicked || flags.zoom_in) zoom_step(ZOOM_STEP, now);
  ImGui::SameLine();
  const bool fit_clicked = shell::button(ctx, "适应窗口");
  if (fit_clicked || flags.fit) fit_to_window();
  ImGui::SameLine();
  const bool actual_clicked = shell::button(ctx, "原始尺寸");
  if (actual_clicked || flags.actual_size) show_actual_size();
}

std::string ViewerApp::status_line() const {
  std::string name;
  if (current_index < files.size()) name = path_display_text(files[current_index].filename());
  const size_t position = files.empty() ? 0 : current_index + 1;
  std::string line = name;
  line += "    ";
  line += std::to_string(source_size.width);
  line += " \u00D7 ";
  line += std::to_string(source_size.height);
  line += "    ";
  line += std::to_string(zoom_percent(view.zoom));
  line += "%    ";
  line += std::to_string(position);
  line += " / ";
  line += std::to_string(files.size());
  return line;
}

}  // namespace orvane::app
