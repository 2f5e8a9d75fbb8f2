// Windows: SDL reports window sizes and positions in points (per-monitor DPI awareness with SDL's
// DPI scaling), so a point is one window unit; the monitor's DPI gives the exact scale.
#include <windows.h>
#include <SDL.h>
#include <SDL_syswm.h>

#include "shell/desktop_scale.hpp"

namespace orvane::shell {

float window_units_per_point(SDL_Window*) { return 1.0f; }

std::optional<float> window_dpi_scale(SDL_Window* window) {
  // GetDpiForWindow exists from Windows 10 1607 on; looked up so that older systems still start.
  using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
  static const auto get_dpi_for_window = [] {
    const HMODULE user32 = GetModuleHandleW(L"user32.dll");
    const FARPROC found = user32 != nullptr ? GetProcAddress(user32, "GetDpiForWindow") : nullptr;
    return reinterpret_cast<GetDpiForWindowFunction>(reinterpret_cast<void (*)()>(found));
  }();
  if (get_dpi_for_window == nullptr || window == nullptr) return std::nullopt;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_WINDOWS) {
    return std::nullopt;
  }
  const UINT dpi = get_dpi_for_window(info.info.win.window);
  if (dpi == 0) return std::nullopt;
  return static_cast<float>(dpi) / 96.0f;
}

}  // namespace orvane::shell
