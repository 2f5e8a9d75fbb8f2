// The per-frame key flags, all from one snapshot of the frame's key-down events.
#include "main/viewer_app.hpp"

namespace orvane::app {

KeyFlags read_key_flags(const shell::InputSnapshot& input) {
  KeyFlags flags;
  // Auto-repeat events count as presses; several presses of one key (or of keys that share a
  // flag) still give one flag. Only O looks at modifiers, and only at Ctrl and Shift.
  for (const shell::KeyPress& press : input.key_presses) {
    switch (press.key) {
      // Backspace and Page Up step back, Space and Page Down forward, exactly as the arrows.
      case shell::Key::Left:
      case shell::Key::Backspace:
      case shell::Key::PageUp:
        flags.previous = true;
        break;
      case shell::Key::Right:
      case shell::Key::Space:
      case shell::Key::PageDown:
        flags.next = true;
        break;
      case shell::Key::Home:
        flags.first = true;
        break;
      case shell::Key::End:
        flags.last = true;
        break;
      case shell::Key::F11:
        flags.toggle_full_screen = true;
        break;
      case shell::Key::Escape:
        flags.leave_full_screen = true;
        break;
      case shell::Key::F5:
        flags.refresh = true;
        break;
      case shell::Key::Num0:
        flags.fit = true;
        break;
      case shell::Key::Num1:
        flags.actual_size = true;
        break;
      case shell::Key::Plus:
        flags.zoom_in = true;
        break;
      case shell::Key::Minus:
        flags.zoom_out = true;
        break;
      case shell::Key::O:
        if (press.modifiers.ctrl) {
          if (press.modifiers.shift) {
            flags.open_folder = true;
          } else {
            flags.open_file = true;
          }
        }
        break;
      case shell::Key::Other:
        break;
    }
  }
  return flags;
}

}  // namespace orvane::app
