// The shell's texts, byte for byte (see common/named_texts.hpp).
#include <gtest/gtest.h>

#include <string_view>

#include "common/named_texts.hpp"
#include "shell/texts.hpp"

namespace orvane::shell {
namespace {

// Pins the shell's message constants to literal wordings and checks how fill_in puts a detail into
// them. The first test lists each constant beside its expected text and hands the table to a
// shared helper; the second runs fill_in on some of the same constants. A deliberate rewording
// therefore has to be made here as well.
TEST(ShellTexts, EachNamedTextHasItsExactWording) {
  // The two X connection texts are halves of one message: the first ends in a space and the second
  // in a newline, so they read correctly only when written one after the other.
  const test_support::NamedText table[] = {
      ORVANE_NAMED_TEXT(TEXT_NO_DISPLAY_SET,
                        "no usable window system: neither DISPLAY nor WAYLAND_DISPLAY is set"),
      ORVANE_NAMED_TEXT(TEXT_NO_DRIVER_TO_TRY, "no usable window system (x11 or wayland): %s"),
      ORVANE_NAMED_TEXT(TEXT_DRIVER_NOT_STARTED,
                        "no usable window system (x11 or wayland; is DISPLAY set?): %s"),
      ORVANE_NAMED_TEXT(TEXT_DRIVER_NOT_X11_OR_WAYLAND,
                        "no usable window system: the video driver \"%s\" is not x11 or wayland"),
      ORVANE_NAMED_TEXT(TEXT_DRIVER_NOT_WINDOWS,
                        "no usable window system: the video driver \"%s\" is not windows"),
      ORVANE_NAMED_TEXT(TEXT_NO_DRIVER, "none"),
      ORVANE_NAMED_TEXT(TEXT_UNKNOWN_SDL_ERROR, "unknown SDL error"),
      ORVANE_NAMED_TEXT(TEXT_CANNOT_CREATE_WINDOW, "cannot create the window: %s"),
      ORVANE_NAMED_TEXT(TEXT_CANNOT_CREATE_GL_CONTEXT,
                        "cannot create an OpenGL 3.3 core context: %s"),
      ORVANE_NAMED_TEXT(TEXT_CANNOT_USE_GL_CONTEXT, "cannot use the OpenGL context: %s"),
      ORVANE_NAMED_TEXT(TEXT_CANNOT_START_SDL2_BACKEND, "cannot start the ImGui SDL2 backend"),
      ORVANE_NAMED_TEXT(TEXT_CANNOT_START_GL_RENDERER, "cannot start the OpenGL 3 renderer"),
      ORVANE_NAMED_TEXT(TEXT_NO_TEXTURE_SIZE, "the OpenGL renderer reports no texture size"),
      ORVANE_NAMED_TEXT(TEXT_APP_NOT_CREATED, "the application could not be created"),
      ORVANE_NAMED_TEXT(TEXT_GL_ERROR, "GL error %s"),
      ORVANE_NAMED_TEXT(TEXT_X_CONNECTION_LOST, "Error: the connection to the X server "),
      ORVANE_NAMED_TEXT(TEXT_X_CONNECTION_LOST_END,
                        "was lost (the server ended or the connection broke)\n"),
  };
  test_support::expect_exact_texts(table);
}

// The detail goes where "%s" stands, once, and is taken as it is (a "%s" inside it stays).
TEST(ShellTexts, FillInPutsTheDetailWhereTheMarkStands) {
  EXPECT_EQ(fill_in(TEXT_DRIVER_NOT_X11_OR_WAYLAND, "offscreen"),
            "no usable window system: the video driver \"offscreen\" is not x11 or wayland");
  EXPECT_EQ(fill_in(TEXT_GL_ERROR, "1285"), "GL error 1285");
  // The inserted detail must not be scanned again: replacing marks until none is left would never
  // finish on this input.
  EXPECT_EQ(fill_in(TEXT_CANNOT_CREATE_WINDOW, "a %s b"), "cannot create the window: a %s b");
  // An empty detail still removes the mark, and the space before it stays.
  EXPECT_EQ(fill_in(TEXT_CANNOT_CREATE_WINDOW, ""), "cannot create the window: ");
  // With no mark to replace, the text comes back unchanged and the detail "x" is dropped, not
  // appended.
  EXPECT_EQ(fill_in(TEXT_NO_DISPLAY_SET, "x"), TEXT_NO_DISPLAY_SET) << "a text without a mark";
}

}  // namespace
}  // namespace orvane::shell
