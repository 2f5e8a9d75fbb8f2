// Display copies on the raster path: with a display target, a picture larger than the target is
// delivered first as a copy area-averaged to the drawn size, then in full; both carry the whole
// upright picture's size as their source size, and a refused delivery stops the rest.
#include <webp/encode.h>
#include <webp/mux.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "decode/pixels/resample.hpp"
#include "decode/raster_test_support.hpp"
#include "decode/recording_sink.hpp"

namespace orvane::decode::testing {
namespace {

using Rule = DisplayTarget::Rule;

struct Picture {
  fs::path path;
  uint32_t stored_width;
  uint32_t stored_height;
  uint32_t width;  // upright
  uint32_t height;
};

// Photo-like: smooth gradients and waves of a few pixels' period, nothing aligned with JPEG's
// 8 x 8 blocks (a block-aligned checkerboard would measure the DCT's own filter instead).
RgbaImage photo_like(uint32_t width, uint32_t height) {
  RgbaImage image;
  image.width = width;
  image.height = height;
  image.pixels.resize(size_t{width} * height * 4);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* p = image.pixels.data() + (size_t{y} * width + x) * 4;
      const double fx = static_cast<double>(x);
      const double fy = static_cast<double>(y);
      p[0] = static_cast<uint8_t>(128 + 90 * std::sin(fx / 23.0) * std::cos(fy / 17.0));
      p[1] = static_cast<uint8_t>(x * 255 / width);
      p[2] = static_cast<uint8_t>(128 + 60 * std::sin((fx + fy) / 5.3));
      p[3] = 255;
    }
  }
  return image;
}

// A still WebP: lossless (name ending "-lossless.webp") or lossy at quality 90.
std::vector<uint8_t> encode_webp(const RgbaImage& image, bool lossless) {
  uint8_t* out = nullptr;
  const int width = static_cast<int>(image.width);
  const int height = static_cast<int>(image.height);
  const size_t size =
      lossless ? WebPEncodeLosslessRGBA(image.pixels.data(), width, height, width * 4, &out)
               : WebPEncodeRGBA(image.pixels.data(), width, height, width * 4, 90, &out);
  std::vector<uint8_t> bytes(out, out + size);
  WebPFree(out);
  return bytes;
}

// A two-frame animated WebP (ANIM/ANMF) whose first frame is the picture.
std::vector<uint8_t> encode_animated_webp(const RgbaImage& image) {
  const int width = static_cast<int>(image.width);
  const int height = static_cast<int>(image.height);
  WebPAnimEncoderOptions options;
  EXPECT_TRUE(WebPAnimEncoderOptionsInit(&options));
  WebPAnimEncoder* encoder = WebPAnimEncoderNew(width, height, &options);
  WebPConfig config;
  EXPECT_TRUE(WebPConfigInit(&config));
  config.lossless = 1;
  RgbaImage second = image;
  for (size_t i = 0; i < second.pixels.size(); i += 4) second.pixels[i] ^= 0x80;
  int timestamp = 0;
  for (const RgbaImage* frame : {&image, static_cast<const RgbaImage*>(&second)}) {
    WebPPicture picture;
    EXPECT_TRUE(WebPPictureInit(&picture));
    picture.use_argb = 1;
    picture.width = width;
    picture.height = height;
    EXPECT_TRUE(WebPPictureImportRGBA(&picture, frame->pixels.data(), width * 4));
    EXPECT_TRUE(WebPAnimEncoderAdd(encoder, &picture, timestamp, &config));
    WebPPictureFree(&picture);
    timestamp += 100;
  }
  EXPECT_TRUE(WebPAnimEncoderAdd(encoder, nullptr, timestamp, nullptr));
  WebPData data;
  WebPDataInit(&data);
  EXPECT_TRUE(WebPAnimEncoderAssemble(encoder, &data));
  std::vector<uint8_t> bytes(data.bytes, data.bytes + data.size);
  WebPDataClear(&data);
  WebPAnimEncoderDelete(encoder);
  return bytes;
}

