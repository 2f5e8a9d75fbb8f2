// TIFF through libtiff 4.5, first image file directory only.
//
// Grey, RGB, palette, CMYK and CIE L*a*b* pictures are read sample by sample (strips or tiles,
// contiguous or separate planes, 1 to 32 and 64-bit integers, 16/32/64-bit floats) because
// libtiff's RGBA interface refuses most depths other than 8 and 16 bits and truncates 16-bit
// samples. JPEG-compressed YCbCr is converted to RGB by libtiff's JPEG codec
// (TIFFTAG_JPEGCOLORMODE). Everything else (other YCbCr, ITU L*a*b*, LogLuv, old-style JPEG) goes
// through the RGBA interface, asked to keep the stored row order so that the Orientation tag is
// applied once, by the caller.
//
// libtiff only bounds single allocations; the working memory (decoded strip or tile buffers, the
// raw compressed strile, intermediate planes) is charged to the budget here. libtiff's messages
// are captured, never printed.
//
// Colour: the ICC profile (tag 34675) goes with the picture. 16-bit and floating-point samples in
// one plane are converted to the display by lcms2 before they are reduced to 8 bits, as are
// L*a*b* samples (CIELab and ICCLab, 8 or 16 bits) and CMYK samples with a CMYK profile.
#include <tiffio.h>
#if !defined(_WIN32)
#include <unistd.h>
#endif

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "base/joined_threads.hpp"
#include "base/os_error.hpp"
#include "decode/colour/colour_transform.hpp"
#include "decode/formats/tiff/tiff.hpp"
#include "decode/formats/tiff/tiff_samples.hpp"
#include "decode/pixels/pixel_buffer.hpp"
#include "decode/raster_picture.hpp"
#include "decode/read/load_cancel.hpp"
#include "decode/texts.hpp"

namespace orvane::decode {

namespace {

// True when text[at, end) is the decimal form of an unsigned 32- or 64-bit -1, which libtiff prints
// for a row, column or strip it has no number for ("Read error at scanline 4294967295").
bool is_no_number(const std::string& text, size_t at, size_t end) {
  const std::string_view digits(text.data() + at, end - at);
  return digits == "4294967295" || digits == "18446744073709551615";
}

// Drops the clauses that carry such a number: " at scanline N", " at row N", ", col N" and the
// like, so "Read error at row 4294967295, col 4294967295; got 13 bytes" reads "Read error; got 13
// bytes".
std::string without_missing_numbers(std::string text) {
  for (size_t i = 0; i < text.size();) {
    if (!std::isdigit(static_cast<unsigned char>(text[i])) ||
        (i > 0 && std::isalnum(static_cast<unsigned char>(text[i - 1])))) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
    if (!is_no_number(text, i, end)) {
      i = end;
      continue;
    }
    // The word naming the number, then " at" or "," before it.
    size_t start = i;
    if (start > 0 && text[start - 1] == ' ') --start;
    while (start > 0 && std::isalpha(static_cast<unsigned char>(text[start - 1]))) --start;
    if (start >= 3 && text.compare(start - 3, 3, "at ") == 0) start -= 3;
    if (start >= 2 && text.compare(start - 2, 2, ", ") == 0) {
      start -= 2;
    } else if (start >= 1 && text[start - 1] == ' ') {
      --start;
    }
    text.erase(start, end - start);
    i = start;
  }
  return text;
}

// libtiff errors of one decode. The first one is the cause; later ones repeat it.
struct Messages {
  std::string first_error;
  // Set from warnings that mean the file ended before data the picture needs (see
  // capture_warning): the decode fails with it.
  std::string damage;
  // libtiff found the StripByteCounts of a picture in one strip wrong for its rows and put its own
  // estimate in their place (see TiffDecoder::refuse_short_striles).
  bool estimated_strip_count = false;
  void add(const char* fmt, va_list ap) {
    if (!first_error.empty()) return;
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    // Some messages span lines ("...factors 2,2\nApparently should be 1,1."): make one line.
    for (const char* c = text; *c != '\0'; ++c) {
      const bool space = *c == '\n' || *c == '\r' || *c == '\t';
      if (space && (first_error.empty() || first_error.back() == ' ')) continue;
      first_error.push_back(space ? ' ' : *c);
    }
    while (!first_error.empty() && first_error.back() == ' ') first_error.pop_back();
    first_error = without_missing_numbers(std::move(first_error));
  }
};

thread_local Messages* current_messages = nullptr;

// Pictures of at least this many pixels have their strips decoded on several threads, each taking
// at least half as many, on up to SHARED_STRIPS_MAX_THREADS.
constexpr uint64_t SHARED_STRIPS_MIN_PIXELS = uint64_t{2} << 20;
constexpr uint64_t SHARED_STRIPS_MAX_THREADS = 8;

// libjpeg's text for data that ends early, as libtiff's JPEG codec passes it on.
constexpr const char* JPEG_EOF_WARNING = "Premature end of JPEG file";
// libtiff's warning, and the first words of it, for the byte count of a picture in one strip that
// does not fit the rows (or the file); it then estimates the count from the rows.
constexpr std::string_view BOGUS_STRIP_COUNT = "Bogus \"StripByteCounts\" field";

int capture_error(TIFF*, void* user, const char*, const char* fmt, va_list ap) {
  static_cast<Messages*>(user)->add(fmt, ap);
  return 1;  // handled: the process-wide handler is not called
}

// Tags whose data the picture needs. libtiff reads a tag whose data lies past the end of the file
// as absent, with a warning, and would then decode something else (a palette picture as grey).
constexpr const char* PIXEL_TAGS[] = {
    "ColorMap",       "StripOffsets",     "StripByteCounts",   "TileOffsets",
    "TileByteCounts", "BitsPerSample",    "SampleFormat",      "ExtraSamples",
    "JPEGTables",     "YCbCrSubsampling", "YCbCrCoefficients", "ReferenceBlackWhite",
};

// Warnings are not shown, with two exceptions that mean the file ended early: a tag the picture
// needs could not be read, and libjpeg inside libtiff's JPEG codec found a strip's data ending
// early (it warns and pads the rest with grey). Either becomes the decode's error.
int capture_warning(TIFF*, void* user, const char*, const char* fmt, va_list ap) {
  auto* messages = static_cast<Messages*>(user);
  if (!messages->damage.empty()) return 1;
  va_list copy;
  va_copy(copy, ap);
  char text[512];
  std::vsnprintf(text, sizeof text, fmt, copy);
  va_end(copy);
  if (std::strcmp(text, JPEG_EOF_WARNING) == 0) {
    messages->damage = text;
    return 1;
  }
  if (std::string_view(text).starts_with(BOGUS_STRIP_COUNT)) {
    messages->estimated_strip_count = true;
    return 1;
  }
  constexpr std::string_view IO_ERROR = "IO error during reading of \"";
  const std::string_view message(text);
  if (!message.starts_with(IO_ERROR)) return 1;
  const std::string_view rest = message.substr(IO_ERROR.size());
  const std::string_view tag = rest.substr(0, rest.find('"'));
  for (const char* needed : PIXEL_TAGS) {
    if (tag == needed) {
      messages->damage = "IO error during reading of \"" + std::string(tag) + "\"";
      break;
    }
  }
  return 1;
}

// Messages libtiff reports before a TIFF handle exists go to the process-wide handlers.
void capture_global_error(const char*, const char* fmt, va_list ap) {
  if (current_messages != nullptr) current_messages->add(fmt, ap);
}

void install_global_handlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    TIFFSetErrorHandler(capture_global_error);
    TIFFSetWarningHandler(nullptr);
  });
}

