// Little CMS 2 runs in a context of our own whose error handler keeps every message to itself: a
// profile it cannot parse only makes cmsOpenProfileFromMem fail, and the picture is shown as
// sRGB. Transforms are made without lcms2's one-pixel cache (cmsFLAGS_NOCACHE), so one transform
// serves several threads at once; large pictures are converted in bands of lines in parallel.
#include "decode/colour/colour_transform.hpp"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "base/detached_thread.hpp"

namespace orvane::decode {

// RGBA8 between two RGB matrix-shaper profiles (Adobe RGB, Display P3, ProPhoto, most camera and
// monitor profiles): the profiles' own curves and colorants as read by lcms2, evaluated in
// fixed point. lcms2's 8-bit matrix-shaper pipeline computes the same thing, about four times
// slower, because every pixel goes through its generic packing and unpacking.
struct MatrixShaper8 {
  static constexpr int LINEAR_BITS = 15;  // linear light 0..1 as 0..32768
  static constexpr int LINEAR_ONE = 1 << LINEAR_BITS;
  static constexpr int MATRIX_BITS = 13;  // matrix entries in 1/8192
  int32_t in[3][256];
  int32_t matrix[3][3];
  uint8_t out[3][LINEAR_ONE + 1];

  void run(uint8_t* pixels, size_t count) const {
    // 64-bit sums: a profile's matrix may hold large entries, which must not overflow.
    constexpr int64_t half = int64_t{1} << (MATRIX_BITS - 1);
    for (size_t i = 0; i < count; ++i, pixels += 4) {
      const int64_t r = in[0][pixels[0]];
      const int64_t g = in[1][pixels[1]];
      const int64_t b = in[2][pixels[2]];
      for (int c = 0; c < 3; ++c) {
        int64_t v = (matrix[c][0] * r + matrix[c][1] * g + matrix[c][2] * b + half) >> MATRIX_BITS;
        v = v < 0 ? 0 : v > LINEAR_ONE ? LINEAR_ONE : v;
        pixels[c] = out[c][v];
      }
    }
  }
};

// The same for unsigned 16-bit samples (host order) into RGBA8, where lcms2's only exact
// pipeline is its unoptimised one, several times slower again. Linear light in 24 bits; the
// encoding back to 8 bits comes from a table in steps of 2^-15 from 1/256 up and from one in
// steps of 2^-20 below, where a pure gamma curve (Adobe RGB's has no linear toe) rises steeply:
// within about half a step of 8 bits of the exact pipeline everywhere.
struct MatrixShaper16 {
  static constexpr int LINEAR_BITS = 24;
  static constexpr int64_t LINEAR_ONE = int64_t{1} << LINEAR_BITS;
  // A matrix entry's rounding moves a small component of a saturated colour (the blue of sRGB
  // yellow in Adobe RGB) by a step of 8 bits at 13 bits; at 20 bits by nothing that shows. With
  // entries below 100 the sums stay under 2^53.
  static constexpr int MATRIX_BITS = 20;
  static constexpr int COARSE_SHIFT = LINEAR_BITS - 15;
  static constexpr int FINE_SHIFT = LINEAR_BITS - 20;
  static constexpr int64_t FINE_END = LINEAR_ONE >> 8;
  int32_t in[3][65536];
  int32_t matrix[3][3];
  uint8_t coarse[3][(LINEAR_ONE >> COARSE_SHIFT) + 1];
  uint8_t fine[3][FINE_END >> FINE_SHIFT];
  size_t step = 3;  // samples a pixel

  void run_wide(const uint8_t* samples, uint8_t* rgba, size_t count) const {
    constexpr int64_t half = int64_t{1} << (MATRIX_BITS - 1);
    constexpr int64_t coarse_half = int64_t{1} << (COARSE_SHIFT - 1);
    for (size_t i = 0; i < count; ++i, samples += step * 2, rgba += 4) {
      uint16_t rgb[3];
      std::memcpy(rgb, samples, sizeof rgb);
      const int64_t r = in[0][rgb[0]];
      const int64_t g = in[1][rgb[1]];
      const int64_t b = in[2][rgb[2]];
      for (int c = 0; c < 3; ++c) {
        int64_t v = (matrix[c][0] * r + matrix[c][1] * g + matrix[c][2] * b + half) >> MATRIX_BITS;
        v = v < 0 ? 0 : v > LINEAR_ONE ? LINEAR_ONE : v;
        rgba[c] =
            v < FINE_END ? fine[c][v >> FINE_SHIFT] : coarse[c][(v + coarse_half) >> COARSE_SHIFT];
      }
    }
  }
};

struct ColourTransformHandle {
  cmsHTRANSFORM transform = nullptr;
  std::unique_ptr<MatrixShaper8> matrix_shaper;  // instead of the lcms2 transform, when set
  std::unique_ptr<MatrixShaper16> wide_shaper;   // for RGB 16-bit rows, likewise

