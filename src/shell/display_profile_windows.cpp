// The display profile under Windows: the file GetICMProfileW names for a device context of the
// window's monitor (MonitorFromWindow, GetMonitorInfoW for its device name, CreateDCW), read
// whole. It is read again when the window moves to another monitor (SDL's move and display
// events) and on WM_DISPLAYCHANGE, which reaches the loop as an SDL system event; an event
// filter drops every other system event at once, so the loop wakes for nothing else.
#include <windows.h>
#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdio>
#include <string>
#include <vector>

#include "shell/display_profile.hpp"

namespace orvane::shell {

std::vector<uint8_t> read_profile_file(const std::wstring& path) {
  std::vector<uint8_t> bytes;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return bytes;
  LARGE_INTEGER size{};
  if (GetFileSizeEx(file, &size) && size.QuadPart > 0 &&
      static_cast<uint64_t>(size.QuadPart) <= MAX_DISPLAY_PROFILE_SIZE) {
    bytes.resize(static_cast<size_t>(size.QuadPart));
    size_t filled = 0;
    while (filled < bytes.size()) {
      DWORD got = 0;
      if (!ReadFile(file, bytes.data() + filled, static_cast<DWORD>(bytes.size() - filled), &got,
                    nullptr) ||
          got == 0) {
        break;
      }
      filled += got;
    }
    if (filled != bytes.size()) bytes.clear();
  }
  CloseHandle(file);
  return bytes;
}

std::vector<uint8_t> monitor_profile(void* monitor) {
  MONITORINFOEXW info{};
  info.cbSize = sizeof info;
  if (monitor == nullptr || !GetMonitorInfoW(static_cast<HMONITOR>(monitor), &info)) return {};
  HDC dc = CreateDCW(L"DISPLAY", info.szDevice, nullptr, nullptr);
  if (dc == nullptr) return {};
  std::wstring path;
  DWORD length = 0;
  // The first call gives the length of the name (terminator included).
  GetICMProfileW(dc, &length, nullptr);
  if (length > 1 && length < 32768) {
    path.resize(length);
    if (GetICMProfileW(dc, &length, path.data())) {
      path.resize(wcsnlen(path.c_str(), path.size()));
    } else {
      path.clear();
    }
  }
  DeleteDC(dc);
  return path.empty() ? std::vector<uint8_t>{} : read_profile_file(path);
}

namespace {

bool is_display_change(const SDL_Event& event) {
  return event.type == SDL_SYSWMEVENT && event.syswm.msg != nullptr &&
         event.syswm.msg->subsystem == SDL_SYSWM_WINDOWS &&
         event.syswm.msg->msg.win.msg == WM_DISPLAYCHANGE;
}

}  // namespace

struct DisplayProfileFollower::State {
  SDL_Window* window = nullptr;
  HWND hwnd = nullptr;
  HMONITOR monitor = nullptr;
  MonitorProfileReader reader;
  std::vector<uint8_t> profile;
  // Last, so that it is taken away before the other members go.
  SystemEventFilter filter;

  // Reads the profile of the window's monitor; true when it is another one.
  bool read() {
    monitor = MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST);
    std::vector<uint8_t> bytes = reader(monitor);
    if (bytes == profile) return false;
    profile = std::move(bytes);
    return true;
  }
};

DisplayProfileFollower::DisplayProfileFollower(SDL_Window* window)
    : DisplayProfileFollower(window, monitor_profile) {}

DisplayProfileFollower::DisplayProfileFollower(SDL_Window* window, MonitorProfileReader reader)
    : state_(std::make_unique<State>()) {
  state_->reader = std::move(reader);
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) ||
      info.subsystem != SDL_SYSWM_WINDOWS || info.info.win.window == nullptr) {
    return;
  }
  State& s = *state_;
  s.window = window;
  s.hwnd = info.info.win.window;
  s.read();
  s.filter.install([](const void*, const SDL_Event& event) { return is_display_change(event); },
                   nullptr);
}

DisplayProfileFollower::~DisplayProfileFollower() = default;

const std::vector<uint8_t>& DisplayProfileFollower::profile() const { return state_->profile; }

bool DisplayProfileFollower::handle(const SDL_Event& event) {
  State& s = *state_;
  if (s.hwnd == nullptr) return false;
  // The display settings changed: the monitor's profile may have too.
  if (is_display_change(event) || event.type == SDL_DISPLAYEVENT) return s.read();
  const bool moved = event.type == SDL_WINDOWEVENT &&
                     event.window.windowID == SDL_GetWindowID(s.window) &&
                     (event.window.event == SDL_WINDOWEVENT_MOVED ||
                      event.window.event == SDL_WINDOWEVENT_DISPLAY_CHANGED);
  if (!moved || MonitorFromWindow(s.hwnd, MONITOR_DEFAULTTONEAREST) == s.monitor) return false;
  return s.read();
}

}  // namespace orvane::shell
