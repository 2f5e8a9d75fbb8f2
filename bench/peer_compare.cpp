// Drives the real windows of Orvane, feh and nsxiv on a private Xvfb, the way a person uses them,
// and measures in one run, interleaved:
//   launch   spawn -> the opened picture is on screen (24-megapixel JPEG, PNG, WebP and TIFF,
//            and JPEGs of 1, 6 and 150 megapixels, a 12-megapixel PNG and LZW TIFF);
//   step     the viewer's "next" key -> the next picture of the set is on screen, seconds after
//            the previous one arrived;
//   memory   peak resident memory (VmHWM) while the picture is shown, less that of the same
//            viewer showing a 16 x 16 picture (and, for Orvane, its window with nothing open);
//   long     Orvane stepping through 50 such JPEGs at human pace: the peak after all of them;
//   gif      CPU time (utime + stime) of a viewer playing an animated GIF for 10 s: 480 x 270
//            and 1920 x 1080 animations at 10 frames per second made here, and any --gif file.
// Every figure is kept per round, and each ratio to the best peer is also given as the range of
// the per-round ratios (a round runs every viewer once on the case, one after the other).
// "On screen" is decided from the window's pixels (XGetImage): every fixture is a 3 x 3 grid of
// colour cells under photo-like texture and noise, each picture of a set with its own colour
// layout, and a picture counts as shown when the mean of a small patch at each of the nine cell
// centres of the fitted picture has its cell's colour. A half-drawn picture, the previous picture
// or a blank window never matches.
//
// Fixture files are evicted from the page cache (posix_fadvise DONTNEED) before every launch, so
// each viewer reads them from the disk as a person opening a folder of fresh photos would;
// --warm keeps them cached, --drop-caches drops the whole system's caches instead (needs root).
//
// Usage: orvane-peer-compare [options]   (see usage() below; bench/peer_compare.sh wraps it)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <gif_lib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>
#include <webp/encode.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/private_x_server.hpp"
#include "common/process_cpu.hpp"
#include "e2e/support_x11.hpp"
#include "jpeg_fixture.hpp"
#include "png_writer.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using orvane::e2e::Program;
using orvane::e2e::ProgramOptions;

// Makes numbered fixture pictures, starts each viewer on them inside one private X server, and
// times the moment the expected picture appears by sampling window pixels. The picture number ties
// everything together: it selects the colours drawn, the file's place in its folder and the number
// of next-key presses that lead to it. One viewer process runs at a time, because the window
// search accepts the first large window on the display. Samples collect by viewer and format, and
// are turned into medians, a Markdown table and a raw TSV file at the end.
constexpr uint32_t WIDTH = 6000;
constexpr uint32_t HEIGHT = 4000;
constexpr int WINDOW_W = 1100;
constexpr int WINDOW_H = 760;
// Bump when the fixture content changes, so cached fixture folders are made again.
constexpr int FIXTURE_VERSION = 4;

// Signed ints let the code subtract two colours and add shade or noise without wrapping.
struct Rgb {
  int r, g, b;
};

// Eight well separated colours; picture k's cell c has colour PALETTE[(c + 3k) % 8], so two
// consecutive pictures differ in every cell.
constexpr std::array<Rgb, 8> PALETTE{{{200, 55, 45},
                                      {50, 175, 65},
                                      {45, 70, 200},
                                      {210, 200, 55},
                                      {50, 185, 200},
                                      {185, 55, 180},
                                      {220, 130, 40},
                                      {200, 200, 200}}};

// Picture 1's cell 0 takes palette entry 3, picture 2's takes entry 6. The layout repeats after
// eight pictures (3 * 8 is a multiple of 8), so a match proves the picture number only modulo 8.
// Both arguments must not be negative, as the result is an index.
Rgb cell_colour(int picture, int cell) {
  return PALETTE[static_cast<size_t>((cell + 3 * picture) % 8)];
}

// ---------------------------------------------------------------------------------------------
// Fixtures

// RGB8, rows from the top: the picture's 3 x 3 cell colours, smooth waves (+-9), a fine texture
// (+-10) and uniform noise (+-16) per channel, as a photo's mix of gradients and detail (a quality
// 90 JPEG of it is about 8 MB, like a camera's 24-megapixel photo).
std::vector<uint8_t> make_picture(int picture, uint32_t width, uint32_t height) {
  std::vector<uint8_t> rgb(size_t{width} * height * 3);
  std::vector<float> wave_x(width);
  std::vector<float> fine_x(width);
  for (uint32_t x = 0; x < width; ++x) {
    // The parts that depend on x alone are computed once per column, so the pixel loop below needs
    // no sine calls. The picture number shifts the wave's phase, so pictures differ in shading as
    // well as in cell colours.
    wave_x[x] = 9.0f * std::sin(static_cast<float>(x) * 0.0031f + static_cast<float>(picture));
    fine_x[x] = std::sin(static_cast<float>(x) * 0.91f);
  }
  // The seed depends on the picture number alone, so a picture comes out the same whichever thread
  // makes it and in whatever order. A xorshift generator must not start at zero, since it would
  // then return zero for ever.
  uint32_t state = 0x9E3779B9u ^ static_cast<uint32_t>(picture * 7919 + 1);
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  for (uint32_t y = 0; y < height; ++y) {
    // Maps the row to cell row 0, 1 or 2. With 4000 rows, y = 1333 gives 3999 / 4000 = 0 and y =
    // 1334 gives 4002 / 4000 = 1.
    const int row = static_cast<int>(uint64_t{y} * 3 / height);
    const float wave_y =
        9.0f * std::sin(static_cast<float>(y) * 0.0047f + 2.0f * static_cast<float>(picture));
    const float fine_y = 10.0f * std::sin(static_cast<float>(y) * 0.73f);
    uint8_t* out = rgb.data() + size_t{y} * width * 3;
    for (uint32_t x = 0; x < width; ++x) {
      const int column = static_cast<int>(uint64_t{x} * 3 / width);
      const Rgb base = cell_colour(picture, row * 3 + column);
      // The shade is the same for all three channels and so changes brightness, while the noise
      // below differs per channel. Its size stays within 9 + 9 + 10 = 28.
      const float shade = wave_x[x] + wave_y + fine_x[x] * fine_y;
      const uint32_t bits = next();
      const int noise[3] = {static_cast<int>(bits % 33) - 16,
                            static_cast<int>((bits >> 8) % 33) - 16,
                            static_cast<int>((bits >> 16) % 33) - 16};
      const int channels[3] = {base.r, base.g, base.b};
      for (int c = 0; c < 3; ++c) {
        // Bright and dark bases can leave the byte range: 220 + 27 + 16 is 263, and 40 - 27 - 16
        // is -3. The clamp stops them from wrapping to the opposite end, which would spoil the
        // patch means that identify a cell.
        const int v = channels[c] + static_cast<int>(shade) + noise[c];
        out[x * 3 + static_cast<uint32_t>(c)] = static_cast<uint8_t>(std::clamp(v, 0, 255));
      }
    }
  }
  return rgb;
}

