// Small GIF files made in the tests with giflib's encoder (EGifOpen, EGifPutScreenDesc,
// EGifPutExtension, EGifPutImageDesc, EGifPutLine), temporary folders, and a sink that keeps
// what the GIF path delivers. Header-only so the tests and the memory benchmark share it.
#pragma once

#include <gif_lib.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/temp_folder.hpp"
#include "decode/job.hpp"

namespace orvane::gif_test {

using Rgb = std::array<uint8_t, 3>;

struct FixtureImage {
  uint16_t left = 0;
  uint16_t top = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  bool interlaced = false;
  // Colour indices, row by row from the top: the encoder stores interlaced rows in pass order.
  std::vector<uint8_t> indices;
  std::vector<Rgb> local_palette;  // empty: use the global table
  bool graphic_control = true;
  int disposal = 0;
  uint16_t delay = 0;  // hundredths of a second
  std::optional<uint8_t> transparent;
};

// Black and white.
inline std::vector<Rgb> two_colour_palette() {
  std::vector<Rgb> palette(2);
  palette[1].fill(255);
  return palette;
}

struct FixtureGif {
  uint16_t width = 1;
  uint16_t height = 1;
  std::vector<Rgb> global_palette = two_colour_palette();
  std::optional<uint16_t> loop;  // NETSCAPE2.0 repeat count; absent: no looping extension
  std::vector<FixtureImage> images;
};

// Builds an image of one colour index over its whole rectangle.
inline FixtureImage filled_image(uint16_t left, uint16_t top, uint16_t width, uint16_t height,
                                 uint8_t index) {
  FixtureImage image;
  image.left = left;
  image.top = top;
  image.width = width;
  image.height = height;
  image.indices.assign(size_t{width} * height, index);
  return image;
}

namespace detail {
inline int append_output(GifFileType* gif, const GifByteType* data, int length) {
  auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
  out->insert(out->end(), data, data + length);
  return length;
}

struct MapObject {
  explicit MapObject(const std::vector<Rgb>& palette) {
    if (palette.empty()) return;
    int size = 2;
    while (size < static_cast<int>(palette.size())) size *= 2;
    std::vector<GifColorType> colours(static_cast<size_t>(size), GifColorType{0, 0, 0});
    for (size_t i = 0; i < palette.size(); ++i)
      colours[i] = {palette[i][0], palette[i][1], palette[i][2]};
    map = GifMakeMapObject(size, colours.data());
  }
  ~MapObject() {
    if (map != nullptr) GifFreeMapObject(map);
  }
  MapObject(const MapObject&) = delete;
  MapObject& operator=(const MapObject&) = delete;
  ColorMapObject* map = nullptr;
};

inline void check(int status, const char* what) {
  if (status == GIF_ERROR) throw std::runtime_error(std::string("giflib encoder failed: ") + what);
}
}  // namespace detail

// The rows of an image in the order they are stored (GIF89a appendix E for interlaced images).
inline std::vector<uint16_t> stored_row_order(uint16_t height, bool interlaced) {
  std::vector<uint16_t> rows;
  if (!interlaced) {
    for (uint16_t y = 0; y < height; ++y) rows.push_back(y);
    return rows;
  }
  const uint16_t start[4] = {0, 4, 2, 1};
  const uint16_t step[4] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass) {
    for (uint32_t y = start[pass]; y < height; y += step[pass])
      rows.push_back(static_cast<uint16_t>(y));
  }
  return rows;
}

inline std::vector<uint8_t> encode_gif(const FixtureGif& fixture) {
  std::vector<uint8_t> out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, detail::append_output, &error);
  if (gif == nullptr) throw std::runtime_error("EGifOpen failed");
  EGifSetGifVersion(gif, true);
  {
    detail::MapObject global(fixture.global_palette);
    detail::check(EGifPutScreenDesc(gif, fixture.width, fixture.height, 8, 0, global.map),
                  "screen");
  }
  if (fixture.loop) {
    const uint8_t loop_block[3] = {1, static_cast<uint8_t>(*fixture.loop & 0xff),
                                   static_cast<uint8_t>(*fixture.loop >> 8)};
    detail::check(EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE), "app leader");
    detail::check(EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0"), "app id");
    detail::check(EGifPutExtensionBlock(gif, 3, loop_block), "loop");
    detail::check(EGifPutExtensionTrailer(gif), "app trailer");
  }
  for (const FixtureImage& image : fixture.images) {
    if (image.graphic_control) {
      GraphicsControlBlock control{};
      control.DisposalMode = image.disposal;
      control.UserInputFlag = false;
      control.DelayTime = image.delay;
      control.TransparentColor = image.transparent ? *image.transparent : NO_TRANSPARENT_COLOR;
      GifByteType bytes[4];
      const size_t length = EGifGCBToExtension(&control, bytes);
      detail::check(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), bytes),
                    "gce");
    }
    detail::MapObject local(image.local_palette);
    detail::check(EGifPutImageDesc(gif, image.left, image.top, image.width, image.height,
                                   image.interlaced, local.map),
                  "image descriptor");
    std::vector<GifPixelType> row(image.width);
    for (uint16_t y : stored_row_order(image.height, image.interlaced)) {
      for (uint16_t x = 0; x < image.width; ++x)
        row[x] = image.indices[size_t{y} * image.width + x];
      detail::check(EGifPutLine(gif, row.data(), image.width), "line");
    }
  }
  detail::check(EGifCloseFile(gif, &error), "close");
  return out;
}

// A folder under the system's temporary folder, removed with everything in it at the end.
using TempDir = test_support::TempFolder;

// Keeps every delivered frame (or only counts them), refusing deliveries after `limit` frames like
// a load whose receiver went away.
class CollectingSink : public decode::FrameSink {
 public:
  explicit CollectingSink(size_t limit = 100000, bool keep_pixels = true)
      : limit_(limit), keep_pixels_(keep_pixels) {}
  bool deliver(decode::DecodedImage image) override {
    if (delivered_ >= limit_) return false;
    ++delivered_;
    if (!keep_pixels_) {
      image.pixels.clear();
      image.pixels.shrink_to_fit();
    }
    frames.push_back(std::move(image));
    return true;
  }
  bool cancelled() const override { return false; }
  size_t delivered() const { return delivered_; }

  std::vector<decode::DecodedImage> frames;

 private:
  size_t limit_;
  bool keep_pixels_;
  size_t delivered_ = 0;
};

// RGBA8 of a list of pixels, for comparing small frames.
inline std::vector<uint8_t> rgba(std::initializer_list<std::array<uint8_t, 4>> pixels) {
  std::vector<uint8_t> out;
  for (const auto& p : pixels) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace orvane::gif_test
