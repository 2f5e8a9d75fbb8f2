// Device-independent bitmap decoder: the BMP file format (BITMAPFILEHEADER followed by a DIB) and
// the bitmap payload of ICO entries (a DIB whose height also covers a 1-bit AND mask).
//
// Info headers understood, by size: 12 (BITMAPCOREHEADER, OS/2 1.x), 16 and 64 (OS/2 2.x),
// 40 (BITMAPINFOHEADER), 52 and 56 (the V2/V3 headers that add colour masks), 108 (BITMAPV4HEADER)
// and 124 (BITMAPV5HEADER). An embedded V5 profile is kept for the colour conversion; calibrated
// colour-space endpoints, gamma and linked profiles are not interpreted.
//
// Leniency choices, each with a fixture in the tests:
// - pixels that RLE deltas, early end-of-line or early end-of-bitmap skip stay transparent black;
// - an RLE stream that simply stops (no end-of-bitmap) after its last row is complete;
// - a palette index beyond the palette is opaque black;
// - a palette shorter than the bit depth allows is used as far as it goes;
// - 32-bit pixels whose alpha is zero everywhere are opaque (or, in icons, take the AND mask);
// - BI_RGB 32-bit files have no alpha: their fourth byte is unused;
// - density, image size and colour-space fields are ignored;
// - a BI_PNG file (a PNG stream in place of the rows) is decoded as that PNG; BI_JPEG is refused.
// RLE runs that pass the end of a row or the last row are refused: such data is corrupt.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "decode/formats/dib/dib_source.hpp"
#include "decode/formats/dib/ico_payload.hpp"
#include "decode/formats/png/png.hpp"
#include "decode/texts.hpp"

namespace orvane::decode {

Result<RgbaImage> decode_dib(std::span<const uint8_t> data, DibMode mode, MemoryBudget& budget,
                             ColourTag* colour) {
  MemoryDibSource source(data);
  return decode_dib_source(source, mode, budget, colour);
}

namespace {

// On-disk layouts (little-endian fields, read through the byte arrays).
struct FileHeader {
  uint8_t magic[2];  // "BM"
  uint8_t file_size[4];
  uint8_t reserved[4];
  uint8_t pixel_offset[4];
};
static_assert(sizeof(FileHeader) == 14);

struct CoreHeader {  // BITMAPCOREHEADER
  uint8_t size[4];
  uint8_t width[2];
  uint8_t height[2];
  uint8_t planes[2];
  uint8_t bit_count[2];
};
static_assert(sizeof(CoreHeader) == 12);

struct InfoHeader {  // BITMAPINFOHEADER; OS/2 2.x shares the first 40 bytes
  uint8_t size[4];
  uint8_t width[4];
  uint8_t height[4];
  uint8_t planes[2];
  uint8_t bit_count[2];
  uint8_t compression[4];
  uint8_t image_size[4];
  uint8_t x_pixels_per_meter[4];
  uint8_t y_pixels_per_meter[4];
  uint8_t colors_used[4];
  uint8_t colors_important[4];
};
static_assert(sizeof(InfoHeader) == 40);

struct ColorMasks {  // after InfoHeader in the 52, 56, 108 and 124-byte headers
  uint8_t red[4];
  uint8_t green[4];
  uint8_t blue[4];
  uint8_t alpha[4];  // from the 56-byte header on
};
static_assert(sizeof(ColorMasks) == 16);

constexpr uint32_t MAX_HEADER_SIZE = 124;

constexpr uint32_t BI_RGB = 0;
constexpr uint32_t BI_RLE8 = 1;
constexpr uint32_t BI_RLE4 = 2;
constexpr uint32_t BI_BITFIELDS = 3;  // OS/2 2.x: Huffman 1D
constexpr uint32_t BI_JPEG = 4;       // OS/2 2.x: RLE24
constexpr uint32_t BI_PNG = 5;
constexpr uint32_t BI_ALPHABITFIELDS = 6;

// Bytes an RLE decode reads at a time.
constexpr size_t RLE_CHUNK = 65536;

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
int32_t le32s(const uint8_t* p) { return static_cast<int32_t>(le32(p)); }

enum class Coding { Rgb, Rle8, Rle4, Rle24, Bitfields, Png };

struct Rgba {
  uint8_t r = 0, g = 0, b = 0, a = 255;
};

// One colour mask: the value under the mask, shifted down, scaled to 8 bits with rounding.
class MaskChannel {
 public:
  MaskChannel() = default;
  explicit MaskChannel(uint32_t mask) : mask_(mask) {
    if (mask == 0) return;
    shift_ = static_cast<uint32_t>(std::countr_zero(mask));
    bits_ = static_cast<uint32_t>(std::popcount(mask));
    max_ = bits_ >= 32 ? 0xFFFFFFFFull : (1ull << bits_) - 1;
  }
  bool present() const { return mask_ != 0; }
  bool contiguous() const {
    return mask_ == 0 || ((mask_ >> shift_) & ((mask_ >> shift_) + 1)) == 0;
  }
  uint8_t operator()(uint32_t pixel) const {
    if (mask_ == 0) return 0;
    const uint64_t v = (pixel & mask_) >> shift_;
    if (bits_ == 8) return static_cast<uint8_t>(v);
    return static_cast<uint8_t>((v * 255 + max_ / 2) / max_);
  }