void write_webp(const fs::path& path, uint32_t width, uint32_t height,
                const std::vector<uint8_t>& rgb) {
  uint8_t* encoded = nullptr;
  // libwebp allocates the output and returns its size, with 0 meaning failure. The buffer has to
  // go back through WebPFree, not delete or free.
  const size_t size = WebPEncodeRGB(rgb.data(), static_cast<int>(width), static_cast<int>(height),
                                    static_cast<int>(width * 3), 85.0f, &encoded);
  if (size == 0) throw std::runtime_error("WebP encoding failed");
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(encoded), static_cast<std::streamsize>(size));
  WebPFree(encoded);
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void write_tiff_compressed(const fs::path& path, uint32_t width, uint32_t height,
                           const std::vector<uint8_t>& rgb, uint16_t compression) {
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  if (tiff == nullptr) throw std::runtime_error("cannot write " + path.string());
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
  // LZW as photo tools write it: with horizontal differencing.
  if (compression == COMPRESSION_LZW) TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
  bool ok = true;
  for (uint32_t y = 0; y < height && ok; ++y) {
    uint8_t* row = const_cast<uint8_t*>(rgb.data() + size_t{y} * width * 3);
    ok = TIFFWriteScanline(tiff, row, y, 0) == 1;
  }
  TIFFClose(tiff);
  if (!ok) throw std::runtime_error("TIFF writing failed: " + path.string());
}

void write_tiff(const fs::path& path, uint32_t width, uint32_t height,
                const std::vector<uint8_t>& rgb) {
  write_tiff_compressed(path, width, height, rgb, COMPRESSION_NONE);
}

void write_jpeg(const fs::path& path, uint32_t width, uint32_t height,
                const std::vector<uint8_t>& rgb) {
  orvane::bench::write_rgb_jpeg(path, width, height, rgb, 90);
}

// One case of the picture runs: a format at a size. The 24-megapixel ones keep the plain format
// names of the earlier tables.
struct Format {
  std::string id;         // --formats
  std::string name;       // as shown in the table
  std::string extension;  // file extension
  std::function<void(const fs::path&, uint32_t, uint32_t, const std::vector<uint8_t>&)> write;
  uint32_t width = WIDTH;
  uint32_t height = HEIGHT;
};

const std::vector<Format>& formats() {
  static const std::vector<Format> all = {
      {"jpg", "JPEG", "jpg", write_jpeg},
      {"png", "PNG", "png", orvane::bench::write_rgb_png},
      {"webp", "WebP (lossy)", "webp", write_webp},
      {"tif", "TIFF (uncompressed)", "tif", write_tiff},
      {"jpg1", "JPEG 1 MP (1224 x 816)", "jpg", write_jpeg, 1224, 816},
      {"jpg6", "JPEG 6 MP (3000 x 2000)", "jpg", write_jpeg, 3000, 2000},
      {"png12", "PNG 12 MP (4240 x 2832)", "png", orvane::bench::write_rgb_png, 4240, 2832},
      {"tif-lzw12", "TIFF LZW 12 MP (4240 x 2832)", "tif",
       [](const fs::path& p, uint32_t w, uint32_t h, const std::vector<uint8_t>& rgb) {
         write_tiff_compressed(p, w, h, rgb, COMPRESSION_LZW);
       },
       4240, 2832},
      {"jpg150", "JPEG 150 MP (15000 x 10000)", "jpg", write_jpeg, 15000, 10000},
  };
  return all;
}

// An animation as video clips become GIFs: 20 frames at 10 frames per second, looping; the first
// frame covers the canvas (a smooth 6 x 6 x 6 colour cube picture), each later one a rectangle of
// half the width and height that moves across it, as an optimising encoder stores what changed.
void write_gif(const fs::path& path, uint16_t width, uint16_t height) {
  int error = 0;
  GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
  if (gif == nullptr) throw std::runtime_error("cannot write " + path.string());
  GifColorType colours[256] = {};
  for (int i = 0; i < 216; ++i) {
    colours[i] = GifColorType{static_cast<GifByteType>(i / 36 * 51),
                              static_cast<GifByteType>(i / 6 % 6 * 51),
                              static_cast<GifByteType>(i % 6 * 51)};
  }
  ColorMapObject* map = GifMakeMapObject(256, colours);
  bool ok = EGifPutScreenDesc(gif, width, height, 8, 0, map) == GIF_OK;
  GifFreeMapObject(map);
  const unsigned char loop[3] = {1, 0, 0};
  ok = ok && EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
       EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0") == GIF_OK &&
       EGifPutExtensionBlock(gif, 3, loop) == GIF_OK && EGifPutExtensionTrailer(gif) == GIF_OK;
  constexpr int FRAMES = 20;
  std::vector<GifPixelType> row(width);
  for (int f = 0; f < FRAMES && ok; ++f) {
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSE_DO_NOT;
    control.DelayTime = 10;
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType bytes[4];
    const size_t length = EGifGCBToExtension(&control, bytes);
    ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), bytes) == GIF_OK;
    const uint16_t w = f == 0 ? width : width / 2;
    const uint16_t h = f == 0 ? height : height / 2;
    const auto left = static_cast<uint16_t>(f == 0 ? 0 : (width - w) * f / FRAMES);
    const auto top = static_cast<uint16_t>(f == 0 ? 0 : (height - h) * ((f * 7) % FRAMES) / FRAMES);
    ok = ok && EGifPutImageDesc(gif, left, top, w, h, false, nullptr) == GIF_OK;
    for (uint16_t y = 0; y < h && ok; ++y) {
      for (uint16_t x = 0; x < w; ++x) {
        const int gx = left + x;
        const int gy = top + y;
        const int r = (gx * 6 / width + f) % 6;
        const int g = (gy * 6 / height + f / 2) % 6;
        const int b = ((gx + gy + f * 16) / 32) % 6;
        row[x] = static_cast<GifPixelType>(r * 36 + g * 6 + b);
      }
      ok = EGifPutLine(gif, row.data(), w) == GIF_OK;
    }
  }
  if (EGifCloseFile(gif, &error) != GIF_OK) ok = false;
  if (!ok) throw std::runtime_error("GIF writing failed: " + path.string());
}