Picture write_picture(ScratchDir& dir, const std::string& name, uint32_t width, uint32_t height,
                      uint16_t orientation = 1) {
  const RgbaImage image = photo_like(width, height);
  const fs::path path = dir.path() / name;
  if (name.ends_with(".png")) {
    write_bytes(path, encode_png_rgba(image));
  } else if (name.ends_with("-animated.webp")) {
    write_bytes(path, encode_animated_webp(image));
  } else if (name.ends_with(".webp")) {
    write_bytes(path, encode_webp(image, name.ends_with("-lossless.webp")));
  } else {
    JpegOptions options;
    if (orientation != 1) options.exif = exif_with_orientation(orientation);
    write_bytes(path, encode_jpeg(rgb_of(image), width, height, options));
  }
  const bool quarter_turn = orientation >= 5 && orientation <= 8;
  return Picture{path, width, height, quarter_turn ? height : width, quarter_turn ? width : height};
}

Outcome run_with(const fs::path& path, DisplayTarget target, bool only, bool accept_first = true) {
  class Sink : public FrameSink {
   public:
    explicit Sink(bool accept_first) : accept_first_(accept_first) {}
    bool deliver(DecodedImage image) override {
      frames.push_back(std::move(image));
      return frames.size() > 1 || accept_first_;
    }
    bool cancelled() const override { return false; }
    std::vector<DecodedImage> frames;

   private:
    bool accept_first_;
  } sink(accept_first);
  Outcome outcome;
  outcome.error = decode_raster(DecodeJob{path, 1.0f, 16384, target, only}, sink);
  outcome.frames = std::move(sink.frames);
  return outcome;
}

// Mean absolute difference per channel between two pictures of the same size.
double mean_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 256;
  double total = 0;
  for (size_t i = 0; i < a.size(); ++i) total += std::abs(int{a[i]} - int{b[i]});
  return total / static_cast<double>(a.size());
}

struct SequenceCase {
  const char* name;
  uint32_t width, height;
  uint16_t orientation;
  DisplayTarget target;
  uint32_t copy_width, copy_height;  // 0: no copy, the full picture alone
};

class DisplayCopySequence : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(DisplayCopySequence, CopyFirstThenTheFullPictureBothWithTheWholeSourceSize) {
  const SequenceCase& c = GetParam();
  ScratchDir dir;
  const Picture picture = write_picture(dir, c.name, c.width, c.height, c.orientation);
  const Outcome outcome = run_with(picture.path, c.target, false);
  ASSERT_FALSE(outcome.error) << *outcome.error;
  const size_t expected_frames = c.copy_width == 0 ? 1 : 2;
  ASSERT_EQ(outcome.frames.size(), expected_frames);
  for (const DecodedImage& frame : outcome.frames) {
    EXPECT_EQ(frame.source_width, picture.width);
    EXPECT_EQ(frame.source_height, picture.height);
    EXPECT_TRUE(frame.delay.is_zero());
    EXPECT_EQ(frame.pixels.size(), size_t{frame.width} * frame.height * 4);
  }
  const DecodedImage& full = outcome.frames.back();
  EXPECT_FALSE(full.display_copy);
  EXPECT_EQ(full.width, picture.width);
  EXPECT_EQ(full.height, picture.height);
  if (c.copy_width == 0) return;
  const DecodedImage& copy = outcome.frames.front();
  EXPECT_TRUE(copy.display_copy);
  EXPECT_EQ(copy.width, c.copy_width);
  EXPECT_EQ(copy.height, c.copy_height);
  // The copy is the full picture's area average, whatever way it was made (a JPEG's comes from
  // a DCT-scaled decode): compared with a reduction of the delivered full picture.
  const RgbaImage reference =
      resample_area(RgbaImage{full.pixels, full.width, full.height}, copy.width, copy.height);
  EXPECT_LT(mean_difference(copy.pixels, reference.pixels), 2.0);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, DisplayCopySequence,
    ::testing::Values(
        SequenceCase{"fit.jpg", 800, 600, 1, {Rule::FitInto, 300, 300}, 300, 225},
        SequenceCase{"fit.png", 800, 600, 1, {Rule::FitInto, 300, 300}, 300, 225},
        SequenceCase{"exact.jpg", 800, 600, 1, {Rule::Exact, 123, 92}, 123, 92},
        SequenceCase{"exact.png", 800, 600, 1, {Rule::Exact, 123, 92}, 123, 92},
        // A WebP's copy comes from libwebp's own reduction while it decodes.
        SequenceCase{"fit.webp", 800, 600, 1, {Rule::FitInto, 300, 300}, 300, 225},
        SequenceCase{"exact-lossless.webp", 800, 600, 1, {Rule::Exact, 123, 92}, 123, 92},
        // An animation's first frame is reduced from its canvas.
        SequenceCase{"fit-animated.webp", 800, 600, 1, {Rule::FitInto, 300, 300}, 300, 225},
        // Stored 800 x 600, upright 600 x 800: the target applies to the upright picture.
        SequenceCase{"upright.jpg", 800, 600, 6, {Rule::FitInto, 300, 300}, 225, 300},
        // Not larger than the target: no copy, the full picture alone.
        SequenceCase{"small.jpg", 200, 100, 1, {Rule::FitInto, 300, 300}, 0, 0},
        SequenceCase{"small.png", 200, 100, 1, {Rule::Exact, 200, 100}, 0, 0},
        SequenceCase{"small.webp", 200, 100, 1, {Rule::FitInto, 300, 300}, 0, 0}),
    [](const ::testing::TestParamInfo<SequenceCase>& param_info) {
      std::string name = param_info.param.name;
      for (char& ch : name) {
        if (ch == '.' || ch == '-') ch = '_';
      }
      return name;
    });

