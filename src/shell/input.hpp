// The input of one frame, as the shell hands it to the application.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace orvane::shell {

// The keys the application looks at; everything else is Other.
enum class Key {
  Other,
  Left,
  Right,
  O,
  F5,
  Num0,
  Num1,
  Plus,
  Minus,
  F11,
  Escape,
  Home,
  End,
  PageUp,
  PageDown,
  Space,
  Backspace,
};

struct Modifiers {
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
};

struct KeyPress {
  Key key = Key::Other;
  Modifiers modifiers;
  bool repeat = false;  // an auto-repeat event of a held key
};

struct DroppedItem {
  std::optional<std::filesystem::path> path;  // absent for dropped content without a path
};

struct Point {
  float x = 0;
  float y = 0;
};

struct InputSnapshot {
  std::vector<KeyPress> key_presses;  // key-down events in arrival order, auto-repeat included
  std::vector<DroppedItem> dropped;
  std::optional<Point> pointer;  // pointer position in points, when inside the window
  // Where the primary button went down to complete a double-click (the second press of each
  // pair of quick presses, as the platform times and spaces them), in points.
  std::vector<Point> double_clicks;
  int primary_presses = 0;  // presses of the primary button, those in double_clicks included
  float wheel_y = 0;        // unsmoothed vertical wheel, points (40 per notch), + = away
  // Input events (keys, pointer motion and buttons, wheel, drops, window changes) arrived since
  // the previous frame: this frame is the one that answers them.
  bool fresh = false;
};

}  // namespace orvane::shell