// Pictures 0 .. count-1 of a format as folder/NNNN.ext, made once and kept while the version
// stamp matches.
std::vector<fs::path> fixture_set(const fs::path& folder, const Format& format, int count,
                                  uint32_t width, uint32_t height) {
  // A 150-megapixel picture's RGB is 450 MB: two at a time at most.
  const unsigned at_once = uint64_t{width} * height > 50'000'000 ? 2u : 4u;
  std::vector<fs::path> paths;
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "%04d.%s", i + 1, format.extension.c_str());
    paths.push_back(folder / name);
  }
  const fs::path stamp = folder / ".version";
  const std::string wanted = std::to_string(FIXTURE_VERSION) + " " + std::to_string(width) + "x" +
                             std::to_string(height) + " " + std::to_string(count) + "\n";
  {
    std::ifstream in(stamp);
    std::string have((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    bool complete = have == wanted;
    for (const auto& p : paths) complete = complete && fs::exists(p);
    if (complete) return paths;
  }
  fs::remove_all(folder);
  fs::create_directories(folder);
  std::cerr << "making " << count << " " << format.name << " fixture(s) of " << width << " x "
            << height << " in " << folder << "\n";
  std::atomic<int> next{0};
  std::vector<std::thread> workers;
  std::string failure;
  std::mutex failure_lock;
  for (unsigned t = 0; t < std::min(at_once, static_cast<unsigned>(count)); ++t) {
    workers.emplace_back([&] {
      for (int i = next++; i < count; i = next++) {
        try {
          format.write(paths[static_cast<size_t>(i)], width, height,
                       make_picture(i, width, height));
        } catch (const std::exception& e) {
          std::lock_guard<std::mutex> lock(failure_lock);
          failure = e.what();
        }
      }
    });
  }
  for (auto& w : workers) w.join();
  if (!failure.empty()) throw std::runtime_error(failure);
  std::ofstream(stamp) << wanted;
  return paths;
}

// Drops a file's pages from the page cache; returns the share of its pages still resident.
double evict(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  // A file that cannot be opened counts as fully resident, so the cache note reports the worst
  // case.
  if (fd < 0) return 1.0;
  struct stat info {};
  fstat(fd, &info);
  fdatasync(fd);  // freshly written pages are dirty, and only clean pages can be dropped
  // A length of 0 means up to the end of the file. The call is only advice to the kernel, which is
  // why the pages still resident are counted below.
  posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  double resident = 0.0;
  const size_t size = static_cast<size_t>(info.st_size);
  if (size > 0) {
    // The mapping exists only for mincore to inspect. Its bytes are not read here, because
    // touching them would load the pages that were just dropped.
    void* map = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    if (map != MAP_FAILED) {
      const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
      // One entry per page, rounded up: 4097 bytes with 4096-byte pages need two.
      std::vector<unsigned char> in_core((size + page - 1) / page);
      if (mincore(map, size, in_core.data()) == 0) {
        size_t count = 0;
        // Only the lowest bit of each mincore entry tells whether the page is resident.
        for (unsigned char c : in_core) count += (c & 1u);
        resident = static_cast<double>(count) / static_cast<double>(in_core.size());
      }
      munmap(map, size);
    }
  }
  ::close(fd);
  return resident;
}

void warm(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> buffer(1 << 20);
  // The last, partly filled block makes read fail but still reports a count, so gcount keeps the
  // loop going for it. The next read returns nothing and ends the loop, as does an empty or
  // unreadable file.
  while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
  }
}

// ---------------------------------------------------------------------------------------------
// Viewers

struct Viewer {
  // Also the key into the results. The name "Orvane" is compared literally when choosing the long
  // run, the empty-window run and the ratio columns.
  std::string name;
  fs::path executable;
  // Arguments for showing `files`, the first one opened.
  std::function<std::vector<std::string>(const std::vector<fs::path>&)> args;
  KeySym next_key;
  std::string next_key_name;
  // When false, the viewer is left out of the GIF runs and its cell in that row reads n/a.
  bool animates_gif = true;
};

std::vector<std::string> path_strings(const std::vector<fs::path>& files) {
  std::vector<std::string> out;
  for (const auto& f : files) out.push_back(f.string());
  return out;
}

// The name of a second Orvane build run beside the first (--orvane-b), as in the tables.
const std::string ORVANE_B = "Orvane-B";

std::vector<Viewer> all_viewers(const fs::path& orvane, const fs::path& orvane_b) {
  // The lambdas below capture this string by value, since they are called long after this function
  // has returned.
  const std::string geometry = std::to_string(WINDOW_W) + "x" + std::to_string(WINDOW_H);
  std::vector<Viewer> viewers = {
      // The window is 1100 x 760 by itself; it opens one path and lists its folder.
      {"Orvane", orvane,
       [](const std::vector<fs::path>& files) {
         // An empty list gives no argument at all, which starts the viewer with nothing open; the
         // idle measurement uses this.
         return files.empty() ? std::vector<std::string>{}
                              : std::vector<std::string>{files[0].string()};
       },
       XK_Right, "Right"},
      // Fixed geometry; --scale-down fits larger pictures into it without enlarging smaller ones.
      {"feh", "/usr/bin/feh",
       [geometry](const std::vector<fs::path>& files) {
         std::vector<std::string> a = {"-g", geometry, "--scale-down"};
         for (auto& f : path_strings(files)) a.push_back(f);
         return a;
       },
       XK_Right, "Right", false},
      // -s d: fit down (never enlarge), -p: private (writes no cache), -a: play animations.
      {"nsxiv", "/usr/bin/nsxiv",
       [geometry](const std::vector<fs::path>& files) {
         std::vector<std::string> a = {"-p", "-a", "-s", "d", "-g", geometry};
         for (auto& f : path_strings(files)) a.push_back(f);
         return a;
       },
       XK_n, "n"},
  };
  if (!orvane_b.empty()) {
    // The second build differs only in name and executable, so it is copied from entry 0, which
    // must therefore remain Orvane. Taking a copy first also avoids referring into the vector
    // while push_back may move it.
    Viewer b = viewers[0];
    b.name = ORVANE_B;
    b.executable = orvane_b;
    viewers.push_back(b);
  }
  return viewers;
}

// ---------------------------------------------------------------------------------------------
// Watching a window

int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// Reads windows through the measuring program's own X connection. It only borrows the display
// pointer; main opens and closes it.
struct Sampler {
  Display* display = nullptr;

  // The viewer's top-level window: a viewable child of the root of at least 500 x 300 (the
  // display belongs to this run alone; SDL's probe windows are smaller).
  std::optional<Window> find_window() const {
    Window root_return = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // Only direct children of the root are searched. That finds top-level windows as long as no
    // window manager puts them inside frames of its own.
    const Window root = DefaultRootWindow(display);
    if (XQueryTree(display, root, &root_return, &parent, &children, &count) == 0) {
      return std::nullopt;
    }
    std::optional<Window> found;
    for (unsigned int i = 0; i < count && !found; ++i) {
      XWindowAttributes a{};
      // A window can vanish between the listing and this query; the call then returns 0 and the
      // window is passed over.
      if (XGetWindowAttributes(display, children[i], &a) != 0 && a.map_state == IsViewable &&
          a.width >= 500 && a.height >= 300) {
        found = children[i];
      }
    }
    if (children != nullptr) XFree(children);
    return found;
  }