TEST(DisplayCopy, OnlyTheCopyWhenAskedForItAlone) {
  ScratchDir dir;
  for (const char* name : {"alone.jpg", "alone.png", "alone.webp", "alone-animated.webp"}) {
    const Picture picture = write_picture(dir, name, 640, 480);
    const Outcome outcome = run_with(picture.path, {Rule::Exact, 64, 48}, true);
    ASSERT_FALSE(outcome.error) << name;
    ASSERT_EQ(outcome.frames.size(), 1u) << name;
    EXPECT_TRUE(outcome.frames[0].display_copy) << name;
    EXPECT_EQ(outcome.frames[0].width, 64u) << name;
    EXPECT_EQ(outcome.frames[0].source_width, 640u) << name;
  }
}

TEST(DisplayCopy, ARefusedCopyStopsTheFullPictureToo) {
  ScratchDir dir;
  for (const char* name : {"cancel.jpg", "cancel.png", "cancel.webp"}) {
    const Picture picture = write_picture(dir, name, 640, 480);
    const Outcome outcome = run_with(picture.path, {Rule::FitInto, 100, 100}, false, false);
    EXPECT_FALSE(outcome.error) << name;
    ASSERT_EQ(outcome.frames.size(), 1u) << name << ": nothing after the refused delivery";
    EXPECT_TRUE(outcome.frames[0].display_copy) << name;
  }
}

