// The toolbar of six buttons and the status line.
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "base/path.hpp"
#include "main/texts.hpp"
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

// Length in bytes of the UTF-8 sequence that starts with this byte (the text is well-formed).
size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

// The code point of a well-formed sequence.
char32_t code_point_at(std::string_view text, size_t at, size_t length) {
  const auto byte = [&](size_t i) {
    return static_cast<char32_t>(static_cast<unsigned char>(text[at + i]));
  };
  switch (length) {
    case 1:
      return byte(0);
    case 2:
      return ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
    case 3:
      return ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    default:
      return ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) |
             (byte(3) & 0x3F);
  }
}

// A line break or other control character (C0, DEL, C1, and the Unicode line and paragraph
// separators) would break the status line or draw as nothing; such a character shows as U+FFFD.
bool breaks_the_line(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x2028 || c == 0x2029;
}

// Byte offsets of the code points of a well-formed UTF-8 text, and its length at the end.
std::vector<size_t> code_point_starts(std::string_view text) {
  std::vector<size_t> starts;
  for (size_t at = 0; at < text.size();) {
    starts.push_back(at);
    at += std::min(sequence_length(static_cast<unsigned char>(text[at])), text.size() - at);
  }
  starts.push_back(text.size());
  return starts;
}

}  // namespace

std::string status_name(const std::filesystem::path& file_name) {
  const std::string text = path_display_text(file_name);
  std::string name;
  name.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const size_t length =
        std::min(sequence_length(static_cast<unsigned char>(text[at])), text.size() - at);
    if (breaks_the_line(code_point_at(text, at, length))) {
      name += TEXT_REPLACEMENT;
    } else {
      name.append(text, at, length);
    }
    at += length;
  }
  return name;
}

std::string shorten_in_the_middle(std::string_view text, float max_width,
                                  const TextWidth& width_of) {
  if (width_of(text) <= max_width) return std::string(text);
  const std::vector<size_t> starts = code_point_starts(text);
  const size_t count = starts.size() - 1;
  // The text with `kept` of its code points: the first half and the last half around "…".
  const auto kept_form = [&](size_t kept) {
    const size_t head = (kept + 1) / 2;
    const size_t tail = kept / 2;
    std::string form(text.substr(0, starts[head]));
    form += TEXT_ELLIPSIS;
    form += text.substr(starts[count - tail]);
    return form;
  };
  // Widths grow with the number of code points kept: the most that fit, by bisection.
  size_t low = 0;       // fits, or nothing fits at all
  size_t high = count;  // does not fit
  while (high - low > 1) {
    const size_t middle = low + (high - low) / 2;
    if (width_of(kept_form(middle)) <= max_width) {
      low = middle;
    } else {
      high = middle;
    }
  }
  if (low == 0 && width_of(TEXT_ELLIPSIS) > max_width) return std::string();
  return kept_form(low);
}

void ViewerApp::top_panel_content(KeyFlags& flags, Clock::time_point now) {
  shell::Context& ctx = *context;
  // One row; every button is acted on right after it, so the table order is the action order.
  if (shell::button(ctx, TEXT_OPEN_PICTURE)) flags.open_file = true;
  ImGui::SameLine();
  if (shell::button(ctx, TEXT_OPEN_FOLDER)) flags.open_folder = true;
  ImGui::SameLine();
  const bool zoom_out_clicked = shell::button(ctx, TEXT_ZOOM_OUT);
  if (zoom_out_clicked || flags.zoom_out) zoom_step(ZOOM_STEP_OUT, now);
  ImGui::SameLine();
  const bool zoom_in_clicked = shell::button(ctx, TEXT_ZOOM_IN);
  if (zoom_in_clicked || flags.zoom_in) zoom_step(ZOOM_STEP, now);
  ImGui::SameLine();
  const bool fit_clicked = shell::button(ctx, TEXT_FIT);
  if (fit_clicked || flags.fit) fit_to_window();
  ImGui::SameLine();
  const bool actual_clicked = shell::button(ctx, TEXT_ACTUAL_SIZE);
  if (actual_clicked || flags.actual_size) show_actual_size();
}

namespace {

std::string status_line_name(const StatusLineState& state) {
  if (state.current_index >= state.files.size()) return std::string();
  return status_name(state.files[state.current_index].filename());
}

// Four spaces, size, zoom and position.
std::string status_details(const StatusLineState& state) {
  const size_t position = state.files.empty() ? 0 : state.current_index + 1;
  std::string line(TEXT_STATUS_GAP);
  line += std::to_string(state.source_size.width);
  line += TEXT_STATUS_TIMES;
  line += std::to_string(state.source_size.height);
  line += TEXT_STATUS_GAP;
  line += std::to_string(zoom_percent(state.zoom));
  line += TEXT_STATUS_PERCENT;
  line += TEXT_STATUS_GAP;
  line += std::to_string(position);
  line += TEXT_STATUS_OF;
  line += std::to_string(state.files.size());
  return line;
}

}  // namespace

std::string status_line_of(const StatusLineState& state) {
  return status_line_name(state) + status_details(state);
}

std::string status_line_of(const StatusLineState& state, float max_width,
                           const TextWidth& width_of) {
  const std::string name = status_line_name(state);
  const std::string details = status_details(state);
  // The size, the zoom and the position always show; the name has the rest of the line.
  const float room = max_width - width_of(details);
  if (width_of(name) <= room) return name + details;
  return shorten_in_the_middle(name, room, width_of) + details;
}

std::string ViewerApp::status_line() const {
  return status_line_of(StatusLineState{files, current_index, source_size, view.zoom});
}

std::string ViewerApp::status_line_within(float max_width, const TextWidth& width_of) const {
  return status_line_of(StatusLineState{files, current_index, source_size, view.zoom}, max_width,
                        width_of);
}

}  // namespace orvane::app