  // Mean colour of a size x size patch centred on (x, y) of the window.
  std::optional<Rgb> patch(Window window, int x, int y, int size = 8) const {
    // With the default size the patch runs from x - 4 to x + 3. A rectangle that reaches outside
    // the window, or a window that has gone, gives a null image and so no colour.
    XImage* image =
        XGetImage(display, window, x - size / 2, y - size / 2, static_cast<unsigned>(size),
                  static_cast<unsigned>(size), AllPlanes, ZPixmap);
    if (image == nullptr) return std::nullopt;
    long sum[3] = {0, 0, 0};
    for (int py = 0; py < size; ++py) {
      for (int px = 0; px < size; ++px) {
        // The shifts assume red, green and blue bytes from high to low, the usual layout of the
        // 24-bit screen that main asks for.
        const unsigned long p = XGetPixel(image, px, py);
        sum[0] += static_cast<long>((p >> 16) & 0xFF);
        sum[1] += static_cast<long>((p >> 8) & 0xFF);
        sum[2] += static_cast<long>(p & 0xFF);
      }
    }
    XDestroyImage(image);
    const long n = size * size;
    return Rgb{static_cast<int>(sum[0] / n), static_cast<int>(sum[1] / n),
               static_cast<int>(sum[2] / n)};
  }

  // True when all nine cell centres of the fitted picture show picture `picture`'s colours.
  // The cells of a 6000 x 4000 picture fitted into about 1100 x 700 are 340 x 225 pixels or more;
  // the samples sit 330 and 220 pixels from the window's centre, inside the outer cells for any of
  // the three viewers' panel and bar layouts.
  bool shows(Window window, int picture) const {
    XWindowAttributes a{};
    if (XGetWindowAttributes(display, window, &a) == 0 || a.map_state != IsViewable) return false;
    // In an 1100 x 760 window the centre is (550, 380), so the patches lie at x = 220, 550, 880
    // and y = 160, 380, 600. Smaller windows may put the outer patches off the window, which
    // counts as not shown.
    const int cx = a.width / 2;
    const int cy = a.height / 2;
    for (int row = 0; row < 3; ++row) {
      for (int column = 0; column < 3; ++column) {
        const auto got = patch(window, cx + (column - 1) * 330, cy + (row - 1) * 220);
        if (!got) return false;
        const Rgb want = cell_colour(picture, row * 3 + column);
        // Must absorb compression loss, scaling and the remaining texture, yet keep the palette
        // apart. The two closest colours, yellow and orange, differ by 70 in green (200 against
        // 130), so a much larger tolerance would let one pass for the other.
        constexpr int TOLERANCE = 35;
        if (std::abs(got->r - want.r) > TOLERANCE || std::abs(got->g - want.g) > TOLERANCE ||
            std::abs(got->b - want.b) > TOLERANCE) {
          return false;
        }
      }
    }
    return true;
  }
};

// The kernel's high-water mark only grows while the program runs, so the moment of reading decides
// which pictures it covers. A line such as "VmHWM:  123456 kB" gives 123456, as atol skips the
// blanks and stops at the unit. The result is -1 when the process or the line is gone.
long vm_hwm_kib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

// Turns a missing value into -1, which gif_run checks for before it subtracts.
double cpu_seconds(pid_t pid) { return orvane::test_support::cpu_seconds_of(pid).value_or(-1.0); }

// One viewer process on the run's display.
class Session {
 public:
  // The clock is read in the initialiser list, before the process is spawned, so launch times
  // include starting the process. The sampler is held by reference and must outlive the session.
  Session(const Viewer& viewer, const std::vector<fs::path>& files, const std::string& display,
          Sampler& sampler)
      : sampler_(sampler), started_(Clock::now()) {
    ProgramOptions options;
    options.args = viewer.args(files);
    options.env["DISPLAY"] = display;
    program_ = std::make_unique<Program>(viewer.executable, options);
  }
  ~Session() {
    // Asks the viewer to close with the WM_DELETE_WINDOW message a window manager would send, and
    // gives it three seconds. The kill afterwards covers viewers that ignored the message or never
    // showed a window.
    if (window_ != 0 && program_->running()) {
      XEvent event{};
      event.xclient.type = ClientMessage;
      event.xclient.window = window_;
      event.xclient.message_type = XInternAtom(sampler_.display, "WM_PROTOCOLS", False);
      event.xclient.format = 32;
      event.xclient.data.l[0] =
          static_cast<long>(XInternAtom(sampler_.display, "WM_DELETE_WINDOW", False));
      XSendEvent(sampler_.display, window_, False, NoEventMask, &event);
      XSync(sampler_.display, False);
      program_->wait_exit(3s);
    }
    program_->kill_now();
    // Wait until the window is gone, so the next session's window is the only one.
    const auto deadline = Clock::now() + 3s;
    while (sampler_.find_window() && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
  }

  pid_t pid() const { return program_->pid(); }
  bool running() { return program_->running(); }
  Clock::time_point started() const { return started_; }

  // Polls until the window shows the picture; the instant it was first seen, or nothing.
  std::optional<Clock::time_point> wait_for(int picture, std::chrono::milliseconds timeout = 30s) {
    // Each pass looks for the window until one is found, compares its pixels, and only then checks
    // that the process lives. The time returned is taken after the pixels were read, so it
    // includes the cost of that check and up to a poll interval of delay. A timeout and an early
    // exit of the viewer both return nothing.
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
      if (window_ == 0) {
        // The first window found is kept for the rest of the session, and later key presses and
        // screenshots go to it.
        if (auto w = sampler_.find_window()) window_ = *w;
      }
      if (window_ != 0 && sampler_.shows(window_, picture)) return Clock::now();
      if (!program_->running()) return std::nullopt;
      std::this_thread::sleep_for(1ms);
    }
    return std::nullopt;
  }

  // For runs whose content cannot be recognised by the colour grid, such as a 16 x 16 picture or a
  // GIF. It only shows that a window exists, so callers add a pause of their own before they
  // measure.
  bool wait_window(std::chrono::milliseconds timeout = 20s) {
    const auto deadline = Clock::now() + timeout;
    while (window_ == 0 && Clock::now() < deadline && program_->running()) {
      if (auto w = sampler_.find_window()) window_ = *w;
      std::this_thread::sleep_for(2ms);
    }
    return window_ != 0;
  }

  // Focuses the window and taps a key; the instant the tap was sent.
  Clock::time_point press(KeySym key) {
    // XTest keys go to whichever window has the focus, and this display may have nothing else to
    // assign it. The window must already have been found by one of the wait methods.
    XSetInputFocus(sampler_.display, window_, RevertToParent, CurrentTime);
    XSync(sampler_.display, False);
    const KeyCode code = XKeysymToKeycode(sampler_.display, key);
    // Taken after the focus round trip and the key lookup, so that neither counts towards the step
    // time.
    const auto sent = Clock::now();
    XTestFakeKeyEvent(sampler_.display, code, True, CurrentTime);
    XTestFakeKeyEvent(sampler_.display, code, False, CurrentTime);
    // Flush sends the events without waiting for a reply, so polling can begin at once.
    XFlush(sampler_.display);
    return sent;
  }

