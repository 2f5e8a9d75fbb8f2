// What a decoded picture's numbers mean: the colour description a file carries (an embedded ICC
// profile, or PNG's gAMA and cHRM), and the reassembly of ICC profiles that JPEG splits over APP2
// segments. Conversion to the display lives in colour_transform.hpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace orvane::decode {

class MemoryBudget;

// PNG cHRM: white point and primaries as CIE xy (white x, y, red x, y, green x, y, blue x, y).
using Chromaticities = std::array<double, 8>;

// The colour description of a decoded picture. Empty means sRGB (untagged pictures, PNG's sRGB
// chunk, BMP's sRGB and Windows colour spaces).
struct ColourTag {
  std::vector<uint8_t> icc;  // embedded ICC profile as stored
  // PNG gAMA (the encoding exponent, 1/2.2 is 0.45455) and cHRM, used without iCCP and sRGB.
  double png_gamma = 0.0;  // 0 when absent
  std::optional<Chromaticities> png_chromaticities;
  // The picture's samples are grey (R = G = B in the RGBA buffer): a grey ICC profile applies.
  bool grey = false;
  // The decoder already converted the samples to the display (wide TIFF samples, CMYK).
  bool converted = false;

  bool describes_srgb() const { return icc.empty() && png_gamma == 0.0 && !png_chromaticities; }
};

// Longest profile a file may embed; JPEG's APP2 scheme holds 255 segments of 65,519 bytes.
inline constexpr size_t MAX_ICC_PROFILE_SIZE = 255 * 65519;

// JPEG APP2 "ICC_PROFILE\0" segments, numbered 1..count, that make up one profile when all of them
// arrive exactly once. Missing, repeated or disagreeing segments, or a profile that would not fit
// into the budget, leave no profile: the picture is shown as sRGB, without an error. Segment
// memory is charged to the budget until the object goes.
class IccSegments {
 public:
  explicit IccSegments(MemoryBudget& budget) : budget_(budget) {}
  ~IccSegments();
  IccSegments(const IccSegments&) = delete;
  IccSegments& operator=(const IccSegments&) = delete;

  // The bytes after "ICC_PROFILE\0": sequence number and count.
  static constexpr size_t SIGNATURE_LENGTH = 12;
  static bool is_icc_signature(std::span<const uint8_t> first_bytes);

  // Where the profile bytes of segment `sequence` of `count` go (length bytes), or nullptr when
  // the segment is not kept (its bytes are then skipped). Never throws.
  uint8_t* begin_segment(unsigned sequence, unsigned count, size_t length) noexcept;
  // The whole profile, or empty when it is incomplete or was given up.
  std::vector<uint8_t> assemble();

 private:
  void give_up() noexcept;

  MemoryBudget& budget_;
  uint64_t charged_ = 0;
  unsigned count_ = 0;
  bool broken_ = false;
  std::vector<std::vector<uint8_t>> segments_;
  std::vector<bool> seen_;
};

// BMP V5 (BITMAPV5HEADER) colour space: bV5CSType and the embedded profile's place, relative to
// the start of the header. Only an embedded profile is kept; a linked one (a file name) is never
// followed.
inline constexpr uint32_t BMP_PROFILE_EMBEDDED = 0x4D424544;  // 'MBED'

}  // namespace orvane::decode