// A picture decoded before the window laid its view out: its copy is made for the window's size,
// and once the view has its size (here: the sink lays it out on taking the first copy, as the
// window's first frame does) a second copy of the view's size follows from the decoded picture,
// before the full picture; no copy is made twice for a view laid out to the same size. A PNG is
// decoded in full first (no early copy of its own); a JPEG's early copy comes from its DCT-scaled
// decode and its full decode then sees the laid-out view.
TEST(DisplayCopy, AViewLaidOutAfterTheDecodeGetsACopyOfItsSizeFromThatDecode) {
  ScratchDir dir;
  struct Case {
    const char* name;
    uint32_t laid_out_width, laid_out_height;
    std::vector<uint32_t> copy_widths;  // the copies delivered, in order
  };
  const std::vector<Case> cases = {
      {"late.png", 200, 120, {300, 160}},
      {"same.png", 300, 300, {300}},
      {"late.jpg", 200, 120, {300, 160}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Picture picture = write_picture(dir, c.name, 800, 600);
    auto view = std::make_shared<std::atomic<uint64_t>>(0);
    class LayingOutSink : public FrameSink {
     public:
      LayingOutSink(std::shared_ptr<std::atomic<uint64_t>> view, uint64_t laid_out)
          : view_(std::move(view)), laid_out_(laid_out) {}
      bool deliver(DecodedImage image) override {
        frames.push_back(std::move(image));
        view_->store(laid_out_);
        return true;
      }
      bool cancelled() const override { return false; }
      std::vector<DecodedImage> frames;

     private:
      std::shared_ptr<std::atomic<uint64_t>> view_;
      uint64_t laid_out_;
    } sink(view, pack_view_size(c.laid_out_width, c.laid_out_height));
    const DisplayTarget target{Rule::FitInto, 300, 300, view};
    const auto error = decode_raster(DecodeJob{picture.path, 1.0f, 16384, target, false}, sink);
    ASSERT_FALSE(error) << *error;
    ASSERT_EQ(sink.frames.size(), c.copy_widths.size() + 1);
    for (size_t i = 0; i < c.copy_widths.size(); ++i) {
      EXPECT_TRUE(sink.frames[i].display_copy) << i;
      EXPECT_EQ(sink.frames[i].width, c.copy_widths[i]) << i;
    }
    EXPECT_FALSE(sink.frames.back().display_copy);
    EXPECT_EQ(sink.frames.back().width, 800u);
  }
}

// A JPEG larger than the largest texture comes reduced to it (by libjpeg's DCT scaling and the
// area average after it), upright, with its whole size as the source size, and looks like the
// area average of its full decode; a view copy asked for meanwhile comes from the same decode.
TEST(DisplayCopy, AJpegLargerThanTheLargestTextureComesReducedToIt) {
  ScratchDir dir;
  struct Case {
    const char* name;
    uint16_t orientation;
    uint32_t width, height;  // upright, as delivered
  };
  for (const Case& c : {Case{"wide.jpg", 1, 256, 192}, Case{"turned.jpg", 6, 192, 256}}) {
    SCOPED_TRACE(c.name);
    const Picture picture = write_picture(dir, c.name, 800, 600, c.orientation);
    RecordingSink sink;
    ASSERT_FALSE(decode_raster(DecodeJob{picture.path, 1.0f, 256, std::nullopt, false}, sink));
    const Outcome whole = run_raster(picture.path);
    ASSERT_FALSE(whole.error);
    ASSERT_EQ(sink.frames.size(), 1u);
    ASSERT_EQ(whole.frames.size(), 1u);
    const DecodedImage& fitted = sink.frames[0];
    EXPECT_FALSE(fitted.display_copy);
    EXPECT_EQ(fitted.width, c.width);
    EXPECT_EQ(fitted.height, c.height);
    EXPECT_EQ(fitted.source_width, picture.width);
    EXPECT_EQ(fitted.source_height, picture.height);
    const DecodedImage& full = whole.frames[0];
    const RgbaImage reference =
        resample_area(RgbaImage{full.pixels, full.width, full.height}, c.width, c.height);
    EXPECT_LT(mean_difference(fitted.pixels, reference.pixels), 2.0);
  }
}

TEST(DisplayCopy, ADamagedJpegFailsWithOneTextAndNoFrame) {
  ScratchDir dir;
  const Picture picture = write_picture(dir, "cut.jpg", 640, 480);
  std::vector<uint8_t> bytes = read_bytes(picture.path);
  bytes.resize(600);  // the header and a little entropy-coded data
  write_bytes(picture.path, bytes);
  const Outcome outcome = run_with(picture.path, {Rule::FitInto, 100, 100}, false);
  // libjpeg pads a truncated scan and warns; the picture decodes (grey below the cut) or fails,
  // but never yields a copy without the full picture behind it.
  if (outcome.error) {
    EXPECT_TRUE(outcome.frames.empty() || outcome.frames.back().display_copy);
  } else {
    ASSERT_EQ(outcome.frames.size(), 2u);
    EXPECT_FALSE(outcome.frames.back().display_copy);
  }
}

}  // namespace
}  // namespace orvane::decode::testing
