/*
 * Turns the desktop's text settings into a drawing scale and fits a new window into the work area.
 * The first source that parses as a positive number decides the scale. Placement is whole-number
 * arithmetic on the client size plus its frame, and an unset x and y tell the caller to keep the
 * system's position.
 */
#include "shell/desktop_scale.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace orvane::shell {
namespace {

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

// A positive finite number filling the whole text.
std::optional<float> positive_number(std::string_view text) {
  text = trim(text);
  if (text.empty()) return std::nullopt;
  float value = 0.0f;
  // from_chars skips no leading blanks, hence the trim, and ignores the locale, so "1.5" reads
  // alike everywhere.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  // from_chars also accepts "inf" and "nan", which must not become a scale.
  if (!std::isfinite(value) || value <= 0.0f) return std::nullopt;
  return value;
}

std::optional<float> variable_scale(const char* value) {
  if (value == nullptr) return std::nullopt;
  return positive_number(value);
}

}  // namespace

std::optional<float> xft_dpi(std::string_view resources) {
  // Replaced just by entries that parse: 96 followed by "abc" stays 96.
  std::optional<float> found;
  while (!resources.empty()) {
    const size_t end = resources.find('\n');
    std::string_view line = resources.substr(0, end);
    // The last line may lack a newline; npos + 1 wraps to 0 and would yield the same text forever.
    resources = end == std::string_view::npos ? std::string_view{} : resources.substr(end + 1);
    line = trim(line);
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || trim(line.substr(0, colon)) != "Xft.dpi") continue;
    // The last entry wins, as in an X resource database.
    if (const auto value = positive_number(line.substr(colon + 1))) found = value;
  }
  return found;
}

float desktop_scale(const DesktopScaleSources& sources) {
  // A variable set to "0" or "abc" counts as unset, so the next source is tried.
  std::optional<float> scale = variable_scale(sources.gdk_scale);
  if (!scale) scale = variable_scale(sources.qt_scale_factor);
  if (!scale && sources.resources) {
    if (const auto dpi = xft_dpi(*sources.resources)) scale = *dpi / 96.0f;
  }
  if (!scale) return MIN_DESKTOP_SCALE;
  // 120 dpi gives 1.25 and stays; 110 dpi gives about 1.146, times 4 is 4.58, rounded to 5, so
  // 1.25.
  const float quarters = std::round(*scale * 4.0f) / 4.0f;
  return std::clamp(quarters, MIN_DESKTOP_SCALE, MAX_DESKTOP_SCALE);
}

WindowPlacement place_window(int wanted_width, int wanted_height, const UnitRect& work,
                             const FrameBorders& frame, int system_x, int system_y) {
  WindowPlacement placement;
  placement.width = std::max(wanted_width, 1);
  placement.height = std::max(wanted_height, 1);
  const int room_width = work.w - frame.left - frame.right;
  const int room_height = work.h - frame.top - frame.bottom;
  // With no room for even one unit, the wanted size is returned without a position.
  if (work.w <= 0 || work.h <= 0 || room_width < 1 || room_height < 1) return placement;
  if (placement.width > room_width || placement.height > room_height) {
    // The largest client of the wanted aspect that the work area holds with its frame, in whole
    // units (rounded down on the side that does not fill the room).
    const int64_t w = placement.width;
    const int64_t h = placement.height;
    // Cross-multiplied to find the tighter side without division, in 64 bits so the products
    // cannot overflow. Wanted 1600 x 1200 in a room of 1000 x 900: 1200000 <= 1440000, so width
    // limits and height becomes 750.
    if (int64_t{room_width} * h <= int64_t{room_height} * w) {
      placement.width = room_width;
      placement.height = static_cast<int>(std::max<int64_t>(1, room_width * h / w));
    } else {
      placement.height = room_height;
      placement.width = static_cast<int>(std::max<int64_t>(1, room_height * w / h));
    }
  } else {
    const bool inside = system_x - frame.left >= work.x && system_y - frame.top >= work.y &&
                        system_x + placement.width + frame.right <= work.x + work.w &&
                        system_y + placement.height + frame.bottom <= work.y + work.h;
    if (inside) return placement;
  }
  const int outer_width = placement.width + frame.left + frame.right;
  const int outer_height = placement.height + frame.top + frame.bottom;
  // Centres the framed window, then steps past the left border to the client's origin: work width
  // 1000, client 600, borders of 10 give 190 + 10 = 200.
  placement.x = work.x + (work.w - outer_width) / 2 + frame.left;
  placement.y = work.y + (work.h - outer_height) / 2 + frame.top;
  return placement;
}

}  // namespace orvane::shell