  ~ColourTransformHandle() {
    if (transform != nullptr) cmsDeleteTransform(transform);
  }
};

namespace {

using TransformPtr = std::shared_ptr<ColourTransformHandle>;

// The innermost DisplayProfileScope's profile on this thread, or null (sRGB).
thread_local const DisplayProfile* current_display = nullptr;

const DisplayProfile& display_of_this_thread() {
  static const DisplayProfile none;
  return current_display != nullptr ? *current_display : none;
}

bool display_is_unset() {
  const DisplayProfile& display = display_of_this_thread();
  return !display || display->empty();
}

void silent_errors(cmsContext, cmsUInt32Number, const char*) {}

cmsContext colour_context() {
  static const cmsContext context = [] {
    // The process-wide handler too, for anything lcms2 reports outside our context.
    cmsSetLogErrorHandler(silent_errors);
    cmsContext created = cmsCreateContext(nullptr, nullptr);
    cmsSetLogErrorHandlerTHR(created, silent_errors);
    return created;
  }();
  return context;
}

struct ProfileCloser {
  void operator()(void* profile) const {
    if (profile != nullptr) cmsCloseProfile(profile);
  }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

constexpr cmsUInt32Number TYPE_GREY_IN_RGBA_8 =
    COLORSPACE_SH(PT_GRAY) | CHANNELS_SH(1) | BYTES_SH(1) | EXTRA_SH(3);
constexpr cmsUInt32Number TRANSFORM_FLAGS = cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOCACHE;

// sRGB as IEC 61966-2-1 defines it: D65 white, the Rec. 709 primaries, the piecewise curve.
constexpr cmsCIExyY SRGB_WHITE{0.3127, 0.3290, 1.0};
constexpr cmsCIExyYTRIPLE SRGB_PRIMARIES{{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};

Profile srgb_profile() { return Profile(cmsCreate_sRGBProfileTHR(colour_context())); }

uint64_t fnv1a(std::span<const uint8_t> bytes) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (uint8_t b : bytes) {
    hash ^= b;
    hash *= 0x100000001b3ull;
  }
  return hash;
}

bool near(double a, double b, double tolerance) { return std::fabs(a - b) <= tolerance; }

// Matrix and curves of an RGB matrix-shaper profile against sRGB's (both D50-adapted, as ICC
// profiles store them). LUT-based profiles are never taken as sRGB.
bool handle_is_srgb(cmsHPROFILE profile) {
  if (cmsGetColorSpace(profile) != cmsSigRgbData || !cmsIsMatrixShaper(profile)) return false;
  if (cmsIsCLUT(profile, INTENT_PERCEPTUAL, LCMS_USED_AS_INPUT)) return false;
  static const Profile reference = srgb_profile();
  const cmsTagSignature colorants[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag,
                                        cmsSigBlueColorantTag};
  const cmsTagSignature curves[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
  for (int i = 0; i < 3; ++i) {
    const auto* mine = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, colorants[i]));
    const auto* theirs = static_cast<const cmsCIEXYZ*>(cmsReadTag(reference.get(), colorants[i]));
    if (mine == nullptr || theirs == nullptr) return false;
    // Published sRGB profiles differ in the fourth decimal (rounding, adaptation method).
    if (!near(mine->X, theirs->X, 0.003) || !near(mine->Y, theirs->Y, 0.003) ||
        !near(mine->Z, theirs->Z, 0.003)) {
      return false;
    }
    const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(profile, curves[i]));
    const auto* srgb = static_cast<const cmsToneCurve*>(cmsReadTag(reference.get(), curves[i]));
    if (curve == nullptr || srgb == nullptr) return false;
    for (int step = 0; step <= 64; ++step) {
      const float x = static_cast<float>(step) / 64.0f;
      if (!near(cmsEvalToneCurveFloat(curve, x), cmsEvalToneCurveFloat(srgb, x), 0.5 / 255.0)) {
        return false;
      }
    }
  }
  return true;
}

// PNG gAMA / cHRM close enough to sRGB to be sRGB (1/2.2 is what most writers put beside sRGB
// pixels; it differs from the sRGB curve by less than a step of 8 bits in all but the darkest
// tones).
bool png_chunks_are_srgb(const ColourTag& tag) {
  if (tag.png_gamma != 0.0 && !near(tag.png_gamma, 0.45455, 0.005)) return false;
  if (tag.png_chromaticities) {
    const Chromaticities& c = *tag.png_chromaticities;
    const double srgb[8] = {0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06};
    for (int i = 0; i < 8; ++i) {
      if (!near(c[i], srgb[i], 0.01)) return false;
    }
  }
  return true;
}

Profile png_chunk_profile(const ColourTag& tag) {
  cmsContext context = colour_context();
  cmsCIExyY white = SRGB_WHITE;
  cmsCIExyYTRIPLE primaries = SRGB_PRIMARIES;
  if (tag.png_chromaticities) {
    const Chromaticities& c = *tag.png_chromaticities;
    white = {c[0], c[1], 1.0};
    primaries = {{c[2], c[3], 1.0}, {c[4], c[5], 1.0}, {c[6], c[7], 1.0}};
  }
  cmsToneCurve* curve = nullptr;
  if (tag.png_gamma > 0.0) {
    curve = cmsBuildGamma(context, 1.0 / tag.png_gamma);
  } else {
    const cmsFloat64Number srgb[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    curve = cmsBuildParametricToneCurve(context, 4, srgb);
  }
  if (curve == nullptr) return nullptr;
  cmsToneCurve* curves[3] = {curve, curve, curve};
  Profile profile(cmsCreateRGBProfileTHR(context, &white, &primaries, curves));
  cmsFreeToneCurve(curve);
  return profile;
}

// The bytes that stand for a tag's colours in the cache: the ICC profile, or the PNG chunk values.
std::vector<uint8_t> source_key(const ColourTag& tag) {
  if (!tag.icc.empty()) return tag.icc;
  std::vector<uint8_t> key{'P', 'N', 'G'};
  const auto append = [&key](double value) {
    uint8_t bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    key.insert(key.end(), bytes, bytes + sizeof value);
  };
  append(tag.png_gamma);
  if (tag.png_chromaticities) {
    for (double value : *tag.png_chromaticities) append(value);
  }
  return key;
}

cmsColorSpaceSignature colour_space_of(cmsUInt32Number format) {
  switch (T_COLORSPACE(format)) {
    case PT_GRAY:
      return cmsSigGrayData;
    case PT_CMYK:
      return cmsSigCmykData;
    case PT_Lab:
      return cmsSigLabData;
    default:
      return cmsSigRgbData;
  }
}

// One cached decision: the transform from a source (profile bytes or chunk values, read as
// `format`) to a display, or none when the pixels are to stay as they are.
struct CacheEntry {
  uint64_t source_hash;
  std::vector<uint8_t> source;
  cmsUInt32Number format;
  uint64_t display_hash;
  DisplayProfile display;
  TransformPtr transform;  // null: leave the pixels alone
};

constexpr size_t CACHE_ENTRIES = 8;

std::mutex cache_mutex;
std::list<CacheEntry> cache;  // most recently used first

bool same_display(const DisplayProfile& a, const DisplayProfile& b) {
  const bool a_empty = !a || a->empty();
  const bool b_empty = !b || b->empty();
  if (a_empty || b_empty) return a_empty == b_empty;
  return a == b || *a == *b;
}

bool display_is_srgb(const DisplayProfile& display) {
  if (!display || display->empty()) return true;
  static std::mutex mutex;
  static DisplayProfile last;
  static bool last_result = true;
  std::lock_guard<std::mutex> lock(mutex);
  if (last && same_display(last, display)) return last_result;
  Profile profile(cmsOpenProfileFromMemTHR(colour_context(), display->data(),
                                           static_cast<cmsUInt32Number>(display->size())));
  // A display profile lcms2 cannot read leaves the display as sRGB.
  last_result = !profile || handle_is_srgb(profile.get());
  last = display;
  return last_result;
}

// The display profile as an output profile: sRGB when it is absent or unusable.
Profile open_display(const DisplayProfile& display) {
  if (display && !display->empty()) {
    Profile profile(cmsOpenProfileFromMemTHR(colour_context(), display->data(),
                                             static_cast<cmsUInt32Number>(display->size())));
    if (profile && cmsGetColorSpace(profile.get()) == cmsSigRgbData &&
        cmsIsIntentSupported(profile.get(), INTENT_PERCEPTUAL, LCMS_USED_AS_OUTPUT)) {
      return profile;
    }
  }
  return srgb_profile();
}

struct CurveFree {
  void operator()(cmsToneCurve* curve) const {
    if (curve != nullptr) cmsFreeToneCurve(curve);
  }
};

// What the fast paths between two matrix-shaper profiles compute: the source's curves to linear
// light, one matrix (source colorants into the target's), the target's curves reversed.
struct ShaperPlan {
  double matrix[3][3];
  const cmsToneCurve* in[3];
  std::unique_ptr<cmsToneCurve, CurveFree> out[3];

  // An encoded 8-bit value for linear light.
  uint8_t encode(int c, double linear) const {
    const double encoded = cmsEvalToneCurveFloat(out[c].get(), static_cast<float>(linear));
    return static_cast<uint8_t>(std::lround(std::clamp(encoded, 0.0, 1.0) * 255.0));
  }
  double decode(int c, double x) const {
    return std::clamp<double>(cmsEvalToneCurveFloat(in[c], static_cast<float>(x)), 0.0, 1.0);
  }
};

// The plan from one matrix-shaper profile to another, or null where it would not be what lcms2
// computes: a profile with tables for the perceptual intent, or a black point above zero
// (black-point compensation then scales the colours).
std::unique_ptr<ShaperPlan> plan_matrix_shaper(cmsHPROFILE source, cmsHPROFILE target) {
  for (cmsHPROFILE profile : {source, target}) {
    if (cmsGetColorSpace(profile) != cmsSigRgbData || !cmsIsMatrixShaper(profile)) return nullptr;
  }
  if (cmsIsCLUT(source, INTENT_PERCEPTUAL, LCMS_USED_AS_INPUT) ||
      cmsIsCLUT(target, INTENT_PERCEPTUAL, LCMS_USED_AS_OUTPUT)) {
    return nullptr;
  }
  cmsCIEXYZ black{};
  if (!cmsDetectBlackPoint(&black, source, INTENT_PERCEPTUAL, 0) || black.Y > 1e-4) return nullptr;
  if (!cmsDetectDestinationBlackPoint(&black, target, INTENT_PERCEPTUAL, 0) || black.Y > 1e-4) {
    return nullptr;
  }
  const cmsTagSignature colorants[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag,
                                        cmsSigBlueColorantTag};
  const cmsTagSignature curves[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
  // Columns: the colorants (PCS XYZ of each primary at full strength).
  double from[3][3] = {}, to[3][3] = {};
  for (int c = 0; c < 3; ++c) {
    const auto* s = static_cast<const cmsCIEXYZ*>(cmsReadTag(source, colorants[c]));
    const auto* t = static_cast<const cmsCIEXYZ*>(cmsReadTag(target, colorants[c]));
    if (s == nullptr || t == nullptr) return nullptr;
    from[0][c] = s->X;
    from[1][c] = s->Y;
    from[2][c] = s->Z;
    to[0][c] = t->X;
    to[1][c] = t->Y;
    to[2][c] = t->Z;
  }
  // to^-1 * from, inverted by cofactors.
  const auto det = [](const double(&m)[3][3]) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  };
  const double d = det(to);
  if (std::fabs(d) < 1e-9) return nullptr;
  double inverse[3][3];
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
      inverse[r][c] = (to[r1][c1] * to[r2][c2] - to[r1][c2] * to[r2][c1]) / d;
    }
  }
  auto plan = std::make_unique<ShaperPlan>();
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      double sum = 0;
      for (int k = 0; k < 3; ++k) sum += inverse[r][k] * from[k][c];
      if (std::fabs(sum) > 100.0) return nullptr;
      plan->matrix[r][c] = sum;
    }
  }
  for (int c = 0; c < 3; ++c) {
    plan->in[c] = static_cast<const cmsToneCurve*>(cmsReadTag(source, curves[c]));
    const auto* out_curve = static_cast<const cmsToneCurve*>(cmsReadTag(target, curves[c]));
    if (plan->in[c] == nullptr || out_curve == nullptr) return nullptr;
    plan->out[c].reset(cmsReverseToneCurve(out_curve));
    if (!plan->out[c]) return nullptr;
  }
  return plan;
}

