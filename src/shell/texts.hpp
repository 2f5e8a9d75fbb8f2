// The shell's texts, one named constant each: why the window could not be made or kept, as the
// entry point writes it after "Error: ". In a text with "%s", fill_in puts the detail there: the
// description SDL gives, or a name or number.
#pragma once

#include <string>
#include <string_view>

namespace orvane::shell {

// Choosing and starting SDL's video driver.
inline constexpr const char* TEXT_NO_DISPLAY_SET =
    "no usable window system: neither DISPLAY nor WAYLAND_DISPLAY is set";
inline constexpr const char* TEXT_NO_DRIVER_TO_TRY = "no usable window system (x11 or wayland): %s";
inline constexpr const char* TEXT_DRIVER_NOT_STARTED =
    "no usable window system (x11 or wayland; is DISPLAY set?): %s";
// A driver that would run an invisible window (offscreen, dummy); TEXT_NO_DRIVER names none.
inline constexpr const char* TEXT_DRIVER_NOT_X11_OR_WAYLAND =
    "no usable window system: the video driver \"%s\" is not x11 or wayland";
inline constexpr const char* TEXT_DRIVER_NOT_WINDOWS =
    "no usable window system: the video driver \"%s\" is not windows";
inline constexpr const char* TEXT_NO_DRIVER = "none";
inline constexpr const char* TEXT_UNKNOWN_SDL_ERROR = "unknown SDL error";  // SDL said nothing

// The window, its OpenGL context and the toolkit's backends.
inline constexpr const char* TEXT_CANNOT_CREATE_WINDOW = "cannot create the window: %s";
inline constexpr const char* TEXT_CANNOT_CREATE_GL_CONTEXT =
    "cannot create an OpenGL 3.3 core context: %s";
inline constexpr const char* TEXT_CANNOT_USE_GL_CONTEXT = "cannot use the OpenGL context: %s";
inline constexpr const char* TEXT_CANNOT_START_SDL2_BACKEND = "cannot start the ImGui SDL2 backend";
inline constexpr const char* TEXT_CANNOT_START_GL_RENDERER = "cannot start the OpenGL 3 renderer";
inline constexpr const char* TEXT_NO_TEXTURE_SIZE = "the OpenGL renderer reports no texture size";
inline constexpr const char* TEXT_APP_NOT_CREATED = "the application could not be created";

// A texture refused with an OpenGL error code that has no name: the code in decimal.
inline constexpr const char* TEXT_GL_ERROR = "GL error %s";

// The one line written when the X server goes away, from Xlib's I/O error handler (which only
// writes, so it comes in two pieces): TEXT_X_CONNECTION_LOST, the display's name and a space
// when it has one, TEXT_X_CONNECTION_LOST_END.
inline constexpr const char* TEXT_X_CONNECTION_LOST = "Error: the connection to the X server ";
inline constexpr const char* TEXT_X_CONNECTION_LOST_END =
    "was lost (the server ended or the connection broke)\n";

// The text with its one "%s" replaced by the detail.
inline std::string fill_in(std::string_view text, std::string_view detail) {
  std::string filled(text);
  const size_t at = filled.find("%s");
  if (at != std::string::npos) filled.replace(at, 2, detail);
  return filled;
}

}  // namespace orvane::shell