 private:
  uint32_t mask_ = 0;
  uint32_t shift_ = 0;
  uint32_t bits_ = 0;
  uint64_t max_ = 1;
};

struct Header {
  uint64_t info_offset = 0;
  uint32_t header_size = 0;
  bool os2 = false;
  int64_t width = 0;
  int64_t rows = 0;  // picture rows (the AND mask in icons not counted)
  bool top_down = false;
  uint32_t planes = 1;
  uint32_t bit_count = 0;
  uint32_t compression = BI_RGB;
  uint32_t image_size = 0;
  uint32_t colors_used = 0;
  uint64_t pixel_offset = 0;  // file mode: from BITMAPFILEHEADER
  std::array<uint32_t, 4> masks{};
  bool header_masks = false;  // masks live inside the info header
  // BITMAPV5HEADER: bV5CSType, and bV5ProfileData (from the start of the header) and size.
  uint32_t colour_space = 0;
  uint32_t profile_offset = 0;
  uint32_t profile_size = 0;
};

class Decoder {
 public:
  Decoder(DibSource& source, DibMode mode, MemoryBudget& budget, ColourTag* colour)
      : source_(source), mode_(mode), budget_(budget), colour_(colour) {}
  ~Decoder() { budget_.release(charged_); }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  Result<RgbaImage> run();

 private:
  Error truncated() const {
    return make_error(mode_ == DibMode::Icon ? TEXT_ICO_SIZE_MISMATCH : TEXT_SHORT_READ);
  }
  bool charge(uint64_t bytes) {
    if (!budget_.reserve(bytes)) return false;
    charged_ += bytes;
    return true;
  }
  Result<void> read_header();
  Result<void> check_header();
  Result<void> read_masks();
  Result<void> read_palette();
  Result<void> decode_rows();
  Result<void> decode_rle();
  Result<void> apply_and_mask();
  Result<void> decode_embedded_png();
  void read_profile();

  uint8_t* pixel(int64_t x, int64_t y_from_top) {
    return image_.pixels.data() +
           (static_cast<size_t>(y_from_top) * image_.width + static_cast<size_t>(x)) * 4;
  }

