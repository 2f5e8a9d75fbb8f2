// The real viewer under a private Xvfb re-rasterising an SVG after zooming: a run of zoom steps
// leads to one sharper raster shortly after the last step, stepping to another picture first
// cancels it, and "actual size" keeps the current raster. Renders are counted at the SVG helper
// itself: each request makes it read 24 header bytes plus the file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

// Xlib's macros (None, Bool, Status) must come after GoogleTest.
#include "common/temp_folder.hpp"
#include "e2e/support_x11.hpp"

#include <X11/keysym.h>

namespace orvane::e2e {
namespace {

using test_support::TempFolder;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr uint64_t REQUEST_HEADER_BYTES = 24;

// A white document 100 units high covered by vertical black stripes half a unit wide, one per
// unit: rasterised at scale 1 every pixel is the same 50 % grey, which stretching keeps flat;
// rasterised at a larger zoom the stripes are resolved and the grey levels spread widely. Padded
// with a comment to exactly `size` bytes so that renders of different files can be told apart
// by their byte counts.
std::string striped_document(size_t size, int width = 100) {
  std::string body = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) +
                     "\" height=\"100\"><rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>";
  for (int x = 0; x < width; ++x) {
    body += "<rect x=\"" + std::to_string(x) + "\" width=\"0.5\" height=\"100\"/>";
  }
  body += "</svg>";
  const std::string open = "<!--", close = "-->";
  if (body.size() + open.size() + close.size() < size) {
    body += open + std::string(size - body.size() - open.size() - close.size(), ' ') + close;
  }
  return body;
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The SVG helper started by the viewer: its child whose command name is orvane-svg-render
// (cut to 15 characters by the kernel).
std::optional<pid_t> helper_of(pid_t parent) {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const size_t open = line.find('(');
    const size_t close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    const std::string comm = line.substr(open + 1, close - open - 1);
    int ppid = 0;
    char state = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) != 2) continue;
    if (ppid == parent && comm == "orvane-svg-rend") return static_cast<pid_t>(std::stoi(name));
  }
  return std::nullopt;
}

// Bytes the process has read so far (rchar of /proc/<pid>/io).
uint64_t bytes_read(pid_t pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return 0;
}

struct PictureLook {
  int width = 0;     // of the picture in the middle of the window
  int contrast = 0;  // spread of the grey levels inside it
};

// The picture near the window centre (brighter than the dark view background; toolbar and
// status texts are outside the searched band) and the spread of grey levels in its inner part.
PictureLook look_at(const Screenshot& shot) {
  const int y0 = shot.height * 15 / 100, y1 = shot.height * 85 / 100;
  const int x0 = shot.width * 10 / 100, x1 = shot.width * 90 / 100;
  const auto grey = [&shot](int x, int y) {
    const Rgba p = shot.at(x, y);
    return (p.r + p.g + p.b) / 3;
  };
  int left = x1, right = -1, top = y1, bottom = -1;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      if (grey(x, y) < 60) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  PictureLook look;
  if (right < left) return look;
  look.width = right - left + 1;
  int darkest = 255, lightest = 0;
  for (int y = top + 3; y <= bottom - 3; ++y) {
    for (int x = left + 3; x <= right - 3; ++x) {
      darkest = std::min(darkest, grey(x, y));
      lightest = std::max(lightest, grey(x, y));
    }
  }
  look.contrast = std::max(0, lightest - darkest);
  return look;
}

// Rows below the searched band: the status line with name, size, zoom and position.
bool same_status_line(const Screenshot& a, const Screenshot& b) {
  if (a.width != b.width || a.height != b.height) return false;
  for (int y = a.height * 85 / 100; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      if (!(a.at(x, y) == b.at(x, y))) return false;
    }
  }
  return true;
}

class Viewer : public ViewerProcess {
 public:
  explicit Viewer(const fs::path& picture) : ViewerProcess({picture.string()}) {
    if (ok()) session_->focus(window_);
  }