template <typename Shaper>
void fill_matrix(Shaper& shaper, const ShaperPlan& plan) {
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      shaper.matrix[r][c] =
          static_cast<int32_t>(std::lround(plan.matrix[r][c] * (1 << Shaper::MATRIX_BITS)));
    }
  }
}

std::unique_ptr<MatrixShaper8> make_matrix_shaper(const ShaperPlan& plan) {
  auto shaper = std::make_unique<MatrixShaper8>();
  fill_matrix(*shaper, plan);
  for (int c = 0; c < 3; ++c) {
    for (int v = 0; v < 256; ++v) {
      shaper->in[c][v] =
          static_cast<int32_t>(std::lround(plan.decode(c, v / 255.0) * MatrixShaper8::LINEAR_ONE));
    }
    for (int v = 0; v <= MatrixShaper8::LINEAR_ONE; ++v) {
      shaper->out[c][v] = plan.encode(c, static_cast<double>(v) / MatrixShaper8::LINEAR_ONE);
    }
  }
  return shaper;
}

std::unique_ptr<MatrixShaper16> make_wide_shaper(const ShaperPlan& plan, size_t step) {
  using S = MatrixShaper16;
  auto shaper = std::make_unique<S>();
  shaper->step = step;
  fill_matrix(*shaper, plan);
  const double one = static_cast<double>(S::LINEAR_ONE);
  for (int c = 0; c < 3; ++c) {
    for (int v = 0; v < 65536; ++v) {
      shaper->in[c][v] = static_cast<int32_t>(std::lround(plan.decode(c, v / 65535.0) * one));
    }
    for (size_t i = 0; i < std::size(shaper->coarse[c]); ++i) {
      shaper->coarse[c][i] = plan.encode(c, static_cast<double>(i << S::COARSE_SHIFT) / one);
    }
    // Each entry stands for the 2^-20 wide bucket it starts: its middle.
    for (size_t i = 0; i < std::size(shaper->fine[c]); ++i) {
      shaper->fine[c][i] =
          plan.encode(c, (static_cast<double>(i) + 0.5) * (1 << S::FINE_SHIFT) / one);
    }
  }
  return shaper;
}

