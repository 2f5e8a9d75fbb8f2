/*
 * Stateless translation of SDL key codes, modifier masks, click counts and wheel deltas into the
 * shell's own input types; each function depends on its arguments alone, so calls may come in any
 * order.
 */
#include "shell/input_mapping.hpp"

#include <SDL_events.h>
#include <SDL_keycode.h>

namespace orvane::shell {

Key key_from_sdl(int32_t sdl_keycode) {
  switch (sdl_keycode) {
    case SDLK_LEFT:
      return Key::Left;
    case SDLK_RIGHT:
      return Key::Right;
    case SDLK_o:
      return Key::O;
    case SDLK_F5:
      return Key::F5;
    case SDLK_0:
    case SDLK_KP_0:
      return Key::Num0;
    case SDLK_1:
    case SDLK_KP_1:
      return Key::Num1;
    // SDL key codes name a key's unshifted symbol, so Shift and '=' on a US layout still arrives
    // as SDLK_EQUALS.
    case SDLK_PLUS:
    case SDLK_EQUALS:
    case SDLK_KP_PLUS:
      return Key::Plus;
    case SDLK_MINUS:
    case SDLK_KP_MINUS:
      return Key::Minus;
    case SDLK_F11:
      return Key::F11;
    case SDLK_ESCAPE:
      return Key::Escape;
    case SDLK_HOME:
      return Key::Home;
    case SDLK_END:
      return Key::End;
    case SDLK_PAGEUP:
      return Key::PageUp;
    case SDLK_PAGEDOWN:
      return Key::PageDown;
    case SDLK_SPACE:
      return Key::Space;
    case SDLK_BACKSPACE:
      return Key::Backspace;
    default:
      return Key::Other;
  }
}

Modifiers modifiers_from_sdl(uint32_t sdl_keymod) {
  Modifiers modifiers;
  // Each KMOD mask joins the left and right bits, so one held side must suffice: test for
  // non-zero, not equality.
  modifiers.ctrl = (sdl_keymod & KMOD_CTRL) != 0;
  modifiers.shift = (sdl_keymod & KMOD_SHIFT) != 0;
  modifiers.alt = (sdl_keymod & KMOD_ALT) != 0;
  return modifiers;
}

// Clicks 1, 2, 3, 4 give false, true, false, true.
bool completes_double_click(uint8_t sdl_button, uint8_t sdl_clicks) {
  // SDL counts the quick presses in a row (1, 2, 3, ...); as on Windows, a third press starts the
  // next pair, so every second press completes a double-click.
  return sdl_button == SDL_BUTTON_LEFT && sdl_clicks >= 2 && sdl_clicks % 2 == 0;
}

float wheel_points(float precise_y, uint32_t sdl_direction) {
  const float points = precise_y * 40.0f;
  // SDL negates the delta when the direction is flipped; negating again undoes that, so -0.5
  // flipped gives +20.
  return sdl_direction == SDL_MOUSEWHEEL_FLIPPED ? -points : points;
}

}  // namespace orvane::shell
