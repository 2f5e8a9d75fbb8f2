// SDL events to the application's input terms, as pure functions.
#pragma once

#include <cstdint>

#include "shell/input.hpp"

namespace orvane::shell {

// SDL_Keycode to Key: '=' (the '+' key of US layouts, with or without Shift), '+' and keypad '+'
// are Plus; '-' and keypad '-' are Minus; 0 and 1 include the keypad.
Key key_from_sdl(int32_t sdl_keycode);
// SDL_Keymod bits to the modifiers the application looks at (either side counts).
Modifiers modifiers_from_sdl(uint32_t sdl_keymod);
// SDL_MouseButtonEvent button and clicks: the press completes a double-click of the primary button.
bool completes_double_click(uint8_t sdl_button, uint8_t sdl_clicks);
// SDL_MouseWheelEvent preciseY and direction to points: 40 per notch, positive away from the user.
float wheel_points(float precise_y, uint32_t sdl_direction);

}  // namespace orvane::shell
