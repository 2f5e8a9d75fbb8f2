// The X11 display profile follower on a real SDL window of an Xvfb of the test's own: it starts
// with the root window's _ICC_PROFILE, takes each change of it from the PropertyNotify that SDL
// hands over as a system event, and lets no other system event reach the event queue (changes of
// other root properties, or of another monitor's _ICC_PROFILE_n, never wake the loop). Each
// "never" is observed by ordering: a profile change made after them must be the first system
// event the queue holds.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_syswm.h>

#include <chrono>
#include <string>
#include <vector>

#include "shell/display_profile.hpp"
#include "shell/support_display.hpp"
// Xlib's macros (None, Bool, Status) must come after GoogleTest.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace orvane::shell {
namespace {

using Bytes = std::vector<uint8_t>;

class X11Follower : public ::testing::Test {
 protected:
  void SetUp() override {
    ORVANE_REQUIRE_DISPLAY(display_);
    writer_ = XOpenDisplay(nullptr);
    ASSERT_NE(writer_, nullptr);
    set("_ICC_PROFILE", Bytes(300, 7));
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    window_ = SDL_CreateWindow("follower", 10, 10, 200, 150, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
  }
  void TearDown() override {
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    SDL_Quit();
    if (writer_ != nullptr) XCloseDisplay(writer_);
  }

  // Sets (or with no bytes deletes) a root window property from a connection of its own, as a
  // colour manager does.
  void set(const std::string& name, const Bytes& bytes) {
    const Atom atom = XInternAtom(writer_, name.c_str(), False);
    const Window root = DefaultRootWindow(writer_);
    if (bytes.empty()) {
      XDeleteProperty(writer_, root, atom);
    } else {
      XChangeProperty(writer_, root, atom, XA_CARDINAL, 8, PropModeReplace, bytes.data(),
                      static_cast<int>(bytes.size()));
    }
    XSync(writer_, False);
  }

  // Waits for the next system event and hands every event on the way to the follower; whether
  // the follower took a new profile from it. False when none came within the (hang-guard) limit.
  bool next_system_event(DisplayProfileFollower& follower, bool& changed) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    SDL_Event event;
    while (std::chrono::steady_clock::now() < until) {
      if (SDL_WaitEventTimeout(&event, 100) == 0) continue;
      const bool took = follower.handle(event);
      if (event.type == SDL_SYSWMEVENT) {
        changed = took;
        return true;
      }
    }
    return false;
  }

  testing::TestDisplay display_;
  Display* writer_ = nullptr;
  SDL_Window* window_ = nullptr;
};

TEST_F(X11Follower, TakesEachChangeOfItsMonitorsPropertyAndNothingElse) {
  DisplayProfileFollower follower(window_);
  EXPECT_EQ(follower.profile(), Bytes(300, 7)) << "the profile at the start";

  struct Step {
    const char* name;
    std::vector<std::pair<std::string, Bytes>> unrelated;  // set first, never seen
    Bytes profile;                                         // then _ICC_PROFILE
  };
  const Step steps[] = {
      {"replaced", {}, Bytes(500, 9)},
      {"after other root properties",
       {{"_NET_ACTIVE_WINDOW_TEST", Bytes(4, 1)}, {"RESOURCE_TEST", Bytes(40, 2)}},
       Bytes(200, 3)},
      {"after the second monitor's profile", {{"_ICC_PROFILE_1", Bytes(600, 4)}}, Bytes(260, 5)},
      {"removed", {}, Bytes{}},
  };
  for (const Step& step : steps) {
    for (const auto& [name, bytes] : step.unrelated) {
      for (int i = 0; i < 20; ++i) set(name, bytes);
    }
    set("_ICC_PROFILE", step.profile);
    bool changed = false;
    ASSERT_TRUE(next_system_event(follower, changed)) << step.name << ": no system event";
    EXPECT_TRUE(changed) << step.name << ": the first system event was not the profile's";
    EXPECT_EQ(follower.profile(), step.profile) << step.name;
  }
  // Set again, then the same bytes once more: an event, but no change.
  bool changed = false;
  set("_ICC_PROFILE", Bytes(260, 5));
  ASSERT_TRUE(next_system_event(follower, changed));
  EXPECT_TRUE(changed);
  set("_ICC_PROFILE", Bytes(260, 5));
  ASSERT_TRUE(next_system_event(follower, changed));
  EXPECT_FALSE(changed);
}

TEST_F(X11Follower, EndsWithoutLeavingItsFilter) {
  {
    DisplayProfileFollower follower(window_);
    SDL_EventFilter filter = nullptr;
    void* data = nullptr;
    EXPECT_TRUE(SDL_GetEventFilter(&filter, &data));
  }
  SDL_EventFilter filter = nullptr;
  void* data = nullptr;
  EXPECT_FALSE(SDL_GetEventFilter(&filter, &data));
  EXPECT_EQ(SDL_EventState(SDL_SYSWMEVENT, SDL_QUERY), SDL_IGNORE);
}

}  // namespace
}  // namespace orvane::shell