// Builds the decision for a cache miss.
TransformPtr build_transform(const ColourTag& tag, cmsUInt32Number format,
                             const DisplayProfile& display) {
  cmsContext context = colour_context();
  const cmsColorSpaceSignature space = colour_space_of(format);
  Profile source;
  bool source_srgb = true;
  if (space == cmsSigLabData) {
    source.reset(cmsCreateLab4ProfileTHR(context, nullptr));
    source_srgb = false;
  } else if (!tag.icc.empty()) {
    Profile opened(cmsOpenProfileFromMemTHR(context, tag.icc.data(),
                                            static_cast<cmsUInt32Number>(tag.icc.size())));
    if (opened && cmsGetColorSpace(opened.get()) == space &&
        cmsGetDeviceClass(opened.get()) != cmsSigLinkClass &&
        cmsGetDeviceClass(opened.get()) != cmsSigAbstractClass) {
      source_srgb = space == cmsSigRgbData && handle_is_srgb(opened.get());
      source = std::move(opened);
    }
  } else if (!tag.describes_srgb() && !png_chunks_are_srgb(tag) && space == cmsSigRgbData) {
    source = png_chunk_profile(tag);
    source_srgb = !source;
  }
  if (!source) {
    // Unusable or absent: the samples are sRGB. CMYK and grey data have no sRGB reading.
    if (space != cmsSigRgbData) return nullptr;
    source_srgb = true;
  }
  if (source_srgb && display_is_srgb(display)) return nullptr;
  if (source_srgb) source = srgb_profile();
  if (!source) return nullptr;
  Profile target = open_display(display);
  if (!target) return nullptr;
  const bool wide_rgb = (format & ~EXTRA_SH(7)) == TYPE_RGB_16;
  if (format == TYPE_RGBA_8 || wide_rgb) {
    if (auto plan = plan_matrix_shaper(source.get(), target.get())) {
      auto handle = std::make_shared<ColourTransformHandle>();
      if (wide_rgb) {
        handle->wide_shaper = make_wide_shaper(*plan, 3 + T_EXTRA(format));
      } else {
        handle->matrix_shaper = make_matrix_shaper(*plan);
      }
      return handle;
    }
  }
  // lcms2's optimised pipelines for input wider than 8 bits resample the transform onto a grid,
  // which loses up to 20 steps in the shadows of gamma-curve spaces; wide samples take the exact
  // pipeline instead (8-bit input has an exact optimised path of its own).
  // CMYK profiles are tables; lcms2's default resampling of them strays up to 13 steps from the
  // exact pipeline near black, its high-resolution one about 6 at little extra cost.
  cmsUInt32Number flags = TRANSFORM_FLAGS;
  if (T_BYTES(format) != 1) {
    flags |= cmsFLAGS_NOOPTIMIZE;
  } else if (space == cmsSigCmykData) {
    flags |= cmsFLAGS_HIGHRESPRECALC;
  }
  cmsHTRANSFORM transform = cmsCreateTransformTHR(context, source.get(), format, target.get(),
                                                  TYPE_RGBA_8, INTENT_PERCEPTUAL, flags);
  if (transform == nullptr) {
    // Some profiles lack perceptual tables that lcms2 will not stand in for.
    transform = cmsCreateTransformTHR(context, source.get(), format, target.get(), TYPE_RGBA_8,
                                      INTENT_RELATIVE_COLORIMETRIC, flags);
  }
  if (transform == nullptr) return nullptr;
  auto handle = std::make_shared<ColourTransformHandle>();
  handle->transform = transform;
  return handle;
}