  void save_screenshot(const fs::path& path) {
    if (window_ == 0) return;
    XWindowAttributes a{};
    if (XGetWindowAttributes(sampler_.display, window_, &a) == 0) return;
    XImage* image = XGetImage(sampler_.display, window_, 0, 0, static_cast<unsigned>(a.width),
                              static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
    if (image == nullptr) return;
    // Binary PPM: small, and viewable by every tool at hand.
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << a.width << " " << a.height << "\n255\n";
    for (int y = 0; y < a.height; ++y) {
      for (int x = 0; x < a.width; ++x) {
        const unsigned long p = XGetPixel(image, x, y);
        const char bytes[3] = {static_cast<char>((p >> 16) & 0xFF),
                               static_cast<char>((p >> 8) & 0xFF), static_cast<char>(p & 0xFF)};
        out.write(bytes, 3);
      }
    }
    XDestroyImage(image);
  }

 private:
  Sampler& sampler_;
  std::unique_ptr<Program> program_;
  // 0 until a wait method has found the window; the destructor and the screenshot do nothing with
  // a window while it is 0.
  Window window_ = 0;
  Clock::time_point started_;
};

double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// An even count averages the two middle values: 1, 2, 3, 10 gives 2.5. No samples gives no value,
// which the tables print as n/a. The vector is taken by value because sorting must not reorder the
// recorded samples.
std::optional<double> median(std::vector<double> values) {
  if (values.empty()) return std::nullopt;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// ---------------------------------------------------------------------------------------------

std::vector<std::string> all_format_names() {
  std::vector<std::string> names;
  for (const auto& format : formats()) names.push_back(format.name);
  return names;
}

struct Options {
  fs::path orvane;
  fs::path orvane_b;  // a second build, measured beside the first
  fs::path fixtures = fs::temp_directory_path() / "orvane-peer-compare-fixtures";
  fs::path out = fs::temp_directory_path() / "orvane-peer-compare-out";
  std::vector<std::string> viewers = {"Orvane", "feh", "nsxiv"};
  std::vector<std::string> formats = all_format_names();
  int rounds = 5;
  int steps = 2;
  double pause_s = 2.0;
  int long_count = 50;      // 0: no long run
  bool long_peers = false;  // the long run for feh and nsxiv too
  double long_pause_s = 1.0;
  fs::path gif;           // empty: only the GIFs made here
  bool made_gifs = true;  // the 480 x 270 and 1920 x 1080 animations
  double gif_seconds = 10.0;
  int gif_rounds = 3;
  bool warm = false;
  bool drop_caches = false;
  bool shots = false;  // screenshot of each viewer's first launch, into --out
};

[[noreturn]] void usage() {
  std::cerr
      << "usage: orvane-peer-compare --orvane PATH [options]\n"
         "  --orvane-b PATH     a second Orvane build, run interleaved beside the first as\n"
         "                      Orvane-B (not a peer; its own column and an Orvane / Orvane-B\n"
         "                      ratio)\n"
         "  --fixtures DIR      where the fixture pictures are made and kept\n"
         "  --out DIR           raw samples and screenshots of failed polls\n"
         "  --viewers A,B       among Orvane,feh,nsxiv (default all)\n"
         "  --formats A,B       among jpg,png,webp,tif (24 MP), jpg1, jpg6, png12, tif-lzw12,\n"
         "                      jpg150 (default all)\n"
         "  --rounds N          interleaved rounds (default 5)\n"
         "  --steps N           next-key steps per launch (default 2)\n"
         "  --pause S           seconds between a picture's arrival and the next key (default 2)\n"
         "  --long N            pictures of the long JPEG run (default 50, 0 = none)\n"
         "  --long-peers        the long run for feh and nsxiv as well\n"
         "  --gif PATH          CPU time while playing this GIF too (Orvane and nsxiv)\n"
         "  --no-made-gifs      leave out the 480 x 270 and 1920 x 1080 animations made here\n"
         "  --gif-seconds S     measured span per GIF run (default 10)\n"
         "  --gif-rounds N      GIF runs per viewer and animation, interleaved (default 3)\n"
         "  --warm              keep the fixtures in the page cache (default: evicted before "
         "launch)\n"
         "  --drop-caches       drop the whole system's page cache before every launch (root)\n"
         "  --shots             save each viewer's window once its first picture is shown\n";
  std::exit(2);
}

// Empty items are dropped, so "a,,b" gives a and b, and an empty text gives an empty list.
std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    if (!item.empty()) out.push_back(item);
  }
  return out;
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage();
      return argv[++i];
    };
    if (a == "--orvane")
      o.orvane = value();
    else if (a == "--orvane-b")
      o.orvane_b = value();
    else if (a == "--fixtures")
      o.fixtures = value();
    else if (a == "--out")
      o.out = value();
    else if (a == "--viewers")
      o.viewers = split(value());
    else if (a == "--formats") {
      o.formats.clear();
      for (const auto& f : split(value())) {
        bool known = false;
        for (const auto& format : formats()) {
          if (format.id == f) {
            o.formats.push_back(format.name);
            known = true;
          }
        }
        if (!known) usage();
      }
    } else if (a == "--rounds")
      o.rounds = std::max(1, std::atoi(value().c_str()));
    else if (a == "--steps")
      o.steps = std::max(0, std::atoi(value().c_str()));
    else if (a == "--pause")
      o.pause_s = std::atof(value().c_str());
    else if (a == "--long")
      o.long_count = std::max(0, std::atoi(value().c_str()));
    else if (a == "--long-peers")
      o.long_peers = true;
    else if (a == "--gif")
      o.gif = value();
    else if (a == "--no-made-gifs")
      o.made_gifs = false;
    else if (a == "--gif-rounds")
      o.gif_rounds = std::max(1, std::atoi(value().c_str()));
    else if (a == "--gif-seconds")
      o.gif_seconds = std::atof(value().c_str());
    else if (a == "--warm")
      o.warm = true;
    else if (a == "--drop-caches")
      o.drop_caches = true;
    else if (a == "--shots")
      o.shots = true;
    else
      usage();
  }
  if (o.orvane.empty()) usage();
  return o;
}

bool drop_system_caches() {
  // Dirty pages cannot be dropped, so pending writes go to the disk first.
  sync();
  std::ofstream out("/proc/sys/vm/drop_caches");
  out << "3\n";
  // Without the flush the text would still sit in the stream's buffer and the state returned below
  // would not show whether the kernel accepted the write.
  out.flush();
  return static_cast<bool>(out);
}

// Samples by round.
using Rounds = std::map<int, std::vector<double>>;

std::vector<double> all_of(const Rounds& rounds) {
  std::vector<double> out;
  for (const auto& [round, values] : rounds) out.insert(out.end(), values.begin(), values.end());
  return out;
}

