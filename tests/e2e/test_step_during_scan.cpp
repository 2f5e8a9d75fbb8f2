// The real viewer under a private Xvfb, opened on a picture in a folder of 100,003 entries: the
// opened picture shows before the folder's listing exists (its decode starts with the scan), and
// arrow keys pressed then are not lost. A step asked for before the listing arrives is applied to
// the listing (of several, the last one wins), and the next picture follows within one decode of
// the listing's arrival.
//
// The folder (made once for the suite): a.png red, b.png green, c.png blue, 64 x 48 each, and
// 100,000 empty files named x-NNNNNN.jpg, which are listed after the three pictures, so the
// scan reads, keeps and sorts 100,003 names (about 0.3 s, against the opened picture's 0.15 s).
// The listing's arrival is seen as the edge arrows, which the window draws only once it has a
// listing of two pictures or more.
//
// Without the deferred step (every press before the listing returned at once from step, which
// had fewer than two files): both cases failed, b.png stayed on screen for the whole time limit.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Xlib's macros (None, Bool, Status) must come after GoogleTest.
#include "common/png_fixture.hpp"
#include "common/temp_folder.hpp"
#include "e2e/support_x11.hpp"

#include <X11/keysym.h>

namespace orvane::e2e {
namespace {

using Clock = std::chrono::steady_clock;
using test_support::TempFolder;

constexpr int kEmptyEntries = 100'000;
constexpr uint32_t kSide = 64;
constexpr uint32_t kOtherSide = 48;
constexpr Rgba kRed{220, 30, 30, 255};
constexpr Rgba kGreen{30, 200, 40, 255};
constexpr Rgba kBlue{40, 60, 230, 255};
// Where the edge arrows sit: 28 points in from the view area's sides, which lie 8 points inside
// the window (scale 1 under Xvfb).
constexpr int kArrowInset = 8 + 28;

class StepDuringScan : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new TempFolder();
    for (const auto& [name, colour] :
         {std::pair{"a.png", kRed}, std::pair{"b.png", kGreen}, std::pair{"c.png", kBlue}}) {
      std::vector<uint8_t> rgba;
      for (uint32_t i = 0; i < kSide * kOtherSide; ++i) {
        rgba.insert(rgba.end(), {colour.r, colour.g, colour.b, colour.a});
      }
      ASSERT_TRUE(test_support::write_png(folder_->path() / name, kSide, kOtherSide, rgba));
    }
    char name[32];
    for (int i = 0; i < kEmptyEntries; ++i) {
      std::snprintf(name, sizeof name, "x-%06d.jpg", i);
      const std::string path = (folder_->path() / name).string();
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      ASSERT_GE(fd, 0) << path;
      ::close(fd);
    }
  }
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }
  static TempFolder* folder_;
};

TempFolder* StepDuringScan::folder_ = nullptr;

// The colour at the window's centre, where a picture smaller than the view is drawn at 1:1.
bool centre_is(const Screenshot& shot, Rgba colour) {
  if (shot.width == 0) return false;
  const Rgba p = shot.at(shot.width / 2, shot.height / 2);
  return p.r == colour.r && p.g == colour.g && p.b == colour.b;
}

// The right edge arrow is painted over the view's fill: its spot differs from the fill beside it.
bool arrows_shown(const Screenshot& shot) {
  if (shot.width == 0) return false;
  const int y = shot.height / 2;
  return !(shot.at(shot.width - kArrowInset, y) == shot.at(shot.width - 4 * kArrowInset, y));
}

struct Case {
  std::vector<unsigned long> keys;
  Rgba expected;
  const char* what;
};

TEST_F(StepDuringScan, AStepAskedForBeforeTheListingIsAppliedWhenItArrives) {
  const std::vector<Case> cases = {
      {{XK_Right}, kBlue, "Right before the listing: c.png"},
      {{XK_Right, XK_Left}, kRed, "Right then Left before the listing: the last wins, a.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Clock::time_point launched = Clock::now();
    ViewerProcess viewer({(folder_->path() / "b.png").string()});
    ASSERT_TRUE(viewer.ok());
    viewer.x().focus(viewer.window());

    // The opened picture, as soon as it shows.
    Screenshot shot = viewer.shot();
    while (!centre_is(shot, kGreen) && Clock::now() - launched < 30s) shot = viewer.shot();
    ASSERT_TRUE(centre_is(shot, kGreen)) << "b.png never showed";
    const Clock::time_point first_shown = Clock::now();
    if (arrows_shown(shot)) {
      // The scan beat the first picture: the press would no longer come before the listing.
      GTEST_SKIP() << "the listing arrived with the first picture; no step before it to test";
    }
    viewer.x().key_taps(c.keys, 20ms);
    const Clock::time_point pressed = Clock::now();

    // One decode of a picture like the opened one took at most the time from launch to its
    // showing (start-up included); the listing itself comes within the scan's time. The limit
    // leaves both twice over, counted from the listing.
    const auto one_decode = first_shown - launched;
    std::optional<Clock::time_point> listed;
    std::optional<Clock::time_point> stepped;
    const Clock::time_point give_up = pressed + 30s;
    while (Clock::now() < give_up && !stepped) {
      shot = viewer.shot();
      const Clock::time_point now = Clock::now();
      if (!listed && arrows_shown(shot)) listed = now;
      if (centre_is(shot, c.expected)) stepped = now;
      // With the listing there, the step is due within the limit.
      if (listed && now - *listed > 2 * one_decode) break;
    }
    ASSERT_TRUE(listed.has_value()) << "the listing never arrived";
    ASSERT_TRUE(stepped.has_value())
        << "the step asked for before the listing was not applied: the centre stays "
        << static_cast<int>(shot.at(shot.width / 2, shot.height / 2).r) << ","
        << static_cast<int>(shot.at(shot.width / 2, shot.height / 2).g) << ","
        << static_cast<int>(shot.at(shot.width / 2, shot.height / 2).b);
    const auto after_listing = std::chrono::duration_cast<std::chrono::milliseconds>(
        *stepped - std::max(*listed, pressed));
    EXPECT_LE(after_listing, 2 * one_decode)
        << "the next picture came " << after_listing.count() << " ms after the listing";
    // It stays: no second step follows.
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(centre_is(viewer.shot(), c.expected));
  }
}

}  // namespace
}  // namespace orvane::e2e