// The cached decision for a source, sample format and the display of this thread.
TransformPtr transform_for(const ColourTag& tag, cmsUInt32Number format) {
  const DisplayProfile& display = display_of_this_thread();
  std::vector<uint8_t> key = source_key(tag);
  const uint64_t source_hash = fnv1a(key);
  const uint64_t display_hash = display ? fnv1a(*display) : 0;
  std::lock_guard<std::mutex> lock(cache_mutex);
  for (auto it = cache.begin(); it != cache.end(); ++it) {
    if (it->source_hash == source_hash && it->format == format &&
        it->display_hash == display_hash && it->source == key &&
        same_display(it->display, display)) {
      cache.splice(cache.begin(), cache, it);
      return cache.front().transform;
    }
  }
  TransformPtr transform = build_transform(tag, format, display);
  cache.push_front(
      CacheEntry{source_hash, std::move(key), format, display_hash, display, transform});
  if (cache.size() > CACHE_ENTRIES) cache.pop_back();
  return transform;
}

// Pixels per band below which another thread does not pay for itself.
constexpr size_t BAND_PIXELS = size_t{1} << 17;
constexpr unsigned MAX_WORKERS = 7;

// A few threads, started on first use and kept for the life of the process (never joined, so
// none is left waiting at exit), that take queued conversion tasks. Whoever waits for a group of
// tasks runs queued tasks itself meanwhile, so with no worker the work still gets done.
class BandPool {
 public:
  struct Group {
    size_t pending = 0;
  };

