// The pace of a large picture's way to the GPU: strip sizes bounded for memory whatever the
// machine's speed, learnt from the strips' times, and as many strips per frame as its budget holds.
// Times are handed in, not measured.
#include <gtest/gtest.h>

#include "shell/strip_pacer.hpp"

namespace orvane::shell {
namespace {

using std::chrono::microseconds;
constexpr size_t MiB = size_t{1} << 20;

TEST(StripPacer, StartsWithOneStripOfTheFirstSize) {
  const StripPacer pacer(microseconds(4000));
  EXPECT_EQ(pacer.strip_bytes(), StripPacer::FIRST_STRIP_BYTES);
  EXPECT_FALSE(pacer.room_for_another(microseconds(0))) << "no second strip before one was timed";
}

TEST(StripPacer, StripSizeFollowsTheRateWithinItsBounds) {
  struct Case {
    const char* name;
    size_t bytes;
    int64_t us;
    size_t expected;
  };
  const Case cases[] = {
      // 1 MiB per ms and a 4 ms budget would fit 4 MiB: the bound for memory holds it at 2 MiB.
      {"fast", MiB, 1000, StripPacer::MAX_STRIP_BYTES},
      {"very fast", 2 * MiB, 1, StripPacer::MAX_STRIP_BYTES},
      // 256 KiB per ms: a 4 ms budget holds 1 MiB.
      {"slower", MiB, 4000, MiB},
      // Slower than the smallest strip per budget: the smallest strip, so the upload still ends.
      {"crawling", MiB, 1'000'000, StripPacer::MIN_STRIP_BYTES},
  };
  for (const Case& c : cases) {
    StripPacer pacer(microseconds(4000));
    pacer.took(c.bytes, microseconds(c.us));
    EXPECT_EQ(pacer.strip_bytes(), c.expected) << c.name;
  }
}

TEST(StripPacer, APicturesShortLastStripDoesNotInflateTheNext) {
  StripPacer pacer(microseconds(4000));
  pacer.took(MiB, microseconds(4000));
  ASSERT_EQ(pacer.strip_bytes(), MiB);
  // The last strip of a picture: a few rows, done in almost no time.
  pacer.took(48 * 1024, microseconds(2));
  EXPECT_EQ(pacer.strip_bytes(), MiB);
}

TEST(StripPacer, OneSlowStripMovesTheSizeOnlyHalfway) {
  StripPacer pacer(microseconds(4000));
  pacer.took(MiB, microseconds(4000));       // 1 MiB per budget
  pacer.took(MiB, microseconds(1'000'000));  // preempted: almost nothing per budget
  EXPECT_NEAR(static_cast<double>(pacer.strip_bytes()), 0.5 * MiB, 0.01 * MiB);
}

TEST(StripPacer, MoreStripsOnlyWhileTheFrameBudgetHoldsThem) {
  StripPacer pacer(microseconds(4000));
  pacer.took(MiB, microseconds(1000));  // 2 MiB strips, about 2 ms each
  ASSERT_EQ(pacer.strip_bytes(), 2 * MiB);
  EXPECT_TRUE(pacer.room_for_another(microseconds(0)));
  EXPECT_TRUE(pacer.room_for_another(microseconds(2000)));
  EXPECT_FALSE(pacer.room_for_another(microseconds(2100)));
  EXPECT_FALSE(pacer.room_for_another(microseconds(5000)));
}

}  // namespace
}  // namespace orvane::shell
