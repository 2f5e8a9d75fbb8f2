// JPEG (ITU T.81) through libjpeg-turbo: baseline, extended, progressive and arithmetic-coded
// files, any chroma subsampling, grey, RGB, YCbCr, CMYK and YCCK. Rows are decoded straight into
// the final RGBA8 buffer (JCS_EXT_RGBA; CMYK is converted in place afterwards).
//
// libjpeg reports fatal errors through error_exit, which must not return. Ours longjmps back to
// the setjmp in one of the two stage functions below; those hold only trivially destructible
// locals, so the jump skips no destructor. Warnings and messages are kept, never printed.
//
// Data that ends early: libjpeg supplies an end-of-image marker where the file ends and carries on
// with a warning, padding whatever is missing, so a cut-off file would decode to a picture whose
// lower part is grey. Our source manager notes where the file ended, and the decode fails with
// libjpeg's own "Premature end of JPEG file" when scan data was still due: the Huffman decoder
// needed bits past the end, a restart marker was missing, or a component or a progressive
// refinement never arrived. A file complete but for its end marker, or with stray bytes between
// markers (as some cameras write them), still decodes. An end marker met whole rows of blocks
// before the end of a scan fails with libjpeg's text for it too. Arithmetic-coded data legitimately
// ends early (the decoder pads it with zeros), so for those files only whole missing scans count.
#include <cerrno>
#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE declared first
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <jpeglib.h>
// jerror.h builds on jpeglib.h.
#include <jerror.h>

#include "base/os_error.hpp"
#include "decode/colour/colour_profile.hpp"
#include "decode/colour/colour_transform.hpp"
#include "decode/exif.hpp"
#include "decode/formats/jpeg/jpeg.hpp"
#include "decode/pixels/pixel_buffer.hpp"
#include "decode/pixels/resample.hpp"
#include "decode/raster_picture.hpp"
#include "decode/read/load_cancel.hpp"
#include "decode/sizing.hpp"
#include "decode/texts.hpp"