struct FileHandle {
  std::FILE* file;
  int64_t base;   // position of the TIFF header in the file
  uint64_t size;  // bytes from there to the end
  int last_errno = 0;
  // While the directory is read, libtiff keeps what it reads (the entries and every tag's data)
  // until the file is closed: those reads are charged here, so a directory cannot hold more than
  // the allowance. A read beyond it fails.
  MemoryBudget* directory_budget = nullptr;
  uint64_t directory_bytes = 0;
  bool directory_over_budget = false;
};

tmsize_t read_proc(thandle_t handle, void* buffer, tmsize_t size) {
  auto* h = static_cast<FileHandle*>(handle);
  if (size <= 0) return 0;
  if (h->directory_budget != nullptr) {
    if (!h->directory_budget->reserve(static_cast<uint64_t>(size))) {
      h->directory_over_budget = true;
      return 0;
    }
    h->directory_bytes += static_cast<uint64_t>(size);
  }
  // A strip can be as large as the memory allowance: read in pieces, each after a look at the
  // load's cancel flag (a cancelled read comes up short, and libtiff fails the decode).
  const size_t got = read_unless_cancelled(h->file, buffer, static_cast<size_t>(size));
  if (got < static_cast<size_t>(size) && std::ferror(h->file)) {
    h->last_errno = errno;
    std::clearerr(h->file);
  }
  return static_cast<tmsize_t>(got);
}

tmsize_t write_proc(thandle_t, void*, tmsize_t) { return 0; }

toff_t seek_proc(thandle_t handle, toff_t offset, int whence) {
  auto* h = static_cast<FileHandle*>(handle);
  int64_t target = static_cast<int64_t>(offset);
  if (whence == SEEK_SET) {
    if (offset > static_cast<toff_t>(INT64_MAX - h->base)) return static_cast<toff_t>(-1);
    target += h->base;
  }
  if (fseeko(h->file, static_cast<off_t>(target), whence) != 0) return static_cast<toff_t>(-1);
  const off_t now = ftello(h->file);
  return now < h->base ? static_cast<toff_t>(-1) : static_cast<toff_t>(now - h->base);
}

int close_proc(thandle_t) { return 0; }  // the caller owns the FILE

toff_t size_proc(thandle_t handle) { return static_cast<FileHandle*>(handle)->size; }

int map_proc(thandle_t, void**, toff_t*) { return 0; }
void unmap_proc(thandle_t, void*, toff_t) {}

// A second reader of the same file, for a strip decoder thread of its own: positioned reads, so
// readers on several threads share the descriptor without sharing a file position.
struct SharedFileHandle {
  int fd = -1;
  int64_t base = 0;
  uint64_t size = 0;
  uint64_t position = 0;
  int last_errno = 0;
};

#if !defined(_WIN32)
tmsize_t shared_read_proc(thandle_t handle, void* buffer, tmsize_t size) {
  auto* h = static_cast<SharedFileHandle*>(handle);
  if (size <= 0) return 0;
  size_t done = 0;
  while (done < static_cast<size_t>(size)) {
    const ssize_t got =
        pread(h->fd, static_cast<char*>(buffer) + done, static_cast<size_t>(size) - done,
              static_cast<off_t>(h->base + static_cast<int64_t>(h->position + done)));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) h->last_errno = errno;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  h->position += done;
  return static_cast<tmsize_t>(done);
}

toff_t shared_seek_proc(thandle_t handle, toff_t offset, int whence) {
  auto* h = static_cast<SharedFileHandle*>(handle);
  uint64_t target = offset;
  if (whence == SEEK_CUR) target = h->position + offset;
  if (whence == SEEK_END) target = h->size + offset;
  h->position = target;
  return static_cast<toff_t>(target);
}

toff_t shared_size_proc(thandle_t handle) { return static_cast<SharedFileHandle*>(handle)->size; }
#endif

struct TiffCloser {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};
struct OptionsFree {
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

enum class Model { Grey, Rgb, Palette, Cmyk, Lab, Other };

class TiffDecoder {
 public:
  TiffDecoder(TIFF* tif, Messages& messages, MemoryBudget& budget, uint64_t file_size)
      : tif_(tif), messages_(messages), budget_(budget), file_size_(file_size) {}
  ~TiffDecoder() { budget_.release(charged_); }
  TiffDecoder(const TiffDecoder&) = delete;
  TiffDecoder& operator=(const TiffDecoder&) = delete;

  Result<RasterPicture> run();
  // The file's descriptor and where the TIFF starts in it, when strips may be decoded on
  // threads of their own, each with a reader of its own.
  void share_file(int fd, int64_t base) {
    fd_ = fd;
    base_ = base;
  }