  pid_t pid() const { return program_->pid(); }
  // Key taps at least 30 ms apart: X timestamps of a release and the next press that coincide
  // would read as key repeat.
  void tap(unsigned long keysym) {
    std::this_thread::sleep_until(last_tap_ + std::chrono::milliseconds(30));
    session_->key_tap(keysym);
    last_tap_ = Clock::now();
  }
  // Taps in quick succession, 30 ms apart as the X server times them: a late-running test cannot
  // stretch the run past the re-render delay.
  void taps(const std::vector<unsigned long>& keysyms) {
    std::this_thread::sleep_until(last_tap_ + std::chrono::milliseconds(30));
    session_->key_taps(keysyms, std::chrono::milliseconds(30));
    last_tap_ = Clock::now();
  }
  void close() {
    session_->close_window(window_);
    program_->wait_exit(std::chrono::seconds(5));
  }

  // Polls the window until the picture satisfies `done`.
  std::optional<PictureLook> wait_for(
      const std::function<bool(const PictureLook&)>& done,
      std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto until = Clock::now() + timeout;
    while (Clock::now() < until) {
      const PictureLook look = look_at(shot());
      if (done(look)) return look;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
  }

 private:
  Clock::time_point last_tap_{};
};

// Waits until the helper has read nothing for a while and returns its byte count.
uint64_t settled_bytes(pid_t helper) {
  uint64_t last = bytes_read(helper);
  for (int quiet = 0; quiet < 4;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const uint64_t now = bytes_read(helper);
    quiet = now == last ? quiet + 1 : 0;
    last = now;
  }
  return last;
}

bool near(int a, int b, int tolerance) { return std::abs(a - b) <= tolerance; }

constexpr int FLAT = 16;   // the stretched 50 % grey raster, whatever the filtering
constexpr int SHARP = 40;  // stripes resolved by a raster at the zoom (about 58 measured)

struct Opened {
  std::unique_ptr<TempFolder> folder;  // the document's, when it has one: removed after the viewer
  std::unique_ptr<Viewer> viewer;
  pid_t helper = -1;
  uint64_t bytes = 0;
};

// Opens the document and waits until it is shown at zoom 1.0 with the helper idle.
Opened open_document(const fs::path& file) {
  Opened opened;
  opened.viewer = std::make_unique<Viewer>(file);
  if (!opened.viewer->ok()) return opened;
  if (!opened.viewer->wait_for([](const PictureLook& l) { return near(l.width, 100, 1); })) {
    return opened;
  }
  const auto helper = helper_of(opened.viewer->pid());
  if (!helper) return opened;
  opened.helper = *helper;
  opened.bytes = settled_bytes(*helper);
  return opened;
}

// The same for a document, written as lines.svg in a folder of its own.
Opened open_in_a_folder_of_its_own(const std::string& document) {
  auto folder = std::make_unique<TempFolder>();
  const fs::path file = folder->path() / "lines.svg";
  write_file(file, document);
  Opened opened = open_document(file);
  opened.folder = std::move(folder);
  return opened;
}

// The viewer's window is there and its picture was shown by an SVG helper.
::testing::AssertionResult shown_by_a_helper(const Opened& opened) {
  if (!opened.viewer || !opened.viewer->ok()) {
    return ::testing::AssertionFailure() << "no viewer window";
  }
  if (opened.helper <= 0) {
    return ::testing::AssertionFailure() << "picture not shown or no SVG helper";
  }
  return ::testing::AssertionSuccess();
}

TEST(SvgRerender, ZoomStepsInQuickSuccessionRerenderOnceAndSharper) {
  const std::string document = striped_document(7000);
  Opened opened = open_in_a_folder_of_its_own(document);
  ASSERT_TRUE(shown_by_a_helper(opened));
  Viewer& viewer = *opened.viewer;
  EXPECT_LE(look_at(viewer.shot()).contrast, FLAT);  // flat grey at scale 1

  viewer.taps({XK_KP_Add, XK_KP_Add, XK_KP_Add});  // zoom 1.0 -> 1.728
  const int zoomed_width = 173;

  // Screenshots begun before the helper has been asked again show the stretched old raster.
  std::optional<Screenshot> stretched;
  const auto until = Clock::now() + std::chrono::seconds(5);
  while (Clock::now() < until && bytes_read(opened.helper) == opened.bytes) {
    Screenshot shot = viewer.shot();
    if (near(look_at(shot).width, zoomed_width, 2)) stretched = std::move(shot);
  }
  ASSERT_TRUE(stretched) << "the zoomed picture was not seen before its re-rendering";
  EXPECT_LE(look_at(*stretched).contrast, FLAT);

  const auto sharp_look = viewer.wait_for([](const PictureLook& l) { return l.contrast >= SHARP; },
                                          std::chrono::seconds(5));
  ASSERT_TRUE(sharp_look) << "the picture never got sharper";
  EXPECT_TRUE(near(sharp_look->width, zoomed_width, 2));
  const uint64_t after = settled_bytes(opened.helper);
  EXPECT_EQ(after - opened.bytes, REQUEST_HEADER_BYTES + document.size());  // exactly one render
  EXPECT_TRUE(same_status_line(*stretched, viewer.shot()));  // size, zoom and name unchanged

  // Closing the viewer leaves no helper behind.
  viewer.close();
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (Clock::now() < deadline && kill(opened.helper, 0) == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_NE(kill(opened.helper, 0), 0);
}

TEST(SvgRerender, SteppingAwayBeforeTheDelayCancelsTheRerender) {
  TempFolder folder;
  // Requests of 6000 and 8500 bytes: up to three renders of each give distinct sums.
  const std::string first = striped_document(6000 - REQUEST_HEADER_BYTES);
  const std::string second = striped_document(8500 - REQUEST_HEADER_BYTES, 60);
  write_file(folder.path() / "a.svg", first);
  write_file(folder.path() / "b.svg", second);
  Opened opened = open_document(folder.path() / "a.svg");
  ASSERT_TRUE(shown_by_a_helper(opened));

  opened.viewer->taps({XK_KP_Add, XK_Right});
  ASSERT_TRUE(opened.viewer->wait_for([](const PictureLook& l) { return near(l.width, 60, 1); }));
  const uint64_t delta = settled_bytes(opened.helper) - opened.bytes;
  std::optional<std::pair<int, int>> renders;
  for (int a = 0; a <= 3; ++a) {
    for (int b = 0; b <= 3; ++b) {
      if (uint64_t(a) * 6000 + uint64_t(b) * 8500 == delta) renders = {a, b};
    }
  }
  ASSERT_TRUE(renders) << delta << " bytes read";
  EXPECT_EQ(renders->first, 0);  // a.svg was not rendered again
  // b.svg: once at scale 1.0, and once more when its fit zoom (1.0) differs from the 1.2 left over.
  EXPECT_GE(renders->second, 1);
  EXPECT_LE(renders->second, 2);
}

TEST(SvgRerender, ActualSizeKeepsTheCurrentRaster) {
  const std::string document = striped_document(6500);
  Opened opened = open_in_a_folder_of_its_own(document);
  ASSERT_TRUE(shown_by_a_helper(opened));
  Viewer& viewer = *opened.viewer;

  viewer.taps({XK_KP_Add, XK_KP_Add, XK_KP_Add});
  ASSERT_TRUE(viewer.wait_for([](const PictureLook& l) { return l.contrast >= SHARP; }));
  const uint64_t zoomed = settled_bytes(opened.helper);
  EXPECT_EQ(zoomed - opened.bytes, REQUEST_HEADER_BYTES + document.size());

  viewer.tap(XK_1);
  ASSERT_TRUE(viewer.wait_for([](const PictureLook& l) { return near(l.width, 100, 1); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(400));  // well past the 180 ms delay
  EXPECT_EQ(settled_bytes(opened.helper), zoomed);
}

}  // namespace
}  // namespace orvane::e2e
