// A listed picture that stops being a regular file after the scan (a named pipe nobody writes to,
// a link to a device) gets an error text at once, and the decode thread lets go of the decode lock,
// so the next picture still shows. Through the headless shell with the real scan and decode
// threads.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <ostream>
#include <string>

#include "base/os_error.hpp"
#include "decode/read/open_file.hpp"
#include "main/support_pictures.hpp"
#include "main/support_viewer_harness.hpp"

namespace orvane::app {
namespace {

using testing::press;

int shown_red(ViewerApp& app) {
  if (!app.texture || app.texture->headless_pixels().empty()) return -1;
  return app.texture->headless_pixels()[0];
}

void step_right(testing::ViewerHarness& harness) {
  shell::ScriptedFrame f;
  f.key_presses = {press(shell::Key::Right)};
  harness.frame(f);
}

enum class Swap { Fifo, Device };

struct Case {
  const char* name;  // the middle picture; its extension picks the decoding path
  Swap swap;
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name << (c.swap == Swap::Fifo ? " as a named pipe" : " as a link to a device");
}

class SwappedAfterScan : public ::testing::TestWithParam<Case> {};

TEST_P(SwappedAfterScan, FailsAtOnceAndTheNextPictureShows) {
  const Case& c = GetParam();
  testing::TempFolder folder;
  folder.write("a.png", testing::solid_png(3, 2, {10, 0, 0, 255}));
  const std::filesystem::path middle =
      folder.write(c.name, testing::solid_png(3, 2, {20, 0, 0, 255}));
  folder.write("z.png", testing::solid_png(3, 2, {30, 0, 0, 255}));

  testing::ViewerHarness harness(folder / "a.png");
  ASSERT_TRUE(harness.settle_picture());
  ViewerApp& app = harness.app();
  ASSERT_EQ(app.files.size(), 3u);
  ASSERT_EQ(shown_red(app), 10);

  std::filesystem::remove(middle);
#ifdef _WIN32
  // A folder cannot hold a named pipe on Windows, and Wine makes no symbolic links: the name
  // becomes a folder instead, which the opener refuses as a folder (ERROR_ACCESS_DENIED).
  std::filesystem::create_directory(middle);
  const std::string expected = os_error_text(EISDIR);
#else
  if (c.swap == Swap::Fifo) {
    ASSERT_EQ(::mkfifo(middle.c_str(), 0600), 0);
  } else {
    // Endless data on every read: a decoder that opened it would read until the allowance runs out.
    std::filesystem::create_symlink("/dev/zero", middle);
  }
  const std::string expected = TEXT_NOT_A_REGULAR_FILE;
#endif

  step_right(harness);
  ASSERT_TRUE(harness.settle_picture()) << "the decode of " << c.name << " never ended";
  EXPECT_FALSE(app.texture.has_value());
  EXPECT_EQ(app.error_text.value_or(""), expected);

  step_right(harness);
  ASSERT_TRUE(harness.settle_picture()) << "the picture after " << c.name << " never showed";
  EXPECT_EQ(shown_red(app), 30) << app.error_text.value_or("");
}

INSTANTIATE_TEST_SUITE_P(EveryPath, SwappedAfterScan,
                         ::testing::Values(Case{"b.png", Swap::Fifo}, Case{"b.jpg", Swap::Fifo},
                                           Case{"b.gif", Swap::Fifo}, Case{"b.ico", Swap::Fifo},
                                           Case{"b.svg", Swap::Fifo}, Case{"b.tif", Swap::Device},
                                           Case{"b.gif", Swap::Device}),
                         [](const ::testing::TestParamInfo<Case>& param_info) {
                           std::string name = param_info.param.name;
                           for (char& ch : name) {
                             if (ch == '.') ch = '_';
                           }
                           return name +
                                  (param_info.param.swap == Swap::Fifo ? "_fifo" : "_device");
                         });

}  // namespace
}  // namespace orvane::app