  DibSource& source_;
  DibMode mode_;
  MemoryBudget& budget_;
  ColourTag* colour_;  // where the colour description goes, when wanted
  uint64_t charged_ = 0;
  Header h_;
  Coding coding_ = Coding::Rgb;
  std::array<Rgba, 256> palette_{};
  uint64_t pixel_start_ = 0;
  uint64_t stride_ = 0;
  MaskChannel red_, green_, blue_, alpha_;
  bool alpha_seen_ = false;  // some pixel has non-zero alpha under the alpha mask
  RgbaImage image_;
};

Result<void> Decoder::read_header() {
  if (mode_ == DibMode::File) {
    FileHeader file{};
    if (source_.size() >= 2) {
      uint8_t magic[2];
      auto read = source_.read(0, magic);
      if (!read) return make_error(read.error());
      if (magic[0] != 'B' || magic[1] != 'M') return make_error(TEXT_BMP_NOT_BMP);
    }
    if (source_.size() < sizeof file) return truncated();
    auto read = source_.read(0, {reinterpret_cast<uint8_t*>(&file), sizeof file});
    if (!read) return make_error(read.error());
    if (file.magic[0] != 'B' || file.magic[1] != 'M') return make_error(TEXT_BMP_NOT_BMP);
    h_.pixel_offset = le32(file.pixel_offset);
    h_.info_offset = sizeof file;
  }
  uint8_t size_bytes[4];
  if (source_.size() < h_.info_offset + 4) return truncated();
  auto read = source_.read(h_.info_offset, size_bytes);
  if (!read) return make_error(read.error());
  h_.header_size = le32(size_bytes);
  switch (h_.header_size) {
    case 12:
    case 40:
    case 52:
    case 56:
    case 108:
    case 124:
      break;
    case 16:
    case 64:
      h_.os2 = true;
      break;
    default:
      return make_error(TEXT_BMP_HEADER_SIZE + std::to_string(h_.header_size));
  }
  std::array<uint8_t, MAX_HEADER_SIZE> bytes{};
  if (source_.size() - h_.info_offset < h_.header_size) return truncated();
  read = source_.read(h_.info_offset, {bytes.data(), h_.header_size});
  if (!read) return make_error(read.error());

  int64_t raw_height = 0;
  if (h_.header_size == 12) {
    CoreHeader core{};
    std::memcpy(&core, bytes.data(), sizeof core);
    h_.width = le16(core.width);
    raw_height = le16(core.height);
    h_.planes = le16(core.planes);
    h_.bit_count = le16(core.bit_count);
  } else {
    // The 16-byte OS/2 2.x header holds the first four fields; the rest read as zero.
    InfoHeader info{};
    std::memcpy(&info, bytes.data(), sizeof info);
    h_.width = le32s(info.width);
    raw_height = le32s(info.height);
    h_.planes = le16(info.planes);
    h_.bit_count = le16(info.bit_count);
    h_.compression = le32(info.compression);
    h_.image_size = le32(info.image_size);
    h_.colors_used = le32(info.colors_used);
    if (h_.header_size >= 52 && !h_.os2) {
      ColorMasks masks{};
      std::memcpy(&masks, bytes.data() + sizeof info, sizeof masks);
      h_.masks = {le32(masks.red), le32(masks.green), le32(masks.blue),
                  h_.header_size >= 56 ? le32(masks.alpha) : 0u};
      h_.header_masks = true;
    }
    if (h_.header_size == 124) {
      h_.colour_space = le32(bytes.data() + 56);
      h_.profile_offset = le32(bytes.data() + 112);
      h_.profile_size = le32(bytes.data() + 116);
    }
  }
  if (raw_height < 0) {
    h_.top_down = true;
    raw_height = -raw_height;
  }
  // An icon's header height counts the colour rows and the AND-mask rows.
  h_.rows = mode_ == DibMode::Icon ? raw_height / 2 : raw_height;
  return Ok{};
}

Result<void> Decoder::check_header() {
  if (mode_ == DibMode::Icon) {
    if (h_.planes > 1) return make_error(TEXT_ICO_TOO_MANY_PLANES);
  } else if (h_.planes != 1) {
    return make_error(TEXT_BMP_PLANES);
  }
  // A whole PNG stream in place of the pixel rows (BITMAPV4HEADER and later); its own header
  // gives the depth, so the bit count is 0.
  const bool file = mode_ == DibMode::File;
  const bool png = file && h_.compression == BI_PNG && !h_.os2 && h_.header_size >= 40;
  const bool jpeg = file && h_.compression == BI_JPEG && !h_.os2 && h_.bit_count == 0;
  if (jpeg) return make_error(TEXT_BMP_EMBEDDED_JPEG);
  switch (png ? 8 : h_.bit_count) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
      break;
    default:
      if (mode_ == DibMode::Icon) return make_error(TEXT_ICO_TOO_MANY_BITS);
      return make_error(TEXT_BMP_BIT_DEPTH + std::to_string(h_.bit_count));
  }
  if (h_.width <= 0) return make_error(TEXT_BMP_WIDTH);
  if (h_.rows <= 0) return make_error(TEXT_BMP_HEIGHT);
  if (!within_side_limit(static_cast<uint64_t>(h_.width), static_cast<uint64_t>(h_.rows))) {
    return make_error(TEXT_SIZE_LIMIT);
  }
  const uint32_t c = h_.compression;
  if (c == BI_RGB) {
    coding_ = Coding::Rgb;
  } else if (c == BI_RLE8 && h_.bit_count == 8) {
    coding_ = Coding::Rle8;
  } else if (c == BI_RLE4 && h_.bit_count == 4) {
    coding_ = Coding::Rle4;
  } else if (c == BI_BITFIELDS && h_.os2) {
    return make_error(TEXT_BMP_HUFFMAN);
  } else if (c == BI_JPEG && h_.os2 && h_.bit_count == 24) {
    coding_ = Coding::Rle24;
  } else if ((c == BI_BITFIELDS || c == BI_ALPHABITFIELDS) &&
             (h_.bit_count == 16 || h_.bit_count == 32)) {
    coding_ = Coding::Bitfields;
  } else if (c == BI_JPEG) {
    return make_error(TEXT_BMP_EMBEDDED_JPEG);
  } else if (png) {
    coding_ = Coding::Png;
  } else if (c == BI_PNG) {
    return make_error(TEXT_BMP_EMBEDDED_PNG);
  } else {
    return make_error(TEXT_BMP_COMPRESSION + std::to_string(c) + TEXT_BMP_COMPRESSION_AT +
                      std::to_string(h_.bit_count) + TEXT_BMP_COMPRESSION_BITS);
  }
  const bool rle = coding_ == Coding::Rle8 || coding_ == Coding::Rle4 || coding_ == Coding::Rle24;
  if (rle && h_.top_down) return make_error(TEXT_BMP_TOP_DOWN_RLE);
  return Ok{};
}

// Colour masks; sets where the palette (or the pixels) would start.
Result<void> Decoder::read_masks() {
  uint64_t after = h_.info_offset + h_.header_size;
  std::array<uint32_t, 4> masks{};
  if (coding_ == Coding::Bitfields) {
    if (h_.header_masks) {
      masks = h_.masks;
    } else {
      // A 40-byte header is followed by three masks (four for BI_ALPHABITFIELDS).
      const uint32_t count = h_.compression == BI_ALPHABITFIELDS ? 4 : 3;
      uint8_t bytes[16] = {};
      if (source_.size() < after + count * 4) return truncated();
      auto read = source_.read(after, {bytes, count * 4});
      if (!read) return make_error(read.error());
      for (uint32_t i = 0; i < count; ++i) masks[i] = le32(bytes + 4 * i);
      after += count * 4;
    }
  } else if (h_.bit_count == 16) {
    masks = {0x7C00, 0x03E0, 0x001F, 0};
  } else if (h_.bit_count == 32) {
    // BI_RGB: the fourth byte is unused in files; icons keep their alpha in it.
    masks = {0x00FF0000, 0x0000FF00, 0x000000FF, mode_ == DibMode::Icon ? 0xFF000000u : 0u};
  }
  if (h_.bit_count == 16) {
    for (auto& m : masks) m &= 0xFFFF;
  }
  red_ = MaskChannel(masks[0]);
  green_ = MaskChannel(masks[1]);
  blue_ = MaskChannel(masks[2]);
  alpha_ = MaskChannel(masks[3]);
  if (!red_.contiguous() || !green_.contiguous() || !blue_.contiguous() || !alpha_.contiguous()) {
    return make_error(TEXT_BMP_MASK);
  }
  pixel_start_ = after;  // palette start until read_palette moves it on
  return Ok{};
}

Result<void> Decoder::read_palette() {
  const uint64_t palette_start = pixel_start_;
  const uint64_t entry_size = h_.header_size == 12 ? 3 : 4;
  const uint64_t depth_entries = h_.bit_count <= 8 ? (1ull << h_.bit_count) : 0;
  // Entries the file says it holds (for true-colour pictures an optional, unused table).
  uint64_t declared = h_.colors_used != 0 ? h_.colors_used : depth_entries;
  if (h_.header_size == 12) declared = depth_entries;
  const uint64_t table_bytes = declared * entry_size;

  if (mode_ == DibMode::File && h_.pixel_offset >= palette_start) {
    const uint64_t room = h_.pixel_offset - palette_start;
    if (table_bytes > room) {
      // A table declared larger than the bit depth allows must really be there.
      if (h_.colors_used > depth_entries && h_.bit_count <= 8) {
        return make_error(TEXT_BMP_PALETTE);
      }
      declared = room / entry_size;  // short palette
    }
    pixel_start_ = h_.pixel_offset;
  } else {
    pixel_start_ = palette_start + table_bytes;
  }
  if (h_.bit_count > 8) return Ok{};

  const uint64_t used = std::min(declared, depth_entries);
  if (used > 0) {
    if (palette_start > source_.size() || used * entry_size > source_.size() - palette_start) {
      return truncated();
    }
    std::array<uint8_t, 256 * 4> bytes{};
    auto read = source_.read(palette_start, {bytes.data(), static_cast<size_t>(used * entry_size)});
    if (!read) return make_error(read.error());
    for (uint64_t i = 0; i < used; ++i) {
      const uint8_t* e = bytes.data() + i * entry_size;
      palette_[i] = Rgba{e[2], e[1], e[0], 255};
    }
  }
  // Indices past the palette show opaque black (palette_ entries default to it).
  return Ok{};
}

Result<void> Decoder::decode_rows() {
  const uint64_t rows = static_cast<uint64_t>(h_.rows);
  if (!charge(stride_)) return make_error(TEXT_MEMORY_LIMIT);
  std::vector<uint8_t> row(static_cast<size_t>(stride_));
  const uint32_t width = image_.width;
  const uint32_t bits = h_.bit_count;
  for (uint64_t r = 0; r < rows; ++r) {
    auto read = source_.read(pixel_start_ + r * stride_, row);
    if (!read) return make_error(read.error());
    const int64_t y = h_.top_down ? static_cast<int64_t>(r) : static_cast<int64_t>(rows - 1 - r);
    uint8_t* out = pixel(0, y);
    const uint8_t* in = row.data();
    if (bits <= 8) {
      const uint32_t per_byte = 8 / bits;
      const uint32_t low = (1u << bits) - 1;
      for (uint32_t x = 0; x < width; ++x, out += 4) {
        const uint32_t shift = 8 - bits * (x % per_byte + 1);
        const Rgba& c = palette_[(in[x / per_byte] >> shift) & low];
        out[0] = c.r;
        out[1] = c.g;
        out[2] = c.b;
        out[3] = c.a;
      }
    } else if (bits == 24) {
      for (uint32_t x = 0; x < width; ++x, out += 4, in += 3) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
        out[3] = 255;
      }
    } else {
      const bool wide = bits == 32;
      const bool has_alpha = alpha_.present();
      for (uint32_t x = 0; x < width; ++x, out += 4) {
        const uint32_t v = wide ? le32(in + 4 * x) : le16(in + 2 * x);
        out[0] = red_(v);
        out[1] = green_(v);
        out[2] = blue_(v);
        if (has_alpha) {
          out[3] = alpha_(v);
          alpha_seen_ = alpha_seen_ || out[3] != 0;
        } else {
          out[3] = 255;
        }
      }
    }
  }
  return Ok{};
}

