// The Windows display profile follower on a real SDL window: it starts with the profile of the
// window's monitor, reads it again on WM_DISPLAYCHANGE (which reaches it as an SDL system event)
// and lets no other system event into the event queue; the profile file GetICMProfileW names is
// read whole, within the size limit. The monitor's reading is replaced by one the test controls
// where Wine cannot change a monitor's profile; the real GetICMProfileW is run against the
// desktop's monitor, and orvane.exe under Wine shows pictures in the X server's _ICC_PROFILE
// (tests/e2e/test_wine.cpp).
#include <gtest/gtest.h>

#include <windows.h>
#include <SDL.h>
#include <SDL_syswm.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "common/temp_folder.hpp"
#include "shell/display_profile.hpp"
#include "shell/support_display.hpp"

namespace orvane::shell {
namespace {

using Bytes = std::vector<uint8_t>;

class WindowsFollower : public ::testing::Test {
 protected:
  void SetUp() override {
    ORVANE_REQUIRE_DISPLAY(display_);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    window_ = SDL_CreateWindow("follower", 10, 10, 200, 150, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(window_, &info));
    hwnd_ = info.info.win.window;
  }
  void TearDown() override {
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    SDL_Quit();
  }

  // Every queued event through the follower: how many system events there were, and whether
  // the follower took a new profile.
  std::pair<int, bool> drain(DisplayProfileFollower& follower) {
    SDL_PumpEvents();
    int system_events = 0;
    bool changed = false;
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
      changed |= follower.handle(event);
      system_events += event.type == SDL_SYSWMEVENT;
    }
    return {system_events, changed};
  }

  testing::TestDisplay display_;
  SDL_Window* window_ = nullptr;
  HWND hwnd_ = nullptr;
};

TEST_F(WindowsFollower, ReadsTheMonitorAgainOnDisplayChangeAndLetsNothingElseIn) {
  Bytes current(300, 7);
  std::vector<void*> asked;
  DisplayProfileFollower follower(window_, [&](void* monitor) {
    asked.push_back(monitor);
    return current;
  });
  EXPECT_EQ(follower.profile(), current);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST));
  drain(follower);

  // Messages the window gets all the time: none reaches the queue as a system event.
  for (UINT message : {UINT{WM_NULL}, UINT{WM_TIMECHANGE}, UINT{WM_SETTINGCHANGE}}) {
    SendMessageW(hwnd_, message, 0, 0);
  }
  EXPECT_EQ(drain(follower).first, 0);

  struct Step {
    const char* name;
    Bytes profile;
    bool changed;
  };
  const Step steps[] = {
      {"another profile", Bytes(500, 9), true},
      {"the same profile", Bytes(500, 9), false},
      {"no profile", Bytes{}, true},
  };
  for (const Step& step : steps) {
    current = step.profile;
    const size_t reads = asked.size();
    SendMessageW(hwnd_, WM_DISPLAYCHANGE, 32, MAKELPARAM(800, 600));
    const auto [system_events, changed] = drain(follower);
    EXPECT_EQ(system_events, 1) << step.name;
    EXPECT_EQ(changed, step.changed) << step.name;
    EXPECT_EQ(asked.size(), reads + 1) << step.name << ": the monitor was not read again";
    EXPECT_EQ(follower.profile(), step.profile) << step.name;
  }
}

TEST(WindowsMonitorProfile, TheNamedFileIsReadWholeWithinTheLimit) {
  test_support::TempFolder dir;
  Bytes profile(4000);
  for (size_t i = 0; i < profile.size(); ++i) profile[i] = static_cast<uint8_t>(i * 31);
  const auto write = [](const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  };
  write(dir / "monitor.icm", profile);
  write(dir / "empty.icm", {});
  write(dir / "huge.icm", Bytes(MAX_DISPLAY_PROFILE_SIZE + 1, 1));
  EXPECT_EQ(read_profile_file((dir / "monitor.icm").wstring()), profile);
  EXPECT_TRUE(read_profile_file((dir / "empty.icm").wstring()).empty());
  EXPECT_TRUE(read_profile_file((dir / "huge.icm").wstring()).empty());
  EXPECT_TRUE(read_profile_file((dir / "missing.icm").wstring()).empty());
  EXPECT_TRUE(monitor_profile(nullptr).empty());
}

// The desktop's monitor through the real GetICMProfileW: no profile, or the whole of one (an ICC
// profile's header gives its size and holds 'acsp' at offset 36).
TEST(WindowsMonitorProfile, TheDesktopsMonitorGivesNoneOrAWholeProfile) {
  testing::TestDisplay display;
  ORVANE_REQUIRE_DISPLAY(display);
  const POINT origin{0, 0};
  const Bytes profile = monitor_profile(MonitorFromPoint(origin, MONITOR_DEFAULTTOPRIMARY));
  if (profile.empty()) GTEST_SKIP() << "the desktop's monitor has no colour profile";
  ASSERT_GE(profile.size(), 128u);
  const uint32_t size = uint32_t{profile[0]} << 24 | uint32_t{profile[1]} << 16 |
                        uint32_t{profile[2]} << 8 | profile[3];
  EXPECT_EQ(size, profile.size());
  EXPECT_EQ(std::string(profile.begin() + 36, profile.begin() + 40), "acsp");
}

}  // namespace
}  // namespace orvane::shell