 private:
  Error libtiff_error(const char* fallback) const {
    const std::string& text = messages_.first_error;
    if (text.find("byte limit defined in open options") != std::string::npos) {
      return make_error(TEXT_MEMORY_LIMIT);
    }
    return make_error(text.empty() ? fallback : text);
  }
  bool charge(uint64_t bytes) {
    if (!budget_.reserve(bytes)) return false;
    charged_ += bytes;
    return true;
  }
  uint64_t raw_strile_estimate() const;
  bool charge_raw_strile(uint32_t strile);
  Result<void> refuse_short_striles();
  Result<void> read_fields();
  Result<void> read_samples();
  bool strips_can_be_shared(uint32_t rows_per_strip) const;
  Result<void> read_shared_strips(uint64_t block_bytes, uint64_t row_bytes, uint32_t rows_per_strip,
                                  uint32_t per_pixel);
  Result<void> read_colormap();
  Result<void> read_rgba_interface();
  void read_profile();
  void prepare_colour(SampleKind kind);
  void convert_block(const uint8_t* block, uint64_t row_bytes, uint32_t rows, uint32_t columns,
                     uint8_t* out);
  void finish_pixels();

  TIFF* tif_;
  Messages& messages_;
  MemoryBudget& budget_;
  uint64_t file_size_;
  int fd_ = -1;
  int64_t base_ = 0;
  uint64_t charged_ = 0;
  uint64_t raw_charged_ = 0;  // libtiff's buffer for the largest compressed strile read so far