  static BandPool& instance() {
    static BandPool* const pool = new BandPool;
    return *pool;
  }

  // Queues a task of the group; runs it here when it cannot be queued.
  void submit(Group& group, std::function<void()> task) noexcept {
    try {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.emplace_back(&group, std::move(task));
        ++group.pending;
      }
      wake_.notify_one();
    } catch (...) {
      if (task) task();
    }
  }

  // Returns once every task of the group has run.
  void wait(Group& group) noexcept {
    std::unique_lock<std::mutex> lock(mutex_);
    while (group.pending > 0) {
      if (!queue_.empty()) {
        run_one(lock);
      } else {
        done_.wait(lock);
      }
    }
  }

  // Calls band(i) for every i below count, spread over the workers and the calling thread.
  void run(size_t count, const std::function<void(size_t)>& band) {
    Group group;
    for (size_t i = 0; i < count; ++i) submit(group, [&band, i] { band(i); });
    wait(group);
  }

 private:
  BandPool() {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned workers = std::min(MAX_WORKERS, cores - 1);
    for (unsigned i = 0; i < workers; ++i) {
      try {
        base::start_detached_thread([this] { work(); });
      } catch (const std::system_error&) {
        break;  // fewer helpers; waiting callers run the tasks
      }
    }
  }

  // With the lock held and a task queued: runs it without the lock.
  void run_one(std::unique_lock<std::mutex>& lock) {
    auto [group, task] = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    task();
    lock.lock();
    if (--group->pending == 0) done_.notify_all();
  }

  void work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return !queue_.empty(); });
      run_one(lock);
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::deque<std::pair<Group*, std::function<void()>>> queue_;
};