struct Results {
  // [viewer][format] -> samples by round
  std::map<std::string, std::map<std::string, Rounds>> launch_ms, step_ms, peak_kib;
  std::map<std::string, std::vector<double>> idle_kib;       // with a 16 x 16 picture
  std::vector<double> orvane_empty_kib;                      // Orvane with nothing open
  std::map<std::string, std::vector<double>> long_peak_kib;  // after the long run
  std::map<std::string, std::vector<double>> long_step_ms;
  std::map<std::string, std::map<std::string, Rounds>> gif_cpu_s;  // [viewer][gif], per gif_seconds
};

class Runner {
 public:
  Runner(const Options& options, const std::string& display, Sampler& sampler)
      : o_(options), display_(display), sampler_(sampler) {}

  // Must run before the session starts, because a viewer begins reading as soon as it is spawned.
  // It handles every file of the set, since the later steps should meet the same cache state as
  // the first picture. Dropping all caches takes precedence over --warm.
  void prepare_cache(const std::vector<fs::path>& files) {
    if (o_.drop_caches) {
      if (!drop_system_caches()) cache_note_ = "drop_caches failed";
      return;
    }
    for (const auto& f : files) {
      if (o_.warm) {
        warm(f);
      } else {
        const double left = evict(f);
        worst_resident_ = std::max(worst_resident_, left);
      }
    }
  }

  // One launch of a viewer on a fixture set: launch time, memory, then `steps` steps.
  void picture_run(const Viewer& viewer, const Format& format, const std::vector<fs::path>& files,
                   Results& results, int round) {
    prepare_cache(files);
    Session session(viewer, files, display_, sampler_);
    const auto shown = session.wait_for(0);
    if (!shown) {
      fail(viewer, format, "launch", round, session);
      return;
    }
    results.launch_ms[viewer.name][format.name][round].push_back(
        ms_between(session.started(), *shown));
    if (o_.shots && round == 0) {
      fs::create_directories(o_.out);
      session.save_screenshot(o_.out / ("shown-" + viewer.name + "-" + format.extension + ".ppm"));
    }
    for (int s = 1; s <= o_.steps; ++s) {
      std::this_thread::sleep_for(std::chrono::duration<double>(o_.pause_s));
      if (s == 1) {
        results.peak_kib[viewer.name][format.name][round].push_back(
            static_cast<double>(vm_hwm_kib(session.pid())));
      }
      const auto sent = session.press(viewer.next_key);
      const auto next = session.wait_for(s);
      if (!next) {
        fail(viewer, format, "step " + std::to_string(s), round, session);
        return;
      }
      results.step_ms[viewer.name][format.name][round].push_back(ms_between(sent, *next));
    }
  }

  // The viewer showing a 16 x 16 JPEG, or (Orvane) nothing: its settled peak memory.
  void idle_run(const Viewer& viewer, const std::vector<fs::path>& tiny, Results& results) {
    {
      // The enclosing block closes this viewer before the empty one below starts; otherwise two
      // windows would be open and the search could return the wrong one.
      Session session(viewer, tiny, display_, sampler_);
      if (session.wait_window()) {
        std::this_thread::sleep_for(std::chrono::duration<double>(o_.pause_s));
        results.idle_kib[viewer.name].push_back(static_cast<double>(vm_hwm_kib(session.pid())));
      }
    }
    // An exact comparison, so the second build is not measured with an empty window.
    if (viewer.name == "Orvane") {
      Session session(viewer, {}, display_, sampler_);
      if (session.wait_window()) {
        std::this_thread::sleep_for(std::chrono::duration<double>(o_.pause_s));
        results.orvane_empty_kib.push_back(static_cast<double>(vm_hwm_kib(session.pid())));
      }
    }
  }

  void long_run(const Viewer& viewer, const std::vector<fs::path>& files, Results& results) {
    prepare_cache(files);
    Session session(viewer, files, display_, sampler_);
    if (!session.wait_for(0)) {
      std::cerr << viewer.name << ": long run: first picture never shown\n";
      return;
    }
    // Picture i follows i presses. The first picture that fails to appear ends the run: the step
    // times so far are kept, but no peak is recorded, because it would cover only part of the set.
    for (size_t i = 1; i < files.size(); ++i) {
      std::this_thread::sleep_for(std::chrono::duration<double>(o_.long_pause_s));
      const auto sent = session.press(viewer.next_key);
      const auto next = session.wait_for(static_cast<int>(i));
      if (!next) {
        std::cerr << viewer.name << ": long run: picture " << i + 1 << " never shown\n";
        return;
      }
      results.long_step_ms[viewer.name].push_back(ms_between(sent, *next));
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(o_.long_pause_s));
    results.long_peak_kib[viewer.name].push_back(static_cast<double>(vm_hwm_kib(session.pid())));
  }

  void gif_run(const Viewer& viewer, const fs::path& gif, Results& results, int round) {
    Session session(viewer, {gif}, display_, sampler_);
    if (!session.wait_window()) return;
    std::this_thread::sleep_for(1s);  // start-up work is not playback
    const double before = cpu_seconds(session.pid());
    std::this_thread::sleep_for(std::chrono::duration<double>(o_.gif_seconds));
    const double after = cpu_seconds(session.pid());
    if (session.running() && before >= 0 && after >= 0) {
      results.gif_cpu_s[viewer.name][gif.filename().string()][round].push_back(after - before);
    }
  }

  std::string cache_note() const {
    if (o_.drop_caches)
      return cache_note_.empty() ? "System page cache dropped before every launch" : cache_note_;
    if (o_.warm) return "Fixtures kept in the page cache (read once before every launch)";
    // Reports the highest share of resident pages seen in any eviction, so a reader can tell how
    // cold the files really were.
    char text[160];
    std::snprintf(text, sizeof text,
                  "Fixtures evicted from the page cache before every launch (posix_fadvise "
                  "DONTNEED; at most %.0f %% of a file's pages stayed resident)",
                  worst_resident_ * 100.0);
    return text;
  }

 private:
  void fail(const Viewer& viewer, const Format& format, const std::string& what, int round,
            Session& session) {
    // Must be called while the session is alive, as the screenshot records what the window showed
    // instead of the expected picture. One file per viewer, format and round is enough, because a
    // run ends at its first failure.
    std::cerr << viewer.name << " " << format.name << " round " << round + 1 << ": " << what
              << ": picture never shown\n";
    fs::create_directories(o_.out);
    session.save_screenshot(
        o_.out / (viewer.name + "-" + format.extension + "-" + std::to_string(round + 1) + ".ppm"));
    ++failures_[viewer.name][format.name];
  }

 public:
  std::map<std::string, std::map<std::string, int>> failures_;

 private:
  // A reference to main's options, which must outlive the runner.
  const Options& o_;
  std::string display_;
  Sampler& sampler_;
  double worst_resident_ = 0.0;
  std::string cache_note_;
};

std::string fmt_ms(std::optional<double> v) {
  if (!v) return "n/a";
  char text[32];
  std::snprintf(text, sizeof text, "%.0f ms", *v);
  return text;
}

