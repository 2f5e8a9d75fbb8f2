// The shell's texts, byte for byte: the one place the tests spell them out; every other test
// refers to them by name.
#include <gtest/gtest.h>

#include <string_view>

#include "shell/texts.hpp"

namespace orvane::shell {
namespace {

struct TextCase {
  const char* name;
  std::string_view text;
  std::string_view expected;
};

TEST(ShellTexts, EachNamedTextHasItsExactWording) {
  const TextCase cases[] = {
      {"TEXT_NO_DISPLAY_SET", TEXT_NO_DISPLAY_SET,
       "no usable window system: neither DISPLAY nor WAYLAND_DISPLAY is set"},
      {"TEXT_NO_DRIVER_TO_TRY", TEXT_NO_DRIVER_TO_TRY,
       "no usable window system (x11 or wayland): %s"},
      {"TEXT_DRIVER_NOT_STARTED", TEXT_DRIVER_NOT_STARTED,
       "no usable window system (x11 or wayland; is DISPLAY set?): %s"},
      {"TEXT_DRIVER_NOT_X11_OR_WAYLAND", TEXT_DRIVER_NOT_X11_OR_WAYLAND,
       "no usable window system: the video driver \"%s\" is not x11 or wayland"},
      {"TEXT_DRIVER_NOT_WINDOWS", TEXT_DRIVER_NOT_WINDOWS,
       "no usable window system: the video driver \"%s\" is not windows"},
      {"TEXT_NO_DRIVER", TEXT_NO_DRIVER, "none"},
      {"TEXT_UNKNOWN_SDL_ERROR", TEXT_UNKNOWN_SDL_ERROR, "unknown SDL error"},
      {"TEXT_CANNOT_CREATE_WINDOW", TEXT_CANNOT_CREATE_WINDOW, "cannot create the window: %s"},
      {"TEXT_CANNOT_CREATE_GL_CONTEXT", TEXT_CANNOT_CREATE_GL_CONTEXT,
       "cannot create an OpenGL 3.3 core context: %s"},
      {"TEXT_CANNOT_USE_GL_CONTEXT", TEXT_CANNOT_USE_GL_CONTEXT,
       "cannot use the OpenGL context: %s"},
      {"TEXT_CANNOT_START_SDL2_BACKEND", TEXT_CANNOT_START_SDL2_BACKEND,
       "cannot start the ImGui SDL2 backend"},
      {"TEXT_CANNOT_START_GL_RENDERER", TEXT_CANNOT_START_GL_RENDERER,
       "cannot start the OpenGL 3 renderer"},
      {"TEXT_NO_TEXTURE_SIZE", TEXT_NO_TEXTURE_SIZE, "the OpenGL renderer reports no texture size"},
      {"TEXT_APP_NOT_CREATED", TEXT_APP_NOT_CREATED, "the application could not be created"},
      {"TEXT_GL_ERROR", TEXT_GL_ERROR, "GL error %s"},
      {"TEXT_X_CONNECTION_LOST", TEXT_X_CONNECTION_LOST, "Error: the connection to the X server "},
      {"TEXT_X_CONNECTION_LOST_END", TEXT_X_CONNECTION_LOST_END,
       "was lost (the server ended or the connection broke)\n"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(c.text, c.expected) << c.name;
}

// The detail goes where "%s" stands, once, and is taken as it is (a "%s" inside it stays).
TEST(ShellTexts, FillInPutsTheDetailWhereTheMarkStands) {
  EXPECT_EQ(fill_in(TEXT_DRIVER_NOT_X11_OR_WAYLAND, "offscreen"),
            "no usable window system: the video driver \"offscreen\" is not x11 or wayland");
  EXPECT_EQ(fill_in(TEXT_GL_ERROR, "1285"), "GL error 1285");
  EXPECT_EQ(fill_in(TEXT_CANNOT_CREATE_WINDOW, "a %s b"), "cannot create the window: a %s b");
  EXPECT_EQ(fill_in(TEXT_CANNOT_CREATE_WINDOW, ""), "cannot create the window: ");
  EXPECT_EQ(fill_in(TEXT_NO_DISPLAY_SET, "x"), TEXT_NO_DISPLAY_SET) << "a text without a mark";
}

}  // namespace
}  // namespace orvane::shell