// Runs the transform over `lines` lines of `width` pixels (in and out may be the same buffer:
// the pixel sizes agree), in bands on several threads when there is enough work.
void run_transform(const ColourTransformHandle& handle, const uint8_t* in, size_t in_stride,
                   uint8_t* out, size_t out_stride, size_t width, size_t lines) {
  const auto lines_of = [&](size_t first, size_t n) {
    if (handle.wide_shaper) {
      for (size_t y = first; y < first + n; ++y) {
        handle.wide_shaper->run_wide(in + y * in_stride, out + y * out_stride, width);
      }
      return;
    }
    cmsDoTransformLineStride(handle.transform, in + first * in_stride, out + first * out_stride,
                             static_cast<cmsUInt32Number>(width), static_cast<cmsUInt32Number>(n),
                             static_cast<cmsUInt32Number>(in_stride),
                             static_cast<cmsUInt32Number>(out_stride), 0, 0);
  };
  const size_t pixels = width * lines;
  const size_t bands = std::min<size_t>(MAX_WORKERS + 1, std::max<size_t>(1, pixels / BAND_PIXELS));
  if (bands <= 1 || lines < bands) {
    lines_of(0, lines);
    return;
  }
  const size_t per_band = (lines + bands - 1) / bands;
  const std::function<void(size_t)> band = [&](size_t index) {
    const size_t first = index * per_band;
    if (first >= lines) return;
    lines_of(first, std::min(per_band, lines - first));
  };
  BandPool::instance().run(bands, band);
}

// A contiguous picture of 4-byte pixels converted in place, in bands of pixels.
void run_transform_flat(const ColourTransformHandle& handle, uint8_t* pixels, size_t count) {
  const size_t bands = std::min<size_t>(MAX_WORKERS + 1, std::max<size_t>(1, count / BAND_PIXELS));
  const size_t per_band = (count + bands - 1) / bands;
  const std::function<void(size_t)> band = [&](size_t index) {
    const size_t first = index * per_band;
    if (first >= count) return;
    const size_t n = std::min(per_band, count - first);
    uint8_t* start = pixels + first * 4;
    if (handle.matrix_shaper) {
      handle.matrix_shaper->run(start, n);
    } else {
      cmsDoTransform(handle.transform, start, start, static_cast<cmsUInt32Number>(n));
    }
  };
  if (bands <= 1) {
    band(0);
  } else {
    BandPool::instance().run(bands, band);
  }
}

}  // namespace

DisplayProfileScope::DisplayProfileScope(DisplayProfile profile)
    : profile_(std::move(profile)), previous_(std::exchange(current_display, &profile_)) {}

DisplayProfileScope::~DisplayProfileScope() { current_display = previous_; }

namespace {

// A grey picture (R = G = B) whose profile is a grey one: its first channel is the grey.
bool reads_as_grey(const ColourTag& tag) {
  return tag.grey && tag.icc.size() >= 20 && std::memcmp(tag.icc.data() + 16, "GRAY", 4) == 0;
}

// How an RGBA8 picture with this tag is read: a grey profile reads the first channel; an RGB one
// reads all three (in a grey picture they agree).
cmsUInt32Number rgba_format_for(const ColourTag& tag) {
  return reads_as_grey(tag) ? TYPE_GREY_IN_RGBA_8 : TYPE_RGBA_8;
}

}  // namespace

bool convert_to_display(RgbaImage& image, const ColourTag& tag) {
  if (tag.converted || image.pixels.empty()) return false;
  // Untagged on an sRGB display: nothing to look up.
  if (tag.describes_srgb() && display_is_unset()) return false;
  TransformPtr transform = transform_for(tag, rgba_format_for(tag));
  if (!transform) return false;
  run_transform_flat(*transform, image.pixels.data(), size_t{image.width} * image.height);
  return true;
}

bool convert_cmyk_to_display(uint8_t* pixels, size_t count, bool inverted, const ColourTag& tag) {
  if (tag.icc.empty() || count == 0) return false;
  TransformPtr transform = transform_for(tag, inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8);
  if (!transform) return false;
  run_transform_flat(*transform, pixels, count);
  for (size_t i = 0; i < count; ++i) pixels[i * 4 + 3] = 255;
  return true;
}