std::string fmt_mib(std::optional<double> kib) {
  if (!kib) return "n/a";
  char text[32];
  std::snprintf(text, sizeof text, "%.0f MiB", *kib / 1024.0);
  return text;
}

std::string fmt_ratio(std::optional<double> ours, std::optional<double> best) {
  // A missing value or a zero divisor gives n/a. Lower is better in every row, so a ratio below 1
  // means the first value wins: 50 against 100 prints 0.50.
  if (!ours || !best || *best <= 0) return "n/a";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", *ours / *best);
  return text;
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  // The first field of the file is the one-minute average.
  std::string a;
  in >> a;
  return a;
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse(argc, argv);
  XSetErrorHandler(ignore_x_error);
  const std::string load_before = load_average();

  // Fixtures.
  std::map<std::string, std::vector<fs::path>> sets;
  std::vector<fs::path> tiny;
  std::vector<fs::path> long_set;
  std::vector<fs::path> gifs;
  try {
    for (const auto& format : formats()) {
      if (std::find(o.formats.begin(), o.formats.end(), format.name) == o.formats.end()) continue;
      sets[format.name] = fixture_set(o.fixtures / format.id, format, std::max(o.steps + 1, 3),
                                      format.width, format.height);
    }
    tiny = fixture_set(o.fixtures / "tiny", formats()[0], 1, 16, 16);
    if (o.long_count > 1) {
      long_set = fixture_set(o.fixtures / "jpg-long", formats()[0], o.long_count, WIDTH, HEIGHT);
    }
    if (!o.gif.empty()) gifs.push_back(o.gif);
    if (o.made_gifs) {
      for (const auto& [w, h] : {std::pair<uint16_t, uint16_t>{480, 270}, {1920, 1080}}) {
        const fs::path path = o.fixtures / "gif" /
                              ("anim-" + std::to_string(w) + "x" + std::to_string(h) + "-v1.gif");
        if (!fs::exists(path)) {
          fs::create_directories(path.parent_path());
          write_gif(path.string() + ".part", w, h);
          fs::rename(path.string() + ".part", path);
        }
        gifs.push_back(path);
      }
    }
  } catch (const std::exception& e) {
    std::cerr << "fixtures: " << e.what() << "\n";
    return 1;
  }

  orvane::test_support::PrivateXServer server("1600x1200x24");
  if (server.name().empty()) {
    std::cerr << "cannot start Xvfb\n";
    return 1;
  }
  Display* display = XOpenDisplay(server.name().c_str());
  if (display == nullptr) {
    std::cerr << "cannot open display " << server.name() << "\n";
    return 1;
  }
  Sampler sampler{display};

  std::vector<Viewer> viewers;
  for (auto& v : all_viewers(o.orvane, o.orvane_b)) {
    if (v.name != ORVANE_B &&
        std::find(o.viewers.begin(), o.viewers.end(), v.name) == o.viewers.end()) {
      continue;
    }
    if (!fs::exists(v.executable)) {
      std::cerr << v.name << ": " << v.executable << " is missing, left out\n";
      continue;
    }
    viewers.push_back(v);
  }
  if (viewers.empty()) usage();

  Results results;
  Runner runner(o, server.name(), sampler);
  const auto started = Clock::now();
  for (int round = 0; round < o.rounds; ++round) {
    std::cerr << "round " << round + 1 << " of " << o.rounds << "\n";
    for (size_t k = 0; k < viewers.size(); ++k) {
      runner.idle_run(viewers[(k + static_cast<size_t>(round)) % viewers.size()], tiny, results);
    }
    for (const auto& format : formats()) {
      if (!sets.count(format.name)) continue;
      for (size_t k = 0; k < viewers.size(); ++k) {
        const Viewer& viewer = viewers[(k + static_cast<size_t>(round)) % viewers.size()];
        runner.picture_run(viewer, format, sets[format.name], results, round);
      }
    }
  }
  if (!long_set.empty()) {
    for (const auto& viewer : viewers) {
      if (viewer.name != "Orvane" && viewer.name != ORVANE_B && !o.long_peers) continue;
      std::cerr << viewer.name << ": stepping through " << long_set.size() << " JPEGs\n";
      runner.long_run(viewer, long_set, results);
    }
  }
  for (int round = 0; round < o.gif_rounds; ++round) {
    for (const auto& gif : gifs) {
      for (size_t k = 0; k < viewers.size(); ++k) {
        const Viewer& viewer = viewers[(k + static_cast<size_t>(round)) % viewers.size()];
        if (viewer.animates_gif) runner.gif_run(viewer, gif, results, round);
      }
    }
  }
  const double minutes = std::chrono::duration<double>(Clock::now() - started).count() / 60.0;

  // The tables. Each row: every viewer's median, Orvane over the best peer's median and the
  // range of that ratio round by round (each round's median against the best peer's in the same
  // round).
  using Value = std::function<std::optional<double>(const std::string& viewer, int round)>;
  constexpr int ALL_ROUNDS = -1;
  auto best_peer = [&](const Value& value, int round) {
    std::optional<double> best;
    std::string who;
    for (const auto& v : viewers) {
      if (v.name == "Orvane" || v.name == ORVANE_B) continue;
      const auto x = value(v.name, round);
      if (x && (!best || *x < *best)) {
        best = x;
        who = v.name;
      }
    }
    return std::make_pair(best, who);
  };
  auto round_range = [&](const Value& value,
                         const std::function<std::optional<double>(int)>& ours) {
    std::optional<double> low;
    std::optional<double> high;
    for (int round = 0; round < std::max(o.rounds, o.gif_rounds); ++round) {
      const auto mine = ours(round);
      const auto [best, who] = best_peer(value, round);
      if (!mine || !best || *best <= 0) continue;
      const double r = *mine / *best;
      low = low ? std::min(*low, r) : r;
      high = high ? std::max(*high, r) : r;
    }
    if (!low) return std::string("n/a");
    char text[48];
    std::snprintf(text, sizeof text, "%.2f-%.2f", *low, *high);
    return std::string(text);
  };
  auto of = [](const Rounds& rounds, int round) -> std::optional<double> {
    if (round == ALL_ROUNDS) return median(all_of(rounds));
    const auto found = rounds.find(round);
    if (found == rounds.end()) return std::nullopt;
    return median(found->second);
  };
  std::string extra_rows;
  std::ostringstream md;
  md << "| picture (24 MP, 6000 x 4000, unless named) | ";
  for (const auto& v : viewers) md << v.name << " | ";
  const bool with_b = !o.orvane_b.empty();
  md << "Orvane / best peer | per round |" << (with_b ? " Orvane / Orvane-B |" : "") << "\n|---|";
  for (size_t i = 0; i <= viewers.size() + 1; ++i) md << "---|";
  if (with_b) md << "---|";
  md << "\n";
  auto row = [&](const std::string& label, const Value& value,
                 const std::function<std::string(std::optional<double>)>& show) {
    md << "| " << label << " | ";
    for (const auto& v : viewers) md << show(value(v.name, ALL_ROUNDS)) << " | ";
    const auto [best, who] = best_peer(value, ALL_ROUNDS);
    md << fmt_ratio(value("Orvane", ALL_ROUNDS), best) << (who.empty() ? "" : " (" + who + ")")
       << " | " << round_range(value, [&](int r) { return value("Orvane", r); }) << " |";
    if (with_b) {
      md << " " << fmt_ratio(value("Orvane", ALL_ROUNDS), value(ORVANE_B, ALL_ROUNDS)) << " |";
    }
    md << "\n";
  };
  for (const auto& format : formats()) {
    if (!sets.count(format.name)) continue;
    row(
        format.name + ": launch -> picture",
        [&](const std::string& v, int r) { return of(results.launch_ms[v][format.name], r); },
        fmt_ms);
  }
  for (const auto& format : formats()) {
    if (!sets.count(format.name) || o.steps == 0) continue;
    row(
        format.name + ": next key -> next picture",
        [&](const std::string& v, int r) { return of(results.step_ms[v][format.name], r); },
        fmt_ms);
  }
  auto shown_above_idle = [&](const std::string& v, const std::string& format,
                              int r) -> std::optional<double> {
    const auto peak = of(results.peak_kib[v][format], r);
    const auto idle = median(results.idle_kib[v]);
    if (!peak || !idle) return std::nullopt;
    return *peak - *idle;
  };
  for (const auto& format : formats()) {
    if (!sets.count(format.name) || o.steps == 0) continue;
    row(
        format.name + ": peak memory shown - idle",
        [&](const std::string& v, int r) { return shown_above_idle(v, format.name, r); }, fmt_mib);
  }
  row(
      "idle peak memory (16 x 16 JPEG shown)",
      [&](const std::string& v, int) { return median(results.idle_kib[v]); }, fmt_mib);
  if (!long_set.empty()) {
    row(
        "JPEG: peak memory after " + std::to_string(long_set.size()) + " pictures - idle",
        [&](const std::string& v, int) -> std::optional<double> {
          const auto peak = median(results.long_peak_kib[v]);
          const auto idle = median(results.idle_kib[v]);
          if (!peak || !idle) return std::nullopt;
          return *peak - *idle;
        },
        fmt_mib);
    row(
        "JPEG: next key -> next picture over the " + std::to_string(long_set.size()) + " pictures",
        [&](const std::string& v, int) { return median(results.long_step_ms[v]); }, fmt_ms);
  }
  for (const auto& gif : gifs) {
    const std::string name = gif.filename().string();
    row(
        "GIF " + name + ": CPU per " + std::to_string(static_cast<int>(o.gif_seconds)) +
            " s of playback",
        [&](const std::string& v, int r) { return of(results.gif_cpu_s[v][name], r); },
        [](std::optional<double> seconds) {
          if (!seconds) return std::string("n/a");
          char text[32];
          std::snprintf(text, sizeof text, "%.2f s", *seconds);
          return std::string(text);
        });
  }

  // Orvane's memory over the picture's own RGBA size: the median and every round's value.
  auto memory_ratio = [&](const std::string& label, const Rounds& peaks, double rgba_kib) {
    const auto idle = median(results.idle_kib["Orvane"]);
    const auto peak = median(all_of(peaks));
    if (!peak || !idle) return;
    double low = 1e9;
    double high = 0;
    for (const auto& [round, values] : peaks) {
      const auto p = median(values);
      if (!p) continue;
      low = std::min(low, (*p - *idle) / rgba_kib);
      high = std::max(high, (*p - *idle) / rgba_kib);
    }
    char text[240];
    std::snprintf(text, sizeof text, "| %s | %.2f | %.2f-%.2f |\n", label.c_str(),
                  (*peak - *idle) / rgba_kib, low, high);
    extra_rows += text;
  };
  if (o.steps > 0) {
    for (const auto& format : formats()) {
      if (!sets.count(format.name)) continue;
      memory_ratio(format.name + " shown: Orvane's (peak - idle) / the picture's RGBA size",
                   results.peak_kib["Orvane"][format.name],
                   static_cast<double>(format.width) * format.height * 4 / 1024.0);
    }
  }
  if (!long_set.empty()) {
    Rounds long_peaks;
    long_peaks[0] = results.long_peak_kib["Orvane"];
    memory_ratio("after " + std::to_string(long_set.size()) + " JPEGs: the same", long_peaks,
                 static_cast<double>(WIDTH) * HEIGHT * 4 / 1024.0);
  }
  if (!extra_rows.empty()) {
    md << "\n| memory | ratio | per round |\n|---|---|---|\n" << extra_rows;
  }
  std::ostringstream notes;
  notes << "\nMedians of " << o.rounds << " interleaved round" << (o.rounds == 1 ? "" : "s") << " ("
        << o.steps << " steps per launch, " << o.pause_s
        << " s between a picture's arrival and the next key; GIFs: " << o.gif_rounds << " rounds). "
        << "Orvane with nothing open: idle peak " << fmt_mib(median(results.orvane_empty_kib))
        << ". " << runner.cache_note() << ". Load average " << load_before << " before, "
        << load_average() << " after; " << static_cast<int>(minutes + 0.5) << " min.\n";
  int total_failures = 0;
  for (const auto& [viewer, by_format] : runner.failures_) {
    for (const auto& [format, count] : by_format) {
      notes << "Failed polls: " << viewer << " " << format << ": " << count << "\n";
      total_failures += count;
    }
  }
  std::cout << md.str() << notes.str();

  // Raw samples.
  fs::create_directories(o.out);
  std::ofstream raw(o.out / "samples.tsv");
  auto dump = [&](const std::string& what, const std::string& viewer, const std::string& format,
                  const std::vector<double>& values) {
    for (double v : values) raw << what << "\t" << viewer << "\t" << format << "\t" << v << "\n";
  };
  for (auto& [v, m] : results.launch_ms)
    for (auto& [f, s] : m) dump("launch_ms", v, f, all_of(s));
  for (auto& [v, m] : results.step_ms)
    for (auto& [f, s] : m) dump("step_ms", v, f, all_of(s));
  for (auto& [v, m] : results.peak_kib)
    for (auto& [f, s] : m) dump("peak_kib", v, f, all_of(s));
  for (auto& [v, s] : results.idle_kib) dump("idle_kib", v, "tiny", s);
  dump("empty_kib", "Orvane", "-", results.orvane_empty_kib);
  for (auto& [v, s] : results.long_peak_kib) dump("long_peak_kib", v, "jpg", s);
  for (auto& [v, s] : results.long_step_ms) dump("long_step_ms", v, "jpg", s);
  for (auto& [v, m] : results.gif_cpu_s)
    for (auto& [g, s] : m) dump("gif_cpu_s", v, g, all_of(s));
  std::cerr << "raw samples: " << (o.out / "samples.tsv") << "\n";
  XCloseDisplay(display);
  return total_failures == 0 ? 0 : 3;
}
