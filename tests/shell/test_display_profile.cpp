// Which monitor's profile a window takes, and the root window property that holds it, as the
// "ICC Profiles in X" convention names them (monitors in XRandR's order).
#include <gtest/gtest.h>

#include <vector>

#include "shell/display_profile.hpp"

namespace orvane::shell {
namespace {

struct MonitorCase {
  const char* name;
  MonitorRect window;
  size_t monitor;
};

// Two 1280 x 1024 monitors side by side and a third below the right one.
const std::vector<MonitorRect> MONITORS = {
    {0, 0, 1280, 1024}, {1280, 0, 1280, 1024}, {1280, 1024, 1280, 1024}};

TEST(DisplayProfileMonitor, TheWindowTakesTheMonitorItOverlapsMost) {
  const MonitorCase cases[] = {
      {"inside the first", {100, 100, 800, 600}, 0},
      {"inside the second", {1400, 100, 800, 600}, 1},
      {"mostly on the second", {1000, 100, 800, 600}, 1},
      {"mostly on the first", {600, 100, 800, 600}, 0},
      {"split evenly: the first of equals", {880, 100, 800, 600}, 0},
      {"mostly on the third", {1400, 900, 800, 600}, 2},
      {"off every monitor, nearest the third", {2700, 1500, 200, 200}, 2},
      {"off every monitor, left of the first", {-900, 200, 300, 300}, 0},
      {"a window without area", {1500, 50, 0, 0}, 1},
  };
  for (const MonitorCase& c : cases) {
    EXPECT_EQ(monitor_of_window(c.window, MONITORS), c.monitor) << c.name;
  }
  EXPECT_EQ(monitor_of_window({100, 100, 10, 10}, {}), 0u) << "no monitors";
  // Coordinates near the limits of int do not overflow the area sums.
  const std::vector<MonitorRect> huge = {{0, 0, 2000000000, 2000000000}, {-2000000000, 0, 10, 10}};
  EXPECT_EQ(monitor_of_window({1000000000, 5, 1000000000, 1000000000}, huge), 0u);
}

TEST(DisplayProfileMonitor, PropertyNamesFollowTheConvention) {
  EXPECT_EQ(icc_property_name(0), "_ICC_PROFILE");
  EXPECT_EQ(icc_property_name(1), "_ICC_PROFILE_1");
  EXPECT_EQ(icc_property_name(12), "_ICC_PROFILE_12");
}

}  // namespace
}  // namespace orvane::shell
