// The open dialogs never hold the window without a way out, against a real dbus-daemon with a
// portal that stays silent: one that never answers OpenFile is given up within its time-out (and
// the next way is tried), one that takes the request but never answers it ends when the person
// closes the viewer's window or presses Escape in it, and is asked to close its dialog.
#include <gtest/gtest.h>

#ifndef _WIN32  // the portal, zenity and kdialog are the Linux dialogs

#include <SDL.h>

#include <array>
#include <chrono>
#include <fstream>
#include <string_view>
#include <thread>

#include "shell/dialog_requests.hpp"
#include "shell/dialogs.hpp"
#include "support_private_bus.hpp"

namespace orvane::shell {
namespace {

using testing::FakePortal;
using testing::PrivateBus;
using testing::ScopedEnv;
using testing::TempDir;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::array<std::string_view, 2> kExtensions = {"png", "svg"};

// The bus and the portal answer within milliseconds here; this is what the machine's load may add.
constexpr auto kSlack = 2s;

class SilentPortal : public ::testing::Test {
 protected:
  TempDir bin;
  ScopedEnv path{"PATH", bin.path().string()};
  ScopedEnv runtime{"XDG_RUNTIME_DIR", std::nullopt};
  PrivateBus bus;
  ScopedEnv address{"DBUS_SESSION_BUS_ADDRESS", bus.address()};
};

TEST_F(SilentPortal, APortalThatNeverAnswersIsGivenUpWithinItsBound) {
  struct Case {
    const char* name;
    bool zenity_present;
    std::optional<std::filesystem::path> expected;
  };
  for (const Case& c : {Case{"the next way is tried", true, "/from/zenity.png"},
                        Case{"nothing else: no dialog, nothing chosen", false, std::nullopt}}) {
    FakePortal portal(bus.address(), FakePortal::Silence::NeverReplies);
    std::filesystem::remove(bin.path() / "zenity");
    if (c.zenity_present) testing::write_fake_helper(bin.path(), "zenity", "/from/zenity.png", 0);
    const auto started = Clock::now();
    const auto chosen = pick_file("图片", std::span<const std::string_view>(kExtensions));
    const auto elapsed = Clock::now() - started;
    EXPECT_EQ(chosen, c.expected) << c.name;
    EXPECT_EQ(portal.calls().size(), 1u) << c.name << ": the portal was asked";
    // A time-out, not an error reply: the whole bound passed, and not much more.
    EXPECT_GE(elapsed, dialogs::PORTAL_CALL_TIMEOUT) << c.name;
    EXPECT_LT(elapsed, dialogs::PORTAL_CALL_TIMEOUT + kSlack) << c.name;
  }
}

TEST_F(SilentPortal, CancellingWhileThePortalHoldsTheRequestClosesIt) {
  FakePortal portal(bus.address(), FakePortal::Silence::NeverResponds);
  testing::write_fake_helper(bin.path(), "zenity", "/wrong", 0);
  dialogs::FileRequest request;
  request.filter_name = "图片";
  request.extensions = {"png"};
  dialogs::PortalWait control;
  std::optional<Clock::time_point> cancelled_at;
  control.cancel = [&] {
    if (!portal.calls().empty() && !cancelled_at) cancelled_at = Clock::now() + 300ms;
    return cancelled_at && Clock::now() >= *cancelled_at;
  };
  const auto answer = dialogs::portal_pick(request, control);
  const auto returned = Clock::now();
  EXPECT_EQ(answer.outcome, dialogs::Outcome::Cancelled);
  EXPECT_FALSE(answer.path.has_value());
  ASSERT_TRUE(cancelled_at.has_value());
  EXPECT_LT(returned - *cancelled_at, kSlack);
  const auto calls = portal.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(portal.closed_requests(), std::vector<std::string>{calls[0].request_path});
}

// The real cancel path of the shell: SDL's event queue of the viewer's window (SDL's dummy video
// driver here), fed from another thread as the window system would.
TEST_F(SilentPortal, ClosingTheWindowOrEscapeEndsTheWaitAndOnlyTheCloseRequestStays) {
  ScopedEnv driver("SDL_VIDEODRIVER", std::string("dummy"));
  ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
  struct Case {
    const char* name;
    SDL_Event event;
    bool stays_queued;
  };
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_Event escape{};
  escape.type = SDL_KEYDOWN;
  escape.key.keysym.sym = SDLK_ESCAPE;
  for (const Case& c : {Case{"close request", quit, true}, Case{"escape", escape, false}}) {
    FakePortal portal(bus.address(), FakePortal::Silence::NeverResponds);
    testing::write_fake_helper(bin.path(), "zenity", "/wrong", 0);
    std::thread person([&portal, event = c.event]() mutable {
      while (portal.calls().empty()) std::this_thread::sleep_for(10ms);
      std::this_thread::sleep_for(200ms);
      SDL_PushEvent(&event);
    });
    const auto chosen = pick_folder();
    person.join();
    EXPECT_EQ(chosen, std::nullopt) << c.name;
    EXPECT_EQ(portal.closed_requests().size(), 1u) << c.name;
    EXPECT_FALSE(testing::fake_helper_arguments(bin.path(), "zenity").has_value())
        << c.name << ": a cancelled dialog is not shown another way";
    SDL_PumpEvents();
    const bool queued = SDL_HasEvent(c.event.type) == SDL_TRUE;
    EXPECT_EQ(queued, c.stays_queued) << c.name;
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }
  SDL_Quit();
}

TEST(SilentHelper, CancellingEndsARunningHelperDialog) {
  TempDir bin;
  ScopedEnv path{"PATH", bin.path().string()};
  // A zenity that shows its dialog for good (until ended).
  const auto script = bin.path() / "zenity";
  {
    std::ofstream out(script);
    out << "#!/bin/sh\nexec /bin/sleep 600\n";
  }
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  dialogs::FileRequest request;
  request.folder = true;
  const auto started = Clock::now();
  const auto answer = dialogs::helper_pick(dialogs::zenity_arguments(request),
                                           [&] { return Clock::now() - started > 300ms; });
  EXPECT_EQ(answer.outcome, dialogs::Outcome::Cancelled);
  EXPECT_LT(Clock::now() - started, 300ms + kSlack);
}

}  // namespace
}  // namespace orvane::shell

#endif  // _WIN32