  uint32_t width_ = 0, height_ = 0;
  uint16_t bits_ = 1, samples_ = 1, format_ = SAMPLEFORMAT_UINT, photometric_ = 0;
  uint16_t planar_ = PLANARCONFIG_CONTIG, compression_ = COMPRESSION_NONE;
  Model model_ = Model::Other;
  uint16_t base_channels_ = 1;
  bool has_alpha_ = false;
  bool premultiplied_ = false;
  bool min_is_white_ = false;
  bool alpha_written_ = false;        // read_samples already set opaque alpha
  std::vector<uint8_t> colormap_;     // palette: 3 bytes per entry
  std::vector<uint8_t> extra_alpha_;  // CMYK with alpha: the fifth channel
  RgbaImage image_;
  ColourTag colour_;
  std::unique_ptr<RowConverter> converter_;  // colour rows straight to the display
  std::vector<double> lab_block_;            // L*a*b* of one strip or tile for the converter
};

uint64_t TiffDecoder::raw_strile_estimate() const {
  const uint32_t count = TIFFIsTiled(tif_) ? TIFFNumberOfTiles(tif_) : TIFFNumberOfStrips(tif_);
  uint64_t largest = 0;
  for (uint32_t i = 0; i < count; ++i) largest = std::max(largest, TIFFGetStrileByteCount(tif_, i));
  return std::min(largest, file_size_);
}

// Given a buffer that holds a whole strip or tile, libtiff reads uncompressed data straight into
// it: as many bytes as the strile's rows take, from its offset, without looking at StripByteCounts
// (or TileByteCounts). A damaged file whose counts fall short would then be shown with bytes of
// other striles. Such a strile is read here through libtiff's decoding path instead (the size -1),
// which reads the counted bytes only and refuses the strile with its own text, as libtiff does for
// every file it has mapped into memory.
//
// A picture in one strip has its count checked by libtiff as it reads the directory: when the
// count does not fit the rows, libtiff warns and takes the rows' size instead, which again reads
// whatever follows the strip. That warning refuses an uncompressed file here, in libtiff's words.
Result<void> TiffDecoder::refuse_short_striles() {
  if (compression_ != COMPRESSION_NONE) return Ok{};
  if (messages_.estimated_strip_count) return make_error(std::string(BOGUS_STRIP_COUNT));
  const bool tiled = TIFFIsTiled(tif_);
  const uint32_t count = tiled ? TIFFNumberOfTiles(tif_) : TIFFNumberOfStrips(tif_);
  uint32_t rows_per_strip = height_;
  TIFFGetFieldDefaulted(tif_, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
  rows_per_strip = std::min(std::max(rows_per_strip, 1u), height_);
  const uint32_t strips_per_plane = (height_ - 1) / rows_per_strip + 1;
  const uint64_t block_bytes = tiled ? TIFFTileSize64(tif_) : TIFFStripSize64(tif_);
  std::vector<uint8_t> block;
  for (uint32_t strile = 0; strile < count; ++strile) {
    const uint32_t first_row = strile % strips_per_plane * rows_per_strip;
    const uint64_t needed =
        tiled ? block_bytes : TIFFVStripSize64(tif_, std::min(rows_per_strip, height_ - first_row));
    if (needed == 0 || TIFFGetStrileByteCount(tif_, strile) >= needed) continue;
    if (block.empty()) {
      if (!charge(block_bytes)) return make_error(TEXT_MEMORY_LIMIT);
      block.resize(static_cast<size_t>(block_bytes));
    }
    const tmsize_t got = tiled ? TIFFReadEncodedTile(tif_, strile, block.data(), -1)
                               : TIFFReadEncodedStrip(tif_, strile, block.data(), -1);
    if (got < 0) return libtiff_error(TEXT_TIFF_READ);
  }
  return Ok{};
}

// libtiff reads a strile's compressed bytes into one buffer that it grows to the largest size
// met (at most what the file holds).
bool TiffDecoder::charge_raw_strile(uint32_t strile) {
  const uint64_t bytes = std::min(TIFFGetStrileByteCount(tif_, strile), file_size_);
  if (bytes <= raw_charged_) return true;
  if (!charge(bytes - raw_charged_)) return false;
  raw_charged_ = bytes;
  return true;
}

Result<void> TiffDecoder::read_fields() {
  TIFFGetFieldDefaulted(tif_, TIFFTAG_BITSPERSAMPLE, &bits_);
  TIFFGetFieldDefaulted(tif_, TIFFTAG_SAMPLESPERPIXEL, &samples_);
  TIFFGetFieldDefaulted(tif_, TIFFTAG_SAMPLEFORMAT, &format_);
  TIFFGetFieldDefaulted(tif_, TIFFTAG_PLANARCONFIG, &planar_);
  TIFFGetFieldDefaulted(tif_, TIFFTAG_COMPRESSION, &compression_);
  if (!TIFFGetField(tif_, TIFFTAG_PHOTOMETRIC, &photometric_)) {
    photometric_ = samples_ >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
  }
  if (compression_ == COMPRESSION_JPEG && photometric_ == PHOTOMETRIC_YCBCR &&
      planar_ == PLANARCONFIG_CONTIG) {
    // Let the JPEG codec convert YCbCr (and undo subsampling); rows then read as RGB.
    if (TIFFSetField(tif_, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB) != 1) {
      return libtiff_error(TEXT_TIFF_JPEG_COLOUR);
    }
    photometric_ = PHOTOMETRIC_RGB;
  }
  uint16_t ink_set = INKSET_CMYK;
  TIFFGetFieldDefaulted(tif_, TIFFTAG_INKSET, &ink_set);
  switch (photometric_) {
    case PHOTOMETRIC_MINISWHITE:
      min_is_white_ = true;
      [[fallthrough]];
    case PHOTOMETRIC_MINISBLACK:
      model_ = Model::Grey;
      base_channels_ = 1;
      break;
    case PHOTOMETRIC_RGB:
      model_ = Model::Rgb;
      base_channels_ = 3;
      break;
    case PHOTOMETRIC_PALETTE:
      model_ = Model::Palette;
      base_channels_ = 1;
      break;
    case PHOTOMETRIC_SEPARATED:
      if (ink_set == INKSET_CMYK) {
        model_ = Model::Cmyk;
        base_channels_ = 4;
      }
      break;
    case PHOTOMETRIC_CIELAB:
    case PHOTOMETRIC_ICCLAB:
      if ((bits_ == 8 || bits_ == 16) && format_ != SAMPLEFORMAT_IEEEFP &&
          planar_ == PLANARCONFIG_CONTIG) {
        model_ = Model::Lab;
        base_channels_ = 3;
      }
      break;
    default:
      break;
  }
  if (model_ != Model::Other && samples_ < base_channels_) model_ = Model::Other;
  if (model_ == Model::Palette && (bits_ > 16 || format_ == SAMPLEFORMAT_IEEEFP)) {
    return make_error(TEXT_TIFF_PALETTE_BITS + std::to_string(bits_) + TEXT_TIFF_PALETTE_BITS_END);
  }
  if (model_ != Model::Other) {
    uint16_t extra_count = 0;
    uint16_t* extra_types = nullptr;
    if (TIFFGetField(tif_, TIFFTAG_EXTRASAMPLES, &extra_count, &extra_types) && extra_count > 0 &&
        samples_ > base_channels_) {
      has_alpha_ =
          extra_types[0] == EXTRASAMPLE_ASSOCALPHA || extra_types[0] == EXTRASAMPLE_UNASSALPHA;
      premultiplied_ = extra_types[0] == EXTRASAMPLE_ASSOCALPHA;
    } else if (model_ == Model::Rgb && samples_ == 4 && extra_count == 0) {
      // A fourth sample that no ExtraSamples tag describes is alpha to libtiff's RGBA interface
      // and to most readers, which take it as straight (unassociated) alpha; so is it here.
      has_alpha_ = true;
    }
    if (format_ != SAMPLEFORMAT_UINT && format_ != SAMPLEFORMAT_VOID &&
        format_ != SAMPLEFORMAT_INT && format_ != SAMPLEFORMAT_IEEEFP) {
      return make_error(TEXT_TIFF_SAMPLE_FORMAT + std::to_string(format_) + TEXT_NOT_SUPPORTED);
    }
  }
  return Ok{};
}

Result<void> TiffDecoder::read_colormap() {
  uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
  if (!TIFFGetField(tif_, TIFFTAG_COLORMAP, &red, &green, &blue) || !red || !green || !blue) {
    return libtiff_error(TEXT_TIFF_NO_COLOUR_MAP);
  }
  const size_t entries = size_t{1} << bits_;
  // Some writers store 8-bit values in the 16-bit colour map; take those as they are.
  bool eight_bit = true;
  for (size_t i = 0; i < entries && eight_bit; ++i) {
    eight_bit = red[i] < 256 && green[i] < 256 && blue[i] < 256;
  }
  if (!charge(entries * 3)) return make_error(TEXT_MEMORY_LIMIT);
  colormap_.resize(entries * 3);
  for (size_t i = 0; i < entries; ++i) {
    const uint16_t c[3] = {red[i], green[i], blue[i]};
    for (size_t k = 0; k < 3; ++k) {
      colormap_[i * 3 + k] =
          static_cast<uint8_t>(eight_bit ? c[k] : (uint32_t{c[k]} * 255 + 32767) / 65535);
    }
  }
  return Ok{};
}

void TiffDecoder::read_profile() {
  uint32_t size = 0;
  const void* data = nullptr;
  colour_.grey = model_ == Model::Grey;
  if (!TIFFGetField(tif_, TIFFTAG_ICCPROFILE, &size, &data) || data == nullptr || size == 0 ||
      size > MAX_ICC_PROFILE_SIZE || !charge(size)) {
    return;
  }
  const auto* bytes = static_cast<const uint8_t*>(data);
  colour_.icc.assign(bytes, bytes + size);
}

// Chooses the converter that takes rows to the display before their samples are reduced to 8
// bits: L*a*b* always, one-plane 16-bit or floating-point grey, RGB and CMYK when they are to be
// converted at all. Everything else is converted after the reduction.
void TiffDecoder::prepare_colour(SampleKind kind) {
  const bool separate = planar_ == PLANARCONFIG_SEPARATE && samples_ > 1;
  if (separate) return;
  const uint32_t extra = samples_ - base_channels_;
  if (model_ == Model::Lab) {
    converter_ = RowConverter::make(colour_, WideLayout::Lab, 0);
    return;
  }
  const bool wide16 = bits_ == 16 && kind == SampleKind::Unsigned;
  const bool floating = kind == SampleKind::Float;
  if (!wide16 && !floating) return;
  std::optional<WideLayout> layout;
  if (model_ == Model::Rgb) {
    layout = wide16        ? WideLayout::Rgb16
             : bits_ == 16 ? WideLayout::RgbHalf
             : bits_ == 32 ? WideLayout::RgbFloat
                           : WideLayout::RgbDouble;
  } else if (model_ == Model::Grey && !min_is_white_) {
    layout = wide16        ? WideLayout::Grey16
             : bits_ == 16 ? WideLayout::GreyHalf
             : bits_ == 32 ? WideLayout::GreyFloat
                           : WideLayout::GreyDouble;
  } else if (model_ == Model::Cmyk && wide16) {
    layout = WideLayout::Cmyk16;
  }
  if (layout) converter_ = RowConverter::make(colour_, *layout, extra);
}

// The colour samples of one strip or tile (one plane) through the converter into RGBA.
void TiffDecoder::convert_block(const uint8_t* block, uint64_t row_bytes, uint32_t rows,
                                uint32_t columns, uint8_t* out) {
  const size_t out_stride = size_t{width_} * 4;
  if (model_ != Model::Lab) {
    converter_->convert(block, row_bytes, out, out_stride, columns, rows);
    return;
  }
  // TIFF 6.0 section 23: CIELab stores L* over the unsigned range and a*, b* as signed integers
  // (16-bit: units of 1/256); ICCLab (Adobe technote 4) stores a*, b* with an offset of 128.
  const bool icc = photometric_ == PHOTOMETRIC_ICCLAB;
  double* lab = lab_block_.data();
  for (uint32_t r = 0; r < rows; ++r) {
    const uint8_t* row = block + r * row_bytes;
    for (uint32_t i = 0; i < columns; ++i, lab += 3) {
      const uint64_t base = uint64_t{i} * samples_;
      if (bits_ == 8) {
        const uint8_t* p = row + base;
        lab[0] = p[0] * 100.0 / 255.0;
        lab[1] = icc ? p[1] - 128.0 : static_cast<int8_t>(p[1]);
        lab[2] = icc ? p[2] - 128.0 : static_cast<int8_t>(p[2]);
      } else {
        uint16_t v[3];
        std::memcpy(v, row + base * 2, sizeof v);
        lab[0] = v[0] * 100.0 / 65535.0;
        lab[1] = icc ? v[1] / 257.0 - 128.0 : static_cast<int16_t>(v[1]) / 256.0;
        lab[2] = icc ? v[2] / 257.0 - 128.0 : static_cast<int16_t>(v[2]) / 256.0;
      }
    }
  }
  converter_->convert(lab_block_.data(), size_t{columns} * 3 * sizeof(double), out, out_stride,
                      columns, rows);
}

// Strips of a compression whose strips libtiff decodes on their own, every one of them inside the
// file, in a picture large enough to be worth threads: they can be decoded side by side.
bool TiffDecoder::strips_can_be_shared(uint32_t rows_per_strip) const {
#if defined(_WIN32)
  (void)rows_per_strip;
  return false;
#else
  if (fd_ < 0 || uint64_t{width_} * height_ < SHARED_STRIPS_MIN_PIXELS) return false;
  if (compression_ != COMPRESSION_NONE && compression_ != COMPRESSION_LZW &&
      compression_ != COMPRESSION_ADOBE_DEFLATE && compression_ != COMPRESSION_DEFLATE &&
      compression_ != COMPRESSION_PACKBITS) {
    return false;
  }
  const uint32_t strips = TIFFNumberOfStrips(tif_);
  if (strips < 2 || uint64_t{strips} * rows_per_strip < height_) return false;
  for (uint32_t i = 0; i < strips; ++i) {
    int error = 0;
    const uint64_t offset = TIFFGetStrileOffsetWithErr(tif_, i, &error);
    const uint64_t bytes = TIFFGetStrileByteCountWithErr(tif_, i, &error);
    if (error != 0 || bytes == 0 || offset > file_size_ || bytes > file_size_ - offset)
      return false;
  }
  return true;
#endif
}

// 8-bit RGB(A) strips decoded on up to SHARED_STRIPS_MAX_THREADS threads, each with a TIFF reader
// of its own on the file and a band of consecutive strips. A failure is reported as the
// one-thread decode would report it: that of the first strip that fails.
Result<void> TiffDecoder::read_shared_strips(uint64_t block_bytes, uint64_t row_bytes,
                                             uint32_t rows_per_strip, uint32_t per_pixel) {
#if defined(_WIN32)
  (void)block_bytes;
  (void)row_bytes;
  (void)rows_per_strip;
  (void)per_pixel;
  return make_error(TEXT_TIFF_STRIPS_NOT_SHARED);
#else
  const uint32_t strips = TIFFNumberOfStrips(tif_);
  const uint64_t pixels = uint64_t{width_} * height_;
  const auto threads = static_cast<uint32_t>(std::min<uint64_t>(
      {std::max(1u, std::thread::hardware_concurrency()), SHARED_STRIPS_MAX_THREADS,
       pixels / (SHARED_STRIPS_MIN_PIXELS / 2), strips}));
  // Each thread holds a strip's decoded bytes and libtiff's buffer for its compressed bytes.
  if (!charge(uint64_t{threads} * (block_bytes + raw_strile_estimate()))) {
    return make_error(TEXT_MEMORY_LIMIT);
  }
  uint8_t* const out = grow_pixels(image_.pixels, size_t{width_} * height_ * 4);

  struct Failure {
    uint32_t strip = UINT32_MAX;
    std::string text;
  };
  std::vector<Failure> failures(threads);
  const bool alpha = has_alpha_;
  // Every thread looks at the load's cancel flag before each of its strips: the helpers open a
  // cancel scope over this thread's (load_cancel.hpp).
  const FrameSink* const cancel_sink = current_cancel_sink();
  auto decode_band = [&, this](uint32_t index, uint32_t first, uint32_t end) {
    Failure& failure = failures[index];
    try {
      Messages messages;
      SharedFileHandle handle{fd_, base_, file_size_};
      std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
      if (!options) throw std::bad_alloc();
      TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(),
                                          static_cast<tmsize_t>(DECODE_MEMORY_LIMIT));
      TIFFOpenOptionsSetErrorHandlerExtR(options.get(), capture_error, &messages);
      TIFFOpenOptionsSetWarningHandlerExtR(options.get(), capture_warning, &messages);
      std::unique_ptr<TIFF, TiffCloser> tif(
          TIFFClientOpenExt("TIFF", "rm", &handle, shared_read_proc, write_proc, shared_seek_proc,
                            close_proc, shared_size_proc, map_proc, unmap_proc, options.get()));
      if (!tif) {
        failure = {first, messages.first_error.empty() ? TEXT_TIFF_NOT_TIFF : messages.first_error};
        return;
      }
      std::vector<uint8_t> block(static_cast<size_t>(block_bytes));
      for (uint32_t strip = first; strip < end; ++strip) {
        if (load_cancelled()) {
          failure = {strip, TEXT_LOAD_CANCELLED};
          return;
        }
        const uint32_t y0 = strip * rows_per_strip;
        if (y0 >= height_) break;
        const uint32_t rows = std::min(rows_per_strip, height_ - y0);
        const tmsize_t got = TIFFReadEncodedStrip(tif.get(), strip, block.data(),
                                                  static_cast<tmsize_t>(block_bytes));
        if (got < 0 || handle.last_errno != 0) {
          failure = {strip, handle.last_errno != 0         ? os_error_text(handle.last_errno)
                            : messages.first_error.empty() ? std::string(TEXT_TIFF_READ)
                                                           : messages.first_error};
          return;
        }
        if (!messages.damage.empty()) {
          failure = {strip, messages.damage};
          return;
        }
        if (static_cast<uint64_t>(got) < uint64_t{rows} * row_bytes) {
          failure = {strip,
                     TEXT_TIFF_SHORT_STRIP + std::to_string(strip) + TEXT_TIFF_SHORT_BLOCK_END};
          return;
        }
        for (uint32_t r = 0; r < rows; ++r) {
          const uint8_t* in = block.data() + r * row_bytes;
          uint8_t* pixel = out + (size_t{y0} + r) * width_ * 4;
          for (uint32_t i = 0; i < width_; ++i, in += per_pixel, pixel += 4) {
            pixel[0] = in[0];
            pixel[1] = in[1];
            pixel[2] = in[2];
            pixel[3] = alpha ? in[3] : 255;
          }
        }
      }
    } catch (const std::bad_alloc&) {
      failure = {first, TEXT_MEMORY_LIMIT};
    }
  };

  const uint32_t band = (strips + threads - 1) / threads;
  {
    // Every helper is joined before the buffers it writes go, also when this thread throws.
    base::JoinedThreads helpers;
    uint32_t started = 1;
    for (; started < threads && started * band < strips; ++started) {
      try {
        helpers.start([&, started] {
          const CancelScope cancel(cancel_sink);
          decode_band(started, started * band, std::min(strips, (started + 1) * band));
        });
      } catch (const std::system_error&) {
        break;  // no more threads: this one takes the bands left
      }
    }
    decode_band(0, 0, std::min(strips, band));
    for (uint32_t i = started; i < threads && i * band < strips; ++i) {
      decode_band(i, i * band, std::min(strips, (i + 1) * band));
    }
  }
  const Failure* first_failure = nullptr;
  for (const Failure& f : failures) {
    if (f.strip != UINT32_MAX && (first_failure == nullptr || f.strip < first_failure->strip)) {
      first_failure = &f;
    }
  }
  if (first_failure != nullptr) {
    if (first_failure->text.find("byte limit defined in open options") != std::string::npos) {
      return make_error(TEXT_MEMORY_LIMIT);
    }
    return make_error(first_failure->text);
  }
  return Ok{};
#endif
}

// Reads every strip or tile, converting the needed samples straight into the RGBA buffer: grey in
// slot 0, RGB in 0-2, CMYK in 0-3, palette indices in 0-1; alpha in 3 (CMYK: extra_alpha_).
Result<void> TiffDecoder::read_samples() {
  const SampleKind kind = format_ == SAMPLEFORMAT_IEEEFP ? SampleKind::Float
                          : format_ == SAMPLEFORMAT_INT  ? SampleKind::Signed
                                                         : SampleKind::Unsigned;
  const SampleConverter convert(kind, bits_);
  if (!convert.valid()) {
    return make_error(
        TEXT_TIFF_SAMPLES + std::to_string(bits_) +
        (kind == SampleKind::Float ? TEXT_TIFF_SAMPLES_FLOAT : TEXT_TIFF_SAMPLES_INTEGER));
  }
  prepare_colour(kind);
  if (model_ == Model::Lab && !converter_) return make_error(TEXT_TIFF_LAB);
  if (converter_) colour_.converted = true;
  const bool separate = planar_ == PLANARCONFIG_SEPARATE && samples_ > 1;
  const uint32_t per_pixel = separate ? 1 : samples_;  // samples of one pixel within a block row
  const bool tiled = TIFFIsTiled(tif_);
  uint32_t block_width = width_, block_height = 0;
  uint64_t block_bytes = 0, row_bytes = 0;
  if (tiled) {
    TIFFGetField(tif_, TIFFTAG_TILEWIDTH, &block_width);
    TIFFGetField(tif_, TIFFTAG_TILELENGTH, &block_height);
    block_bytes = TIFFTileSize64(tif_);
    row_bytes = TIFFTileRowSize64(tif_);
  } else {
    block_height = height_;
    TIFFGetFieldDefaulted(tif_, TIFFTAG_ROWSPERSTRIP, &block_height);
    block_height = std::min(std::max(block_height, 1u), height_);
    block_bytes = TIFFStripSize64(tif_);
    row_bytes = TIFFScanlineSize64(tif_);
  }
  if (block_width == 0 || block_height == 0 || block_bytes == 0 || row_bytes == 0) {
    return libtiff_error(TEXT_TIFF_BAD_LAYOUT);
  }
  if ((uint64_t{block_width} * per_pixel * bits_ + 7) / 8 != row_bytes ||
      row_bytes * block_height > block_bytes) {
    return make_error(TEXT_TIFF_LAYOUT);
  }
  if (!charge(block_bytes)) return make_error(TEXT_MEMORY_LIMIT);
  if (model_ == Model::Lab) {
    const uint64_t lab_bytes = uint64_t{block_width} * block_height * 3 * sizeof(double);
    if (!charge(lab_bytes)) return make_error(TEXT_MEMORY_LIMIT);
    lab_block_.resize(static_cast<size_t>(lab_bytes / sizeof(double)));
  }
  if (model_ == Model::Cmyk && has_alpha_) {
    if (!charge(uint64_t{width_} * height_)) return make_error(TEXT_MEMORY_LIMIT);
    extra_alpha_.assign(size_t{width_} * height_, 255);
  }
  const bool direct_rgb =
      model_ == Model::Rgb && !separate && bits_ == 8 && kind == SampleKind::Unsigned;
  if (direct_rgb && !tiled && !converter_ && strips_can_be_shared(block_height)) {
    alpha_written_ = true;
    return read_shared_strips(block_bytes, row_bytes, block_height, per_pixel);
  }
  std::vector<uint8_t> block(static_cast<size_t>(block_bytes));

  // The samples used: the colour channels, then alpha.
  struct Channel {
    uint16_t sample;
    uint8_t slot;  // 0-3 in the RGBA buffer, 4 for extra_alpha_
  };
  std::vector<Channel> channels;
  for (uint16_t s = 0; s < base_channels_; ++s) channels.push_back({s, static_cast<uint8_t>(s)});
  if (has_alpha_)
    channels.push_back({base_channels_, static_cast<uint8_t>(model_ == Model::Cmyk ? 4 : 3)});

  alpha_written_ = direct_rgb;
  const uint16_t planes = separate ? samples_ : 1;
  for (uint16_t plane = 0; plane < planes; ++plane) {
    std::vector<Channel> here;
    for (const auto& c : channels) {
      if (!separate || c.sample == plane) here.push_back(c);
    }
    if (here.empty()) continue;
    for (uint32_t y0 = 0; y0 < height_; y0 += block_height) {
      // The picture grows with the rows read (the first plane reaches every row).
      grow_pixels(image_.pixels,
                  size_t{width_} * 4 * std::min<uint64_t>(height_, uint64_t{y0} + block_height));
      for (uint32_t x0 = 0; x0 < width_; x0 += block_width) {
        const uint32_t strile =
            tiled ? TIFFComputeTile(tif_, x0, y0, 0, plane) : TIFFComputeStrip(tif_, y0, plane);
        if (!charge_raw_strile(strile)) return make_error(TEXT_MEMORY_LIMIT);
        const tmsize_t got = tiled ? TIFFReadEncodedTile(tif_, strile, block.data(),
                                                         static_cast<tmsize_t>(block_bytes))
                                   : TIFFReadEncodedStrip(tif_, strile, block.data(),
                                                          static_cast<tmsize_t>(block_bytes));
        if (got < 0) return libtiff_error(TEXT_TIFF_READ);
        if (!messages_.damage.empty()) return make_error(messages_.damage);
        const uint32_t rows = std::min(block_height, height_ - y0);
        // The last strip holds only the rows left (that shortness is natural); every row the
        // picture needs must be there.
        const uint64_t needed = tiled ? block_bytes : uint64_t{rows} * row_bytes;
        if (static_cast<uint64_t>(got) < needed) {
          return make_error(std::string(tiled ? TEXT_TIFF_SHORT_TILE : TEXT_TIFF_SHORT_STRIP) +
                            std::to_string(strile) + TEXT_TIFF_SHORT_BLOCK_END);
        }
        const uint32_t columns = std::min(block_width, width_ - x0);
        if (converter_) {
          convert_block(block.data(), row_bytes, rows, columns,
                        image_.pixels.data() + (size_t{y0} * width_ + x0) * 4);
        }
        for (uint32_t r = 0; r < rows; ++r) {
          const uint8_t* row = block.data() + r * row_bytes;
          const size_t pixel_index = size_t{y0 + r} * width_ + x0;
          if (converter_) {
            // The colour samples went through lcms2 above; only alpha is left.
            for (const auto& c : here) {
              if (c.sample < base_channels_) continue;
              const uint64_t first = separate ? 0 : c.sample;
              convert.to_8bit(row, first, per_pixel, columns,
                              c.slot == 4 ? extra_alpha_.data() + pixel_index
                                          : image_.pixels.data() + pixel_index * 4 + c.slot,
                              c.slot == 4 ? 1 : 4);
            }
            continue;
          }
          if (direct_rgb) {
            // The common case, 8-bit unsigned RGB(A) in one plane: copy, no table.
            const uint8_t* in = row;
            uint8_t* out = image_.pixels.data() + pixel_index * 4;
            for (uint32_t i = 0; i < columns; ++i, in += per_pixel, out += 4) {
              out[0] = in[0];
              out[1] = in[1];
              out[2] = in[2];
              out[3] = has_alpha_ ? in[3] : 255;
            }
            continue;
          }
          for (const auto& c : here) {
            const uint64_t first = separate ? 0 : c.sample;
            if (c.slot == 4) {
              convert.to_8bit(row, first, per_pixel, columns, extra_alpha_.data() + pixel_index, 1);
            } else if (model_ == Model::Palette && c.slot == 0) {
              convert.to_index(row, first, per_pixel, columns,
                               image_.pixels.data() + pixel_index * 4, 4);
            } else {
              convert.to_8bit(row, first, per_pixel, columns,
                              image_.pixels.data() + pixel_index * 4 + c.slot, 4);
            }
          }
        }
      }
    }
  }
  return Ok{};
}

// The slots read_samples filled become straight-alpha RGBA.
void TiffDecoder::finish_pixels() {
  uint8_t* p = image_.pixels.data();
  const size_t count = size_t{width_} * height_;
  if (model_ == Model::Cmyk && !colour_.converted) {
    colour_.converted = convert_cmyk_to_display(p, count, false, colour_);
  }
  if (model_ == Model::Cmyk && colour_.converted) {
    for (size_t i = 0; i < count; ++i) p[i * 4 + 3] = has_alpha_ ? extra_alpha_[i] : 255;
  }
  switch (colour_.converted ? Model::Other : model_) {
    case Model::Grey:
      for (size_t i = 0; i < count; ++i, p += 4) {
        const uint8_t g = min_is_white_ ? static_cast<uint8_t>(255 - p[0]) : p[0];
        p[0] = p[1] = p[2] = g;
      }
      break;
    case Model::Palette:
      for (size_t i = 0; i < count; ++i, p += 4) {
        const size_t index = size_t{p[0]} | (size_t{p[1]} << 8);
        const uint8_t* c = colormap_.data() + index * 3;
        p[0] = c[0];
        p[1] = c[1];
        p[2] = c[2];
      }
      break;
    case Model::Cmyk:
      for (size_t i = 0; i < count; ++i, p += 4) {
        const uint32_t k = 255u - p[3];
        for (int ch = 0; ch < 3; ++ch)
          p[ch] = static_cast<uint8_t>(((255u - p[ch]) * k + 127) / 255);
        p[3] = has_alpha_ ? extra_alpha_[i] : 255;
      }
      // Our formula's result is plain RGB: the CMYK profile no longer describes it.
      colour_.icc.clear();
      break;
    default:
      break;
  }
  p = image_.pixels.data();
  if (!has_alpha_) {
    if (!alpha_written_) {
      for (size_t i = 0; i < count; ++i, p += 4) p[3] = 255;
    }
  } else if (premultiplied_) {
    for (size_t i = 0; i < count; ++i, p += 4) {
      const uint32_t a = p[3];
      for (int ch = 0; ch < 3; ++ch) {
        p[ch] =
            a == 0 ? 0 : static_cast<uint8_t>(std::min<uint32_t>(255, (p[ch] * 255u + a / 2) / a));
      }
    }
  }
}

Result<void> TiffDecoder::read_rgba_interface() {
  char message[1024] = {};
  if (!TIFFRGBAImageOK(tif_, message)) {
    return make_error(message[0] ? message : TEXT_TIFF_NOT_RGBA);
  }
  // The interface reads one strip or tile (per plane) at a time.
  const uint64_t block = TIFFIsTiled(tif_) ? TIFFTileSize64(tif_) : TIFFStripSize64(tif_);
  const uint64_t planes = planar_ == PLANARCONFIG_SEPARATE ? samples_ : 1;
  if (!charge(block * planes) || !charge(raw_strile_estimate()))
    return make_error(TEXT_MEMORY_LIMIT);
  TIFFRGBAImage rgba{};
  // Stop at the first strip or tile that cannot be read, instead of leaving its rows unset.
  if (!TIFFRGBAImageBegin(&rgba, tif_, 1, message)) {
    return make_error(message[0] ? message : TEXT_TIFF_NOT_RGBA);
  }
  // Ask for the stored orientation: no flips, rows top to bottom as in the file.
  rgba.req_orientation = rgba.orientation;
  const bool associated = rgba.alpha != 0;  // the interface hands out premultiplied colours
  static_assert(std::endian::native == std::endian::little,
                "TIFFRGBAImageGet packs ABGR words: little-endian bytes are R, G, B, A");
  const int ok =
      TIFFRGBAImageGet(&rgba, reinterpret_cast<uint32_t*>(image_.pixels.data()), width_, height_);
  TIFFRGBAImageEnd(&rgba);
  if (!ok) return libtiff_error(TEXT_TIFF_READ);
  if (!messages_.damage.empty()) return make_error(messages_.damage);
  if (associated) {
    model_ = Model::Rgb;
    has_alpha_ = true;
    premultiplied_ = true;
    finish_pixels();
  }
  return Ok{};
}

Result<RasterPicture> TiffDecoder::run() {
  if (!TIFFGetField(tif_, TIFFTAG_IMAGEWIDTH, &width_) ||
      !TIFFGetField(tif_, TIFFTAG_IMAGELENGTH, &height_)) {
    return libtiff_error(TEXT_TIFF_NO_SIZE);
  }
  if (!within_side_limit(width_, height_)) return make_error(TEXT_SIZE_LIMIT);
  if (width_ == 0 || height_ == 0) return make_error(TEXT_TIFF_NO_PIXELS);
  uint16_t orientation = ORIENTATION_TOPLEFT;
  TIFFGetField(tif_, TIFFTAG_ORIENTATION, &orientation);
  if (orientation < 1 || orientation > 8) orientation = 1;

  if (auto r = read_fields(); !r) return make_error(r.error());
  if (auto r = refuse_short_striles(); !r) return make_error(r.error());
  read_profile();
  if (model_ == Model::Palette) {
    if (auto r = read_colormap(); !r) return make_error(r.error());
  }
  image_.width = width_;
  image_.height = height_;
  if (model_ == Model::Other) {
    image_.pixels.assign(size_t{width_} * height_ * 4, 0);
    if (auto r = read_rgba_interface(); !r) return make_error(r.error());
  } else {
    // Read strip by strip from the top: a file that claims a huge picture and ends early costs only
    // the rows it held.
    const size_t bytes = size_t{width_} * height_ * 4;
    image_.pixels = reserve_pixels(bytes);
    if (auto r = read_samples(); !r) return make_error(r.error());
    grow_pixels(image_.pixels, bytes);  // every row was reached; this only makes sure
    finish_pixels();
  }
  return RasterPicture{std::move(image_), orientation, std::move(colour_)};
}

}  // namespace