// Reads the RLE stream sequentially in chunks; stops quietly where the data ends.
class ByteCursor {
 public:
  ByteCursor(DibSource& source, uint64_t start, std::vector<uint8_t>& buffer)
      : source_(source), position_(start), buffer_(buffer) {}
  // False at the end of the data; an input/output failure is kept in error().
  bool next(uint8_t& byte) {
    if (index_ == filled_) {
      if (position_ >= source_.size()) return false;
      const uint64_t left = source_.size() - position_;
      filled_ = static_cast<size_t>(std::min<uint64_t>(left, buffer_.size()));
      index_ = 0;
      auto read = source_.read(position_, {buffer_.data(), filled_});
      if (!read) {
        error_ = read.error();
        filled_ = 0;
        return false;
      }
      position_ += filled_;
    }
    byte = buffer_[index_++];
    return true;
  }
  const std::string& error() const { return error_; }

 private:
  DibSource& source_;
  uint64_t position_;
  std::vector<uint8_t>& buffer_;
  size_t index_ = 0;
  size_t filled_ = 0;
  std::string error_;
};

Result<void> Decoder::decode_rle() {
  if (!charge(RLE_CHUNK)) return make_error(TEXT_MEMORY_LIMIT);
  std::vector<uint8_t> buffer(RLE_CHUNK);
  ByteCursor in(source_, pixel_start_, buffer);
  const int64_t width = h_.width;
  const int64_t rows = h_.rows;
  int64_t x = 0;
  int64_t y = 0;  // counted from the bottom row
  auto put = [&](uint8_t r, uint8_t g, uint8_t b) {
    uint8_t* p = pixel(x, rows - 1 - y);
    p[0] = r;
    p[1] = g;
    p[2] = b;
    p[3] = 255;
    ++x;
  };
  auto put_index = [&](uint32_t index) {
    const Rgba& c = palette_[index & 0xFF];
    put(c.r, c.g, c.b);
  };
  const Error overrun = make_error(TEXT_BMP_RLE_OVERRUN);
  uint8_t count = 0;
  uint8_t code = 0;
  bool end_of_bitmap = false;
  while (in.next(count) && in.next(code)) {
    if (count > 0) {
      if (y >= rows || x + count > width) return overrun;
      if (coding_ == Coding::Rle24) {
        uint8_t g = 0, r = 0;
        if (!in.next(g) || !in.next(r)) break;
        for (uint32_t i = 0; i < count; ++i) put(r, g, code);
      } else if (coding_ == Coding::Rle8) {
        for (uint32_t i = 0; i < count; ++i) put_index(code);
      } else {
        for (uint32_t i = 0; i < count; ++i) put_index(i % 2 == 0 ? code >> 4 : code & 0x0F);
      }
    } else if (code == 0) {  // end of line
      x = 0;
      ++y;
    } else if (code == 1) {  // end of bitmap
      end_of_bitmap = true;
      break;
    } else if (code == 2) {  // delta
      uint8_t dx = 0, dy = 0;
      if (!in.next(dx) || !in.next(dy)) break;
      x += dx;
      y += dy;
      if (x > width || y > rows) return overrun;
    } else {  // absolute run of `code` pixels, padded to a 16-bit boundary
      if (y >= rows || x + code > width) return overrun;
      uint64_t bytes = 0;
      bool ended = false;
      if (coding_ == Coding::Rle24) {
        for (uint32_t i = 0; i < code && !ended; ++i) {
          uint8_t b = 0, g = 0, r = 0;
          ended = !in.next(b) || !in.next(g) || !in.next(r);
          if (!ended) put(r, g, b);
        }
        bytes = 3ull * code;
      } else if (coding_ == Coding::Rle8) {
        for (uint32_t i = 0; i < code && !ended; ++i) {
          uint8_t index = 0;
          ended = !in.next(index);
          if (!ended) put_index(index);
        }
        bytes = code;
      } else {
        uint8_t pair = 0;
        for (uint32_t i = 0; i < code && !ended; ++i) {
          if (i % 2 == 0) ended = !in.next(pair);
          if (!ended) put_index(i % 2 == 0 ? pair >> 4 : pair & 0x0F);
        }
        bytes = (code + 1u) / 2;
      }
      uint8_t pad = 0;
      if (ended || (bytes % 2 == 1 && !in.next(pad))) break;
    }
  }
  if (!in.error().empty()) return make_error(in.error());
  // A stream may stop without its end-of-bitmap code once the last row is written; one that stops
  // before has lost its end: the file was cut.
  const bool complete = y >= rows || (y == rows - 1 && x >= width);
  if (!end_of_bitmap && !complete) return truncated();
  return Ok{};
}

