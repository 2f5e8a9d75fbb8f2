// JPEG (ITU T.81) through libjpeg-turbo: baseline, extended, progressive and arithmetic-coded
// files, any chroma subsampling, grey, RGB, YCbCr, CMYK and YCCK. Rows are decoded straight into
// the final RGBA8 buffer (JCS_EXT_RGBA; CMYK is converted in place afterwards).
//
// libjpeg reports fatal errors through error_exit, which must not return. Ours longjmps back to
// the setjmp in one of the two stage functions below; those hold only trivially destructible
// locals, so the jump skips no destructor. Warnings and messages are kept, never printed.
#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE declared first
#include <cstring>

#include <jpeglib.h>
// jerror.h builds on jpeglib.h.
#include <jerror.h>

#include "decode/pixel_buffer.hpp"
#include "decode/raster_formats.hpp"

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

struct Session {
  jpeg_decompress_struct info;
  ErrorState error;
  jpeg_progress_mgr progress;
  bool created;
  // The first APP1 segment holding EXIF data ("Exif\0\0" and a TIFF structure). Other APP1
  // segments (XMP and the like) are skipped, so a file full of them costs no memory.
  uint8_t exif[MAX_APP1_DATA];
  size_t exif_length;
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

// Warnings (corrupt data that the decoder recovers from) and trace messages stay silent.
void on_emit_message(j_common_ptr common, int level) {
  if (level < 0) ++common->err->num_warnings;
}

void on_progress(j_common_ptr common) {
  auto* info = reinterpret_cast<j_decompress_ptr>(common);
  if (info->input_scan_number > MAX_SCANS) {
    auto* error = reinterpret_cast<ErrorState*>(common->err);
    std::snprintf(error->message, sizeof error->message, "JPEG file has more than %d scans",
                  MAX_SCANS);
    std::longjmp(error->jump, 1);
  }
}

// Reads (out non-null) or passes over count bytes of the current marker through the source
// manager. The stdio source never suspends; at the end of the data it supplies a fake EOI.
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
  jpeg_stdio_src(info, file);
  jpeg_set_marker_processor(info, JPEG_APP0 + 1, on_app1);
  jpeg_read_header(info, TRUE);
  return true;
}

// Stage 2: decode every row into pixels (stride bytes a row, output_components bytes a pixel).
bool read_rows(Session* session, uint8_t* pixels, size_t stride) {
  jpeg_decompress_struct* info = &session->info;
  if (setjmp(session->error.jump) != 0) return false;
  jpeg_start_decompress(info);
  if (info->output_components != 4 || info->output_width != info->image_width ||
      info->output_height != info->image_height) {
    std::snprintf(session->error.message, sizeof session->error.message,
                  "unexpected JPEG output layout");
    return false;
  }
  while (info->output_scanline < info->output_height) {
    JSAMPROW rows[16];
    JDIMENSION count = info->output_height - info->output_scanline;
    if (count > 16) count = 16;
    for (JDIMENSION i = 0; i < count; ++i) {
      rows[i] = pixels + (size_t{info->output_scanline} + i) * stride;
    }
    if (jpeg_read_scanlines(info, rows, count) == 0) {
      std::snprintf(session->error.message, sizeof session->error.message,
                    "JPEG decoder returned no rows");
      return false;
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

}  // namespace

Result<RasterPicture> decode_jpeg_file(std::FILE* file, MemoryBudget& budget) {
  Session session{};
  SessionGuard guard{&session};
  if (!read_header(&session, file)) return make_error(session.error.message);
  jpeg_decompress_struct& info = session.info;
  if (!within_side_limit(info.image_width, info.image_height)) return make_error(TEXT_SIZE_LIMIT);
  // The kept EXIF segment stays in memory until the end of the decode.
  if (!budget.reserve(session.exif_length)) return make_error(TEXT_MEMORY_LIMIT);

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

  RasterPicture picture;
  picture.orientation = orientation_of(session);
  picture.image.width = info.image_width;
  picture.image.height = info.image_height;
  const size_t stride = size_t{info.image_width} * 4;
  picture.image.pixels = allocate_pixels(stride * info.image_height);
  if (!read_rows(&session, picture.image.pixels.data(), stride)) {
    return make_error(session.error.message);
  }
  if (cmyk) {
    cmyk_to_rgba(picture.image.pixels.data(), size_t{info.image_width} * info.image_height,
                 info.saw_Adobe_marker != 0);
  }
  return picture;
}

}  // namespace orvane::decode
