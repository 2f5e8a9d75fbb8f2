// SDL key codes, modifier bits and wheel events to the application's input terms.
#include <gtest/gtest.h>

#include <SDL.h>

#include "shell/input_mapping.hpp"

namespace orvane::shell {
namespace {

// Checks four translations from SDL's input values to the application's own terms: key codes,
// press counts, modifier bits and wheel travel. Each has a case struct, a parameterised fixture
// and a table; gtest runs the test body once per row, and the body passes the row's SDL values to
// the function and compares the result with the row's last fields. No SDL window or event loop is
// started, since the functions take plain values, and the rows share no state. A new mapping needs
// a new row here.
struct KeyCase {
  SDL_Keycode keycode;
  Key key;
};

class KeyMapping : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyMapping, MapsToKey) { EXPECT_EQ(key_from_sdl(GetParam().keycode), GetParam().key); }

// Keypad 0, 1, plus and minus must give the same key as the main block. SDLK_EQUALS also counts as
// Plus because on a US layout plus is the shifted equals key and SDL reports the unshifted code.
// The Other rows pin the near neighbours, such as 2, F4, F10 and keypad equals, so that a mapping
// by range instead of by exact code fails.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyMapping,
    ::testing::Values(KeyCase{SDLK_LEFT, Key::Left}, KeyCase{SDLK_RIGHT, Key::Right},
                      KeyCase{SDLK_o, Key::O}, KeyCase{SDLK_F5, Key::F5},
                      KeyCase{SDLK_0, Key::Num0}, KeyCase{SDLK_KP_0, Key::Num0},
                      KeyCase{SDLK_1, Key::Num1}, KeyCase{SDLK_KP_1, Key::Num1},
                      KeyCase{SDLK_PLUS, Key::Plus}, KeyCase{SDLK_EQUALS, Key::Plus},
                      KeyCase{SDLK_KP_PLUS, Key::Plus}, KeyCase{SDLK_MINUS, Key::Minus},
                      KeyCase{SDLK_KP_MINUS, Key::Minus}, KeyCase{SDLK_2, Key::Other},
                      KeyCase{SDLK_KP_2, Key::Other}, KeyCase{SDLK_UP, Key::Other},
                      KeyCase{SDLK_F4, Key::Other}, KeyCase{SDLK_p, Key::Other},
                      KeyCase{SDLK_KP_EQUALS, Key::Other}, KeyCase{SDLK_UNDERSCORE, Key::Other},
                      KeyCase{SDLK_F11, Key::F11}, KeyCase{SDLK_ESCAPE, Key::Escape},
                      KeyCase{SDLK_HOME, Key::Home}, KeyCase{SDLK_END, Key::End},
                      KeyCase{SDLK_PAGEUP, Key::PageUp}, KeyCase{SDLK_PAGEDOWN, Key::PageDown},
                      KeyCase{SDLK_SPACE, Key::Space}, KeyCase{SDLK_BACKSPACE, Key::Backspace},
                      KeyCase{SDLK_F10, Key::Other}, KeyCase{SDLK_F12, Key::Other},
                      KeyCase{SDLK_DELETE, Key::Other}, KeyCase{SDLK_INSERT, Key::Other}));

struct ClickCase {
  uint8_t button;
  uint8_t clicks;
  bool double_click;
};

class DoubleClickMapping : public ::testing::TestWithParam<ClickCase> {};

TEST_P(DoubleClickMapping, EverySecondQuickPressOfThePrimaryButton) {
  // The button and count are uint8_t, which a stream prints as characters, so int{} makes them
  // readable numbers in a failure message.
  EXPECT_EQ(completes_double_click(GetParam().button, GetParam().clicks), GetParam().double_click)
      << "button " << int{GetParam().button} << ", clicks " << int{GetParam().clicks};
}

// SDL keeps counting through a quick series, so presses 2 and 4 each complete a pair while 1 and 3
// do not. Zero is even too, yet must give false, so a bare clicks % 2 == 0 is not enough.
INSTANTIATE_TEST_SUITE_P(
    Clicks, DoubleClickMapping,
    ::testing::Values(ClickCase{SDL_BUTTON_LEFT, 1, false}, ClickCase{SDL_BUTTON_LEFT, 2, true},
                      ClickCase{SDL_BUTTON_LEFT, 3, false}, ClickCase{SDL_BUTTON_LEFT, 4, true},
                      ClickCase{SDL_BUTTON_LEFT, 0, false}, ClickCase{SDL_BUTTON_RIGHT, 2, false},
                      ClickCase{SDL_BUTTON_MIDDLE, 2, false}, ClickCase{SDL_BUTTON_X1, 2, false}));

struct ModifierCase {
  uint32_t keymod;
  bool ctrl;
  bool shift;
  bool alt;
};

class ModifierMapping : public ::testing::TestWithParam<ModifierCase> {};

TEST_P(ModifierMapping, EitherSideCounts) {
  const Modifiers m = modifiers_from_sdl(GetParam().keymod);
  EXPECT_EQ(m.ctrl, GetParam().ctrl);
  EXPECT_EQ(m.shift, GetParam().shift);
  EXPECT_EQ(m.alt, GetParam().alt);
}

// Num Lock, Caps Lock and the GUI key must leave all three flags false, or a lock left on would
// change how shortcuts match.
INSTANTIATE_TEST_SUITE_P(Modifiers, ModifierMapping,
                         ::testing::Values(ModifierCase{KMOD_NONE, false, false, false},
                                           ModifierCase{KMOD_LCTRL, true, false, false},
                                           ModifierCase{KMOD_RCTRL, true, false, false},
                                           ModifierCase{KMOD_LCTRL | KMOD_RSHIFT, true, true,
                                                        false},
                                           ModifierCase{KMOD_LALT, false, false, true},
                                           ModifierCase{KMOD_RALT | KMOD_LSHIFT, false, true, true},
                                           ModifierCase{KMOD_NUM | KMOD_CAPS, false, false, false},
                                           ModifierCase{KMOD_LGUI, false, false, false}));

struct WheelCase {
  float precise_y;
  uint32_t direction;
  float points;
};

class WheelMapping : public ::testing::TestWithParam<WheelCase> {};

TEST_P(WheelMapping, FortyPointsPerNotchPositiveAway) {
  EXPECT_FLOAT_EQ(wheel_points(GetParam().precise_y, GetParam().direction), GetParam().points);
}

INSTANTIATE_TEST_SUITE_P(Wheel, WheelMapping,
                         ::testing::Values(WheelCase{1.0f, SDL_MOUSEWHEEL_NORMAL, 40.0f},
                                           WheelCase{-1.0f, SDL_MOUSEWHEEL_NORMAL, -40.0f},
                                           WheelCase{0.25f, SDL_MOUSEWHEEL_NORMAL, 10.0f},
                                           WheelCase{2.0f, SDL_MOUSEWHEEL_NORMAL, 80.0f},
                                           WheelCase{1.0f, SDL_MOUSEWHEEL_FLIPPED, -40.0f},
                                           WheelCase{-0.5f, SDL_MOUSEWHEEL_FLIPPED, 20.0f},
                                           WheelCase{0.0f, SDL_MOUSEWHEEL_NORMAL, 0.0f}));

}  // namespace
}  // namespace orvane::shell