// Icons: the 1-bit AND mask after the colour rows, bottom-up, rows padded to 32 bits.
Result<void> Decoder::apply_and_mask() {
  const bool own_alpha = alpha_.present() && alpha_seen_;
  const uint64_t rows = static_cast<uint64_t>(h_.rows);
  const uint64_t mask_stride = (static_cast<uint64_t>(h_.width) + 31) / 32 * 4;
  const uint64_t mask_start = pixel_start_ + stride_ * rows;
  if (own_alpha) return Ok{};
  if (mask_start > source_.size() || mask_stride * rows > source_.size() - mask_start) {
    return truncated();
  }
  if (!charge(mask_stride)) return make_error(TEXT_MEMORY_LIMIT);
  std::vector<uint8_t> row(static_cast<size_t>(mask_stride));
  for (uint64_t r = 0; r < rows; ++r) {
    auto read = source_.read(mask_start + r * mask_stride, row);
    if (!read) return make_error(read.error());
    const int64_t y = h_.top_down ? static_cast<int64_t>(r) : static_cast<int64_t>(rows - 1 - r);
    uint8_t* out = pixel(0, y);
    for (uint32_t x = 0; x < image_.width; ++x, out += 4) {
      out[3] = (row[x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;
    }
  }
  return Ok{};
}

// The PNG stream runs from the pixel offset for the header's image size (to the end of the file
// when that is 0 or too large) and must describe a picture of the header's size.
Result<void> Decoder::decode_embedded_png() {
  if (pixel_start_ >= source_.size()) return truncated();
  uint64_t length = source_.size() - pixel_start_;
  if (h_.image_size != 0 && h_.image_size < length) length = h_.image_size;
  if (!charge(length)) return make_error(TEXT_MEMORY_LIMIT);
  std::vector<uint8_t> data(static_cast<size_t>(length));
  if (auto read = source_.read(pixel_start_, data); !read) return make_error(read.error());
  // The PNG decoder's own working memory, within what is left of the allowance.
  MemoryBudget png_budget(budget_.limit() - budget_.used());
  auto png = decode_png_memory(data, png_budget, colour_);
  if (!png) return make_error(png.error());
  if (png->width != static_cast<uint64_t>(h_.width) ||
      png->height != static_cast<uint64_t>(h_.rows)) {
    return make_error(TEXT_BMP_PNG_SIZE);
  }
  image_ = std::move(png).value();
  return Ok{};
}

// An embedded profile that lies outside the data, or does not fit into the allowance, is left
// out: the picture is then shown as sRGB.
void Decoder::read_profile() {
  if (colour_ == nullptr || h_.colour_space != BMP_PROFILE_EMBEDDED || h_.profile_size == 0 ||
      h_.profile_size > MAX_ICC_PROFILE_SIZE) {
    return;
  }
  const uint64_t start = h_.info_offset + h_.profile_offset;
  if (start > source_.size() || h_.profile_size > source_.size() - start) return;
  if (!charge(h_.profile_size)) return;
  std::vector<uint8_t> profile(h_.profile_size);
  if (!source_.read(start, profile)) return;
  colour_->icc = std::move(profile);
}

Result<RgbaImage> Decoder::run() {
  if (auto r = read_header(); !r) return make_error(r.error());
  if (auto r = check_header(); !r) return make_error(r.error());
  read_profile();
  if (coding_ == Coding::Png) {
    pixel_start_ = h_.pixel_offset;
    // The PNG stream's own colour description, unless the header embeds a profile.
    ColourTag* header_colour = colour_;
    ColourTag png_colour;
    if (colour_ != nullptr && !colour_->icc.empty()) colour_ = &png_colour;
    auto r = decode_embedded_png();
    colour_ = header_colour;
    if (!r) return make_error(r.error());
    return std::move(image_);
  }
  if (auto r = read_masks(); !r) return make_error(r.error());
  if (auto r = read_palette(); !r) return make_error(r.error());

  image_.width = static_cast<uint32_t>(h_.width);
  image_.height = static_cast<uint32_t>(h_.rows);
  stride_ = (static_cast<uint64_t>(h_.width) * h_.bit_count + 31) / 32 * 4;
  const bool rle = coding_ == Coding::Rle8 || coding_ == Coding::Rle4 || coding_ == Coding::Rle24;
  // Uncompressed rows must all be there before the picture is allocated.
  const uint64_t rows = static_cast<uint64_t>(h_.rows);
  if (pixel_start_ > source_.size() || (!rle && stride_ * rows > source_.size() - pixel_start_)) {
    return truncated();
  }
  // RLE leaves skipped pixels transparent black; the other codings write every pixel.
  image_.pixels.assign(static_cast<size_t>(image_.width) * image_.height * 4, 0);

  if (auto r = rle ? decode_rle() : decode_rows(); !r) return make_error(r.error());

  if (mode_ == DibMode::Icon && !rle) {
    if (auto r = apply_and_mask(); !r) return make_error(r.error());
  } else if (alpha_.present() && !alpha_seen_) {
    // An alpha channel that is zero everywhere carries no transparency.
    for (size_t i = 3; i < image_.pixels.size(); i += 4) image_.pixels[i] = 255;
  }
  return std::move(image_);
}

}  // namespace

Result<RgbaImage> decode_dib_source(DibSource& source, DibMode mode, MemoryBudget& budget,
                                    ColourTag* colour) {
  try {
    Decoder decoder(source, mode, budget, colour);
    return decoder.run();
  } catch (const std::bad_alloc&) {
    return make_error(TEXT_MEMORY_LIMIT);
  }
}

}  // namespace orvane::decode
