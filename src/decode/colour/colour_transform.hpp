// Conversion of decoded pictures from the colours their file describes to the display's, with
// Little CMS 2: perceptual intent with black-point compensation. Transforms are cached by the
// profile bytes; a profile lcms2 refuses (or one that does not fit the samples) is ignored and the
// picture is taken as sRGB, silently. sRGB pictures on an sRGB display are left alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "decode/colour/colour_profile.hpp"
#include "decode/decoded_image.hpp"

namespace orvane::decode {

// The ICC profile of the display a decode is for; null or empty means sRGB.
using DisplayProfile = std::shared_ptr<const std::vector<uint8_t>>;

// The display profile the decoders of this thread convert to while the scope lives (decode_raster
// and decode_icon open one for their request; without one the display is sRGB). Scopes nest; the
// thread keeps only a plain pointer to the innermost one's profile, never an object with a
// destructor of its own (mingw-w64's thread-local storage may be freed before such destructors run
// at thread exit, and they then run on freed memory).
class DisplayProfileScope {
 public:
  explicit DisplayProfileScope(DisplayProfile profile);
  ~DisplayProfileScope();
  DisplayProfileScope(const DisplayProfileScope&) = delete;
  DisplayProfileScope& operator=(const DisplayProfileScope&) = delete;

 private:
  DisplayProfile profile_;
  const DisplayProfile* previous_;
};

// Converts an RGBA8 straight-alpha picture in place (alpha untouched). Does nothing when the tag
// says the decoder already converted, when source and display are the same colours, or when the
// profile cannot be used. True when the pixels changed.
bool convert_to_display(RgbaImage& image, const ColourTag& tag);

// Converts an RGBA8 picture band by band while its decoder goes on producing rows: each band is
// queued for the conversion threads as soon as it is complete. The pixels must stay in place until
// finish() (or the destructor, which waits too) returns.
class ColourPipeline {
 public:
  // Null when the picture needs no conversion (or its profile cannot be used); then nothing is to
  // do and the tag stays as it is.
  static std::unique_ptr<ColourPipeline> make(const ColourTag& tag);
  ~ColourPipeline();
  ColourPipeline(const ColourPipeline&) = delete;
  ColourPipeline& operator=(const ColourPipeline&) = delete;

  // Queues `count` pixels (4 bytes each, converted in place). Never throws.
  void submit(uint8_t* pixels, size_t count) noexcept;
  // Waits until every queued band is converted.
  void finish() noexcept;

 private:
  ColourPipeline();
  struct State;
  std::unique_ptr<State> state_;
};

// CMYK samples (4 bytes a pixel; inverted = 255 means no ink, as Adobe writes them) turned in
// place into opaque display RGBA8 through the tag's CMYK profile. False, pixels untouched, when
// the tag has no usable CMYK profile: the caller then uses its own conversion.
bool convert_cmyk_to_display(uint8_t* pixels, size_t count, bool inverted, const ColourTag& tag);

// Sample layouts a decoder may hand over row by row, before reducing them to 8 bits.
enum class WideLayout {
  Rgb16,  // unsigned 16-bit, native byte order
  Grey16,
  Cmyk16,
  RgbHalf,  // IEEE binary16
  GreyHalf,
  RgbFloat,  // IEEE binary32
  GreyFloat,
  RgbDouble,
  GreyDouble,
  Lab,  // CIE L*a*b* as doubles (L 0..100, a and b -128..127), D50
};

struct ColourTransformHandle;

// A transform of rows of wide samples into display RGBA8 (red, green and blue written; the alpha
// byte of the output untouched).
class RowConverter {
 public:
  // A converter for the layout with `extra` further samples per pixel (skipped), or null when
  // there is nothing to convert (sRGB to an sRGB display, Lab excepted) or the profile cannot be
  // used for this layout. Lab ignores the tag's profile.
  static std::unique_ptr<RowConverter> make(const ColourTag& tag, WideLayout layout,
                                            uint32_t extra);

  // For RGBA rows of unsigned 16-bit samples (host order) whose colours the tag describes: a grey
  // profile reads the first sample (the picture's samples are grey), an RGB one the first three;
  // the fourth is skipped. Null as for make().
  static std::unique_ptr<RowConverter> make_for_rgba16(const ColourTag& tag);

  // `lines` lines of `width` pixels; strides in bytes. Large blocks are split over threads.
  void convert(const void* samples, size_t sample_stride, uint8_t* rgba, size_t rgba_stride,
               uint32_t width, uint32_t lines) const;

 private:
  explicit RowConverter(std::shared_ptr<ColourTransformHandle> transform)
      : transform_(std::move(transform)) {}
  std::shared_ptr<ColourTransformHandle> transform_;  // shared with the cache
};

// The picture's profile names the same colours as sRGB (matrix and curves within half a step of
// 8 bits). Exposed for the tests.
bool profile_is_srgb(const std::vector<uint8_t>& icc);

}  // namespace orvane::decode