namespace orvane::decode {
namespace {

// A progressive file is a sequence of scans, and every scan is a pass over the whole picture; a
// hostile file can repeat refinement scans to keep the decoder busy for minutes. Encoders write
// about ten (libjpeg's simple progression script has ten for YCbCr); libjpeg-turbo's documentation
// suggests capping the count through the progress monitor.
constexpr int MAX_SCANS = 256;

struct ErrorState {
  jpeg_error_mgr manager;  // first, so the j_common_ptr's err can be cast back
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// Longest APP1 payload: the 16-bit segment length counts itself.
constexpr size_t MAX_APP1_DATA = 65533;

// Bytes read from the file at a time. libjpeg-turbo's Huffman decoder takes its fast path only
// while the buffer holds at least 512 bytes for every block of the MCU (3 KiB for 4:2:0 colour);
// with a buffer of a few KiB (libjpeg's stdio source reads 4096) most MCUs go the slow way.
constexpr size_t SOURCE_BUFFER_SIZE = size_t{64} << 10;

struct Source {
  jpeg_source_mgr manager;  // first, so info->src can be cast back
  std::FILE* file;
  bool start_of_file;
  bool ended;  // the file has ended and the end-of-image marker was supplied in its place
  char eof_message[JMSG_LENGTH_MAX];  // libjpeg's warning text for that
  JOCTET* buffer;                     // SOURCE_BUFFER_SIZE bytes, owned by the caller
};

struct Session {
  jpeg_decompress_struct info;
  ErrorState error;
  jpeg_progress_mgr progress;
  Source source;
  bool created;
  // The first APP1 segment holding EXIF data ("Exif\0\0" and a TIFF structure). Other APP1
  // segments (XMP and the like) are skipped, so a file full of them costs no memory.
  uint8_t exif[MAX_APP1_DATA];
  size_t exif_length;
  IccSegments* icc;       // APP2 ICC profile segments, owned by the caller
  JOCTET* source_buffer;  // SOURCE_BUFFER_SIZE bytes, owned by the caller
};

[[noreturn]] void on_error_exit(j_common_ptr common) {
  auto* error = reinterpret_cast<ErrorState*>(common->err);
  if (error->manager.msg_code == JERR_NO_BACKING_STORE) {
    // The coefficient buffer did not fit into max_memory_to_use.
    std::snprintf(error->message, sizeof error->message, "%s", TEXT_MEMORY_LIMIT);
  } else if (error->manager.msg_code == JERR_IMAGE_TOO_BIG) {
    // Sides above libjpeg's own 65500 are above our limit too; report them alike.
    std::snprintf(error->message, sizeof error->message, "%s", TEXT_SIZE_LIMIT);
  } else {
    error->manager.format_message(common, error->message);
  }
  std::longjmp(error->jump, 1);
}

void on_output_message(j_common_ptr common) {
  auto* error = reinterpret_cast<ErrorState*>(common->err);
  error->manager.format_message(common, error->message);
}

[[noreturn]] void fail_with(j_common_ptr common, const char* text) {
  auto* error = reinterpret_cast<ErrorState*>(common->err);
  std::snprintf(error->message, sizeof error->message, "%s", text);
  std::longjmp(error->jump, 1);
}

// Warnings (corrupt data that the decoder recovers from) and trace messages stay silent; the ones
// that say scan data was still due once the file had ended end the decode.
void on_emit_message(j_common_ptr common, int level) {
  if (level >= 0) return;
  ++common->err->num_warnings;
  auto* info = reinterpret_cast<j_decompress_ptr>(common);
  auto* source = reinterpret_cast<Source*>(info->src);
  const int code = common->err->msg_code;
  if (code == JWRN_JPEG_EOF) {
    common->err->format_message(common, source->eof_message);
  } else if (source->ended && (code == JWRN_HIT_MARKER || code == JWRN_MUST_RESYNC)) {
    fail_with(common, source->eof_message);
  } else if (code == JWRN_HIT_MARKER && info->unread_marker == JPEG_EOI &&
             info->input_iMCU_row + 1 < info->total_iMCU_rows) {
    // The file's own end marker came whole rows of blocks early (a cut file with its end marker
    // put back). Encoders that come a few bits short in the last row are left alone.
    auto* error = reinterpret_cast<ErrorState*>(common->err);
    error->manager.format_message(common, error->message);
    std::longjmp(error->jump, 1);
  }
}

// Source manager over the open file. At the end of the file it supplies an end-of-image marker with
// libjpeg's warning, as libjpeg's own stdio source does, and remembers that it did.
void init_source(j_decompress_ptr info) {
  reinterpret_cast<Source*>(info->src)->start_of_file = true;
}

boolean fill_input_buffer(j_decompress_ptr info) {
  auto* source = reinterpret_cast<Source*>(info->src);
  // libjpeg looks for a marker byte by byte through whatever the file holds, a sparse file of
  // zeros can keep it reading for minutes: a cancelled load stops it here.
  if (load_cancelled()) fail_with(reinterpret_cast<j_common_ptr>(info), TEXT_LOAD_CANCELLED);
  errno = 0;
  size_t got = std::fread(source->buffer, 1, SOURCE_BUFFER_SIZE, source->file);
  if (got == 0) {
    if (std::ferror(source->file)) {
      auto* error = reinterpret_cast<ErrorState*>(info->err);
      {
        // Gone before the jump, which must skip no destructor.
        const std::string text = os_error_text(errno != 0 ? errno : EIO);
        std::snprintf(error->message, sizeof error->message, "%s", text.c_str());
      }
      std::longjmp(error->jump, 1);
    }
    if (source->start_of_file) ERREXIT(info, JERR_INPUT_EMPTY);
    source->ended = true;
    WARNMS(info, JWRN_JPEG_EOF);
    source->buffer[0] = 0xFF;
    source->buffer[1] = JPEG_EOI;
    got = 2;
  }
  source->manager.next_input_byte = source->buffer;
  source->manager.bytes_in_buffer = got;
  source->start_of_file = false;
  return TRUE;
}

void skip_input_data(j_decompress_ptr info, long count) {
  jpeg_source_mgr* source = info->src;
  if (count <= 0) return;
  while (static_cast<size_t>(count) > source->bytes_in_buffer) {
    count -= static_cast<long>(source->bytes_in_buffer);
    fill_input_buffer(info);
  }
  source->next_input_byte += count;
  source->bytes_in_buffer -= static_cast<size_t>(count);
}

void term_source(j_decompress_ptr) {}

void use_file_source(Session* session, std::FILE* file) {
  Source& source = session->source;
  source.file = file;
  source.buffer = session->source_buffer;
  source.manager.init_source = init_source;
  source.manager.fill_input_buffer = fill_input_buffer;
  source.manager.skip_input_data = skip_input_data;
  source.manager.resync_to_restart = jpeg_resync_to_restart;
  source.manager.term_source = term_source;
  source.manager.bytes_in_buffer = 0;
  source.manager.next_input_byte = nullptr;
  session->info.src = &source.manager;
}

// After the file ended early: whether every scan the picture needs was read. A component that no
// scan carried has no quantisation table latched; in a progressive file every coefficient must have
// been refined down to its last bit (coef_bits 0; -1 is never sent).
bool every_scan_arrived(const jpeg_decompress_struct& info) {
  if (info.progressive_mode) {
    if (info.coef_bits == nullptr) return false;
    for (int c = 0; c < info.num_components; ++c) {
      for (int k = 0; k < DCTSIZE2; ++k) {
        if (info.coef_bits[c][k] != 0) return false;
      }
    }
    return true;
  }
  for (int c = 0; c < info.num_components; ++c) {
    if (info.comp_info[c].quant_table == nullptr) return false;
  }
  return true;
}

// Fails the decode when the file ended before every scan was read.
void check_scans_complete(Session* session) {
  if (session->source.ended && !every_scan_arrived(session->info)) {
    fail_with(reinterpret_cast<j_common_ptr>(&session->info), session->source.eof_message);
  }
}

void on_progress(j_common_ptr common) {
  auto* info = reinterpret_cast<j_decompress_ptr>(common);
  if (info->input_scan_number > MAX_SCANS) {
    auto* error = reinterpret_cast<ErrorState*>(common->err);
    std::snprintf(error->message, sizeof error->message, "%s%d%s", TEXT_JPEG_SCANS, MAX_SCANS,
                  TEXT_JPEG_SCANS_END);
    std::longjmp(error->jump, 1);
  }
}

// Reads (out non-null) or passes over count bytes of the current marker through the source
// manager. The source never suspends; at the end of the data it supplies a fake EOI.
boolean consume_marker_bytes(j_decompress_ptr info, uint8_t* out, size_t count) {
  jpeg_source_mgr* source = info->src;
  while (count > 0) {
    if (source->bytes_in_buffer == 0 && !source->fill_input_buffer(info)) return FALSE;
    const size_t n = count < source->bytes_in_buffer ? count : source->bytes_in_buffer;
    if (out != nullptr) {
      std::memcpy(out, source->next_input_byte, n);
      out += n;
    }
    source->next_input_byte += n;
    source->bytes_in_buffer -= n;
    count -= n;
  }
  return TRUE;
}

// APP1 marker processor: keeps the first EXIF segment, skips every other one.
boolean on_app1(j_decompress_ptr info) {
  auto* session = static_cast<Session*>(info->client_data);
  uint8_t length_bytes[2];
  if (!consume_marker_bytes(info, length_bytes, 2)) return FALSE;
  const size_t length = size_t{length_bytes[0]} << 8 | length_bytes[1];
  const size_t data_length = length > 2 ? length - 2 : 0;
  constexpr size_t PREFIX = 6;
  if (session->exif_length != 0 || data_length < PREFIX) {
    return consume_marker_bytes(info, nullptr, data_length);
  }
  if (!consume_marker_bytes(info, session->exif, PREFIX)) return FALSE;
  if (std::memcmp(session->exif, "Exif\0\0", PREFIX) != 0) {
    return consume_marker_bytes(info, nullptr, data_length - PREFIX);
  }
  if (!consume_marker_bytes(info, session->exif + PREFIX, data_length - PREFIX)) return FALSE;
  session->exif_length = data_length;
  return TRUE;
}

// APP2 marker processor: ICC profile segments go to the session's IccSegments, other APP2 data
// (FlashPix and the like) is skipped.
boolean on_app2(j_decompress_ptr info) {
  auto* session = static_cast<Session*>(info->client_data);
  uint8_t head[IccSegments::SIGNATURE_LENGTH + 2];
  if (!consume_marker_bytes(info, head, 2)) return FALSE;
  const size_t length = size_t{head[0]} << 8 | head[1];
  const size_t data_length = length > 2 ? length - 2 : 0;
  if (data_length < sizeof head) return consume_marker_bytes(info, nullptr, data_length);
  if (!consume_marker_bytes(info, head, sizeof head)) return FALSE;
  const size_t rest = data_length - sizeof head;
  if (!IccSegments::is_icc_signature(head)) return consume_marker_bytes(info, nullptr, rest);
  uint8_t* out = session->icc->begin_segment(head[IccSegments::SIGNATURE_LENGTH],
                                             head[IccSegments::SIGNATURE_LENGTH + 1], rest);
  return consume_marker_bytes(info, out, rest);
}

// Stage 1: set up and read the header (up to the first scan).
bool read_header(Session* session, std::FILE* file) {
  jpeg_decompress_struct* info = &session->info;
  info->err = jpeg_std_error(&session->error.manager);
  session->error.manager.error_exit = on_error_exit;
  session->error.manager.output_message = on_output_message;
  session->error.manager.emit_message = on_emit_message;
  session->error.message[0] = '\0';
  if (setjmp(session->error.jump) != 0) return false;
  jpeg_create_decompress(info);
  session->created = true;
  session->progress.progress_monitor = on_progress;
  info->progress = &session->progress;
  info->client_data = session;
  use_file_source(session, file);
  jpeg_set_marker_processor(info, JPEG_APP0 + 1, on_app1);
  jpeg_set_marker_processor(info, JPEG_APP0 + 2, on_app2);
  jpeg_read_header(info, TRUE);
  return true;
}

// Between the stages: the output size at the scale chosen (scale_num / scale_denom).
bool calc_output_size(Session* session) {
  if (setjmp(session->error.jump) != 0) return false;
  jpeg_calc_output_dimensions(&session->info);
  return true;
}

// Rows decoded between two colour bands handed to the conversion threads.
constexpr JDIMENSION COLOUR_BAND_ROWS = 64;

// Stage 2: decode every row into pixels (stride bytes a row, output_components bytes a pixel) at
// the output size of calc_output_size, a buffer made by reserve_pixels that grows with the rows
// decoded.
bool read_rows(Session* session, std::vector<uint8_t>* pixels, size_t stride, JDIMENSION width,
               JDIMENSION height, ColourPipeline* colour) {
  jpeg_decompress_struct* info = &session->info;
  if (setjmp(session->error.jump) != 0) return false;
  jpeg_start_decompress(info);
  // A file of several scans has been read to its end by now (and a single scan carries every
  // component). Checked here: jpeg_finish_decompress frees the tables looked at.
  check_scans_complete(session);
  if (info->output_components != 4 || info->output_width != width ||
      info->output_height != height) {
    std::snprintf(session->error.message, sizeof session->error.message, "%s",
                  TEXT_JPEG_OUTPUT_LAYOUT);
    return false;
  }
  JDIMENSION converted_rows = 0;  // rows already queued for colour conversion
  while (info->output_scanline < info->output_height) {
    JSAMPROW rows[16];
    JDIMENSION count = info->output_height - info->output_scanline;
    if (count > 16) count = 16;
    uint8_t* start = grow_pixels(*pixels, (size_t{info->output_scanline} + count) * stride);
    for (JDIMENSION i = 0; i < count; ++i) {
      rows[i] = start + (size_t{info->output_scanline} + i) * stride;
    }
    if (jpeg_read_scanlines(info, rows, count) == 0) {
      std::snprintf(session->error.message, sizeof session->error.message, "%s", TEXT_JPEG_NO_ROWS);
      return false;
    }
    // libjpeg hands out as many rows as its upsampling has ready, not always in even steps.
    if (colour != nullptr && (info->output_scanline - converted_rows >= COLOUR_BAND_ROWS ||
                              info->output_scanline == info->output_height)) {
      colour->submit(pixels->data() + size_t{converted_rows} * stride,
                     size_t{info->output_scanline - converted_rows} * info->output_width);
      converted_rows = info->output_scanline;
    }
  }
  jpeg_finish_decompress(info);
  return true;
}

struct SessionGuard {
  Session* session;
  ~SessionGuard() {
    if (session->created) jpeg_destroy_decompress(&session->info);
  }
};

uint16_t orientation_of(const Session& session) {
  if (session.exif_length == 0) return 1;
  return exif_orientation(std::span<const uint8_t>(session.exif, session.exif_length));
}

// Adobe CMYK and YCCK files (those with an APP14 "Adobe" marker, as Photoshop writes them) store
// inverted ink values: 255 means no ink. Others store plain ink amounts.
void cmyk_to_rgba(uint8_t* pixels, size_t count, bool inverted) {
  for (size_t i = 0; i < count; ++i, pixels += 4) {
    unsigned c = pixels[0], m = pixels[1], y = pixels[2], k = pixels[3];
    if (!inverted) {
      c = 255 - c;
      m = 255 - m;
      y = 255 - y;
      k = 255 - k;
    }
    pixels[0] = static_cast<uint8_t>((c * k + 127) / 255);
    pixels[1] = static_cast<uint8_t>((m * k + 127) / 255);
    pixels[2] = static_cast<uint8_t>((y * k + 127) / 255);
    pixels[3] = 255;
  }
}

// Bytes of the whole-image coefficient buffer a multi-scan file needs (one 64-coefficient block
// of 16-bit values per 8x8 block of every component).
uint64_t coefficient_bytes(const jpeg_decompress_struct& info) {
  uint64_t total = 0;
  for (int i = 0; i < info.num_components; ++i) {
    const jpeg_component_info& component = info.comp_info[i];
    total += uint64_t{component.width_in_blocks} * component.height_in_blocks * sizeof(JBLOCK);
  }
  return total;
}

// The smallest DCT scale M/8 whose output is at least 1.25 times width x height on both sides
// (stored orientation), or the whole picture. DCT scaling keeps each 8 x 8 block's lowest
// frequencies, a low-pass filter of its own, so little above the copy's own limit survives it;
// the area average after it then decides what the copy looks like. A larger margin costs time:
// 6000 x 4000 fitted to 1050 x 700, or to the whole 1100 x 760 window before the first layout,
// decodes at 2/8, whose scaled transforms (2 x 2, and 4 x 4 for 4:2:0 chroma) libjpeg-turbo has
// in SIMD; a margin of 1.4 would need 3/8 for the window, two would need it for both, and 3/8 has
// plain C transforms and more than twice the pixels.
unsigned covering_scale(const jpeg_decompress_struct& info, uint32_t width, uint32_t height) {
  for (unsigned m = 1; m < 8; ++m) {
    const uint64_t w = (uint64_t{info.image_width} * m + 7) / 8;
    const uint64_t h = (uint64_t{info.image_height} * m + 7) / 8;
    if (w * 4 >= uint64_t{width} * 5 && h * 4 >= uint64_t{height} * 5) return m;
  }
  return 8;
}

// The whole decode; with a target, at the DCT scale that covers the display copy's size and then
// area-averaged to exactly that size (absent when the picture is not larger than the target).
Result<std::optional<ReducedPicture>> decode_jpeg(std::FILE* file, MemoryBudget& budget,
                                                  const DisplayTarget* target) {
  IccSegments icc(budget);
  // Both live on the heap: a decode thread's stack need not hold them.
  const auto session_memory = std::make_unique<Session>();
  const auto source_buffer = std::make_unique<JOCTET[]>(SOURCE_BUFFER_SIZE);
  Session& session = *session_memory;
  session.icc = &icc;
  session.source_buffer = source_buffer.get();
  SessionGuard guard{&session};
  if (!read_header(&session, file)) return make_error(session.error.message);
  jpeg_decompress_struct& info = session.info;
  if (!within_side_limit(info.image_width, info.image_height)) return make_error(TEXT_SIZE_LIMIT);
  // The kept EXIF segment stays in memory until the end of the decode.
  if (!budget.reserve(session.exif_length)) return make_error(TEXT_MEMORY_LIMIT);

  ReducedPicture result;
  result.source_width = info.image_width;
  result.source_height = info.image_height;
  RasterPicture& picture = result.picture;
  picture.orientation = orientation_of(session);
  picture.colour.icc = icc.assemble();
  picture.colour.grey = info.jpeg_color_space == JCS_GRAYSCALE;

  std::optional<PixelSize> copy_size;
  if (target != nullptr) {
    const bool quarter_turn = picture.orientation >= 5 && picture.orientation <= 8;
    const uint32_t upright_width = quarter_turn ? info.image_height : info.image_width;
    const uint32_t upright_height = quarter_turn ? info.image_width : info.image_height;
    copy_size = display_copy_size(*target, upright_width, upright_height);
    if (!copy_size) return std::optional<ReducedPicture>{};
    if (quarter_turn) std::swap(copy_size->width, copy_size->height);
    info.scale_num = covering_scale(info, copy_size->width, copy_size->height);
    info.scale_denom = 8;
  }

  // Sequential single-scan files decode row by row; progressive and multi-scan files keep every
  // coefficient of the picture until the last scan.
  const bool whole_image = info.progressive_mode || info.comps_in_scan < info.num_components;
  const uint64_t coefficients = whole_image ? coefficient_bytes(info) : 0;
  if (!budget.reserve(coefficients)) return make_error(TEXT_MEMORY_LIMIT);
  // libjpeg counts its own allocations (the coefficient buffer among them) against this; builds
  // without a backing-store manager fail with JERR_NO_BACKING_STORE when it is passed.
  info.mem->max_memory_to_use = static_cast<long>(budget.limit() - budget.used() + coefficients);

  const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  if (!calc_output_size(&session)) return make_error(session.error.message);

  picture.image.width = info.output_width;
  picture.image.height = info.output_height;
  const size_t stride = size_t{info.output_width} * 4;
  picture.image.pixels = reserve_pixels(stride * info.output_height);
  // RGB and grey rows are converted to the display in bands on other threads while decoding goes
  // on; declared after the pixels, so that a failed decode waits for them before they go.
  const std::unique_ptr<ColourPipeline> colour =
      cmyk ? nullptr : ColourPipeline::make(picture.colour);
  if (!read_rows(&session, &picture.image.pixels, stride, info.output_width, info.output_height,
                 colour.get())) {
    return make_error(session.error.message);
  }
  if (colour) {
    colour->finish();
    picture.colour.converted = true;
  }
  if (cmyk) {
    const size_t count = size_t{info.output_width} * info.output_height;
    const bool inverted = info.saw_Adobe_marker != 0;
    // With a CMYK profile lcms2 converts; without one (or with one it cannot use) our own formula.
    if (convert_cmyk_to_display(picture.image.pixels.data(), count, inverted, picture.colour)) {
      picture.colour.converted = true;
    } else {
      cmyk_to_rgba(picture.image.pixels.data(), count, inverted);
      picture.colour = ColourTag{};
    }
  }
  if (copy_size &&
      (copy_size->width != picture.image.width || copy_size->height != picture.image.height)) {
    picture.image = resample_area(picture.image, copy_size->width, copy_size->height);
  }
  return std::optional<ReducedPicture>(std::move(result));
}

}  // namespace

Result<RasterPicture> decode_jpeg_file(std::FILE* file, MemoryBudget& budget) {
  auto decoded = decode_jpeg(file, budget, nullptr);
  if (!decoded) return make_error(decoded.error());
  return std::move(decoded.value()->picture);
}

Result<std::optional<ReducedPicture>> decode_jpeg_display_copy(std::FILE* file,
                                                               MemoryBudget& budget,
                                                               const DisplayTarget& target) {
  return decode_jpeg(file, budget, &target);
}

}  // namespace orvane::decode