namespace {

cmsUInt32Number wide_format(WideLayout layout, uint32_t extra) {
  cmsUInt32Number base = 0;
  switch (layout) {
    case WideLayout::Rgb16:
      base = TYPE_RGB_16;
      break;
    case WideLayout::Grey16:
      base = TYPE_GRAY_16;
      break;
    case WideLayout::Cmyk16:
      base = TYPE_CMYK_16;
      break;
    case WideLayout::RgbHalf:
      base = TYPE_RGB_HALF_FLT;
      break;
    case WideLayout::GreyHalf:
      base = TYPE_GRAY_HALF_FLT;
      break;
    case WideLayout::RgbFloat:
      base = TYPE_RGB_FLT;
      break;
    case WideLayout::GreyFloat:
      base = TYPE_GRAY_FLT;
      break;
    case WideLayout::RgbDouble:
      base = TYPE_RGB_DBL;
      break;
    case WideLayout::GreyDouble:
      base = TYPE_GRAY_DBL;
      break;
    case WideLayout::Lab:
      base = TYPE_Lab_DBL;
      break;
  }
  return base | EXTRA_SH(extra);
}

}  // namespace

std::unique_ptr<RowConverter> RowConverter::make(const ColourTag& tag, WideLayout layout,
                                                 uint32_t extra) {
  if (extra > 7) return nullptr;
  const cmsUInt32Number format = wide_format(layout, extra);
  const bool lab = layout == WideLayout::Lab;
  if (!lab && tag.describes_srgb() && display_is_unset()) return nullptr;
  // Grey data without a grey profile, CMYK without a CMYK one: the caller's own conversion.
  if (!lab && T_COLORSPACE(format) != PT_RGB && tag.icc.empty()) return nullptr;
  ColourTag source = tag;
  if (lab) source = ColourTag{};
  TransformPtr transform = transform_for(source, format);
  if (!transform) return nullptr;
  return std::unique_ptr<RowConverter>(new RowConverter(std::move(transform)));
}

std::unique_ptr<RowConverter> RowConverter::make_for_rgba16(const ColourTag& tag) {
  if (tag.converted) return nullptr;
  return reads_as_grey(tag) ? make(tag, WideLayout::Grey16, 3) : make(tag, WideLayout::Rgb16, 1);
}

void RowConverter::convert(const void* samples, size_t sample_stride, uint8_t* rgba,
                           size_t rgba_stride, uint32_t width, uint32_t lines) const {
  run_transform(*transform_, static_cast<const uint8_t*>(samples), sample_stride, rgba, rgba_stride,
                width, lines);
}

struct ColourPipeline::State {
  TransformPtr transform;
  BandPool::Group group;
};

std::unique_ptr<ColourPipeline> ColourPipeline::make(const ColourTag& tag) {
  if (tag.converted || (tag.describes_srgb() && display_is_unset())) {
    return nullptr;
  }
  TransformPtr transform = transform_for(tag, rgba_format_for(tag));
  if (!transform) return nullptr;
  std::unique_ptr<ColourPipeline> pipeline(new ColourPipeline);
  pipeline->state_ = std::make_unique<State>();
  pipeline->state_->transform = std::move(transform);
  return pipeline;
}

ColourPipeline::ColourPipeline() = default;

ColourPipeline::~ColourPipeline() { finish(); }

void ColourPipeline::submit(uint8_t* pixels, size_t count) noexcept {
  const ColourTransformHandle* handle = state_->transform.get();
  BandPool::instance().submit(state_->group, [handle, pixels, count] {
    if (handle->matrix_shaper) {
      handle->matrix_shaper->run(pixels, count);
    } else {
      cmsDoTransform(handle->transform, pixels, pixels, static_cast<cmsUInt32Number>(count));
    }
  });
}

void ColourPipeline::finish() noexcept {
  if (state_) BandPool::instance().wait(state_->group);
}

bool profile_is_srgb(const std::vector<uint8_t>& icc) {
  Profile profile(cmsOpenProfileFromMemTHR(colour_context(), icc.data(),
                                           static_cast<cmsUInt32Number>(icc.size())));
  return profile && handle_is_srgb(profile.get());
}

}  // namespace orvane::decode