Result<RasterPicture> decode_tiff_file(std::FILE* file, MemoryBudget& budget) {
  install_global_handlers();
  Messages messages;
  struct Scope {
    explicit Scope(Messages* m) { current_messages = m; }
    ~Scope() { current_messages = nullptr; }
  } scope(&messages);

  // Measured by seeking, which also works for streams without a descriptor (fmemopen).
  const off_t start = ftello(file);
  if (start < 0 || fseeko(file, 0, SEEK_END) != 0) return make_error(os_error_text(errno));
  const off_t end = ftello(file);
  if (end < 0 || fseeko(file, start, SEEK_SET) != 0) return make_error(os_error_text(errno));
  FileHandle handle{file, start, end > start ? static_cast<uint64_t>(end - start) : 0};
  std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
  if (!options) return make_error(TEXT_MEMORY_LIMIT);
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(DECODE_MEMORY_LIMIT));
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), capture_error, &messages);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), capture_warning, &messages);

  // Given back once the file is closed (declared before it, so released after it).
  struct DirectoryCharge {
    MemoryBudget& budget;
    const uint64_t& bytes;
    ~DirectoryCharge() { budget.release(bytes); }
  } directory_charge{budget, handle.directory_bytes};
  handle.directory_budget = &budget;

  try {
    std::unique_ptr<TIFF, TiffCloser> tif(
        TIFFClientOpenExt("TIFF", "rm", &handle, read_proc, write_proc, seek_proc, close_proc,
                          size_proc, map_proc, unmap_proc, options.get()));
    handle.directory_budget = nullptr;  // pixel data is charged by the decoder
    if (handle.directory_over_budget) return make_error(TEXT_MEMORY_LIMIT);
    if (handle.last_errno != 0) return make_error(os_error_text(handle.last_errno));
    if (!tif) {
      return make_error(messages.first_error.empty() ? TEXT_TIFF_NOT_TIFF : messages.first_error);
    }
    if (!messages.damage.empty()) return make_error(messages.damage);
    TiffDecoder decoder(tif.get(), messages, budget, handle.size);
    // A stream without a descriptor (fmemopen) is read on this thread only.
    const int fd = fileno(file);
    if (fd >= 0) decoder.share_file(fd, start);
    auto picture = decoder.run();
    if (handle.last_errno != 0) return make_error(os_error_text(handle.last_errno));
    return picture;
  } catch (const std::bad_alloc&) {
    return make_error(TEXT_MEMORY_LIMIT);
  }
}

}  // namespace orvane::decode
