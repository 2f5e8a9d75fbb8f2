// orvane-probe: the viewer's folder scan and decode step on the command line.
//   orvane-probe scan PATH
//   orvane-probe decode PATH [--max-side N] [--svg-scale S] [--max-frames N] [--dump DIR]
//                [--display-profile ICC]
#include <spng.h>

#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "base/command_line.hpp"
#include "base/file_system.hpp"
#include "base/os_error.hpp"
#include "base/path.hpp"
#include "browser/scan.hpp"
#include "decode/decode.hpp"
#include "decode/job.hpp"

namespace {

using orvane::decode::DecodedImage;

// Every path that prints this text sends it to stderr and ends with status 2, so stdout carries
// tab-separated records alone.
constexpr const char* USAGE =
    "usage: orvane-probe scan PATH\n"
    "       orvane-probe decode PATH [--max-side N] [--svg-scale S] [--max-frames N] [--dump DIR]\n"
    "                    [--display-profile ICC]\n";

// Lengths are passed explicitly because a string_view need not end in a null byte.
void print_line(std::string_view key, std::string_view value) {
  std::fwrite(key.data(), 1, key.size(), stdout);
  std::fputc('\t', stdout);
  std::fwrite(value.data(), 1, value.size(), stdout);
  std::fputc('\n', stdout);
}

// The error becomes an ordinary record on stdout, and the returned 1 is meant to be passed on as
// the exit status, distinct from 2 for wrong usage.
int fail(std::string_view text) {
  print_line("error", text);
  return 1;
}

int run_scan(const std::filesystem::path& path) {
  auto listing = orvane::browser::scan_folder(path);
  if (!listing) return fail(listing.error());
  print_line("folder", orvane::path_to_utf8(listing->folder));
  print_line("index", std::to_string(listing->current_index));
  for (const auto& file : listing->files) print_line("file", orvane::path_to_utf8(file));
  return 0;
}

// Order matters within each step: the byte is XORed in first, then the product wraps modulo 2^64.
// Empty input returns the starting constant unchanged.
uint64_t fnv1a64(const std::vector<uint8_t>& bytes) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (uint8_t byte : bytes) {
    hash ^= byte;
    hash *= 0x100000001b3ull;
  }
  return hash;
}

// Whole seconds and nanoseconds as one decimal number of nanoseconds, without overflow.
std::string delay_nanoseconds(const orvane::decode::Delay& delay) {
  // Without whole seconds the number is printed plainly, since the padding below would give it
  // leading zeros.
  if (delay.seconds == 0) return std::to_string(delay.nanoseconds);
  char ns[16];
  // Nine digits keep the nanoseconds in their decimal places: 2 s and 5 ns give "2" and
  // "000000005", joined as 2000000005. This relies on nanoseconds staying below 1000000000.
  std::snprintf(ns, sizeof ns, "%09" PRIu32, delay.nanoseconds);
  return std::to_string(delay.seconds) + ns;
}

// Writes an RGBA8 frame as an 8-bit RGBA PNG; an error text on failure.
std::optional<std::string> write_png(const std::filesystem::path& path, const DecodedImage& image) {
  std::FILE* file = orvane::open_stdio_file(path, "wb");
  if (file == nullptr) return orvane::os_error_text(errno);
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  // A failed allocation becomes an ordinary error code, so the steps below are skipped and the
  // file is still closed.
  int error = ctx ? spng_set_png_file(ctx, file) : SPNG_EMEM;
  if (error == 0) {
    spng_ihdr ihdr{};
    ihdr.width = image.width;
    ihdr.height = image.height;
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    error = spng_set_ihdr(ctx, &ihdr);
  }
  if (error == 0) {
    // The pixels are taken in the layout the header declares, so the buffer must hold width *
    // height * 4 bytes. Finalizing also writes the PNG's closing chunk.
    error = spng_encode_image(ctx, image.pixels.data(), image.pixels.size(), SPNG_FMT_PNG,
                              SPNG_ENCODE_FINALIZE);
  }
  spng_ctx_free(ctx);
  // Buffered bytes may reach the disk only here, so a failed close counts as a failed write. An
  // encoder error takes precedence over it.
  const bool closed = std::fclose(file) == 0;
  if (error != 0) return std::string(spng_strerror(error));
  if (!closed) return orvane::os_error_text(errno);
  return std::nullopt;
}

// Prints every delivered frame; past max_frames it refuses like a cancelled load.
class PrintingSink final : public orvane::decode::FrameSink {
 public:
  PrintingSink(uint64_t max_frames, std::optional<std::filesystem::path> dump)
      : max_frames_(max_frames), dump_(std::move(dump)) {}

  // The record is printed before the dump is tried, so a frame whose PNG fails still appears in
  // the output but is not counted. With a limit of 3, frames 0 to 2 are accepted and the fourth
  // call returns false.
  bool deliver(DecodedImage image) override {
    if (frames_ >= max_frames_ || dump_error_) return false;
    // Sixteen hex digits and the terminator.
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016" PRIx64, fnv1a64(image.pixels));
    std::printf("frame\t%" PRIu32 "\t%" PRIu32 "\t%s\t%" PRIu64 "\t%" PRIu64 "\t%s\n", image.width,
                image.height, delay_nanoseconds(image.delay).c_str(), image.source_width,
                image.source_height, hash);
    if (dump_) {
      // Even a 20-digit frame number fits: 6 + 20 + 4 characters and the terminator make 31.
      char name[32];
      std::snprintf(name, sizeof name, "frame-%04" PRIu64 ".png", frames_);
      dump_error_ = write_png(*dump_ / name, image);
      if (dump_error_) return false;
    }
    ++frames_;
    return true;
  }
  // Turns true as soon as the last allowed frame is accepted, so a decoder that polls it can stop
  // before preparing another. A limit of 0 cancels from the start.
  bool cancelled() const override { return frames_ >= max_frames_ || dump_error_.has_value(); }

  const std::optional<std::string>& dump_error() const { return dump_error_; }

 private:
  uint64_t max_frames_;
  // Frames accepted so far, which is also the zero-based number in the next dump's file name.
  uint64_t frames_ = 0;
  std::optional<std::filesystem::path> dump_;
  // Once set it is never cleared, and every later frame is refused.
  std::optional<std::string> dump_error_;
};

std::optional<uint64_t> parse_unsigned(std::string_view text) {
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be digits: "12px" stops early, "-1" and an empty text do not parse, and
  // 18446744073709551616 is out of range.
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::optional<float> parse_scale(const char* text) {
  char* end = nullptr;
  // strtof leaves errno alone on success, so an old value would look like a range error.
  errno = 0;
  const float value = std::strtof(text, &end);
  // "inf" and "nan" parse without an error, and NaN also passes the comparison with zero, hence
  // the separate finiteness test.
  if (end == text || *end != '\0' || errno != 0 || !std::isfinite(value) || value <= 0.0f) {
    return std::nullopt;
  }
  return value;
}

// Needs argc of at least 3, which main checks, because the path is read from argument 2 before
// anything else.
int run_decode(int argc, char** argv) {
  orvane::decode::DecodeJob job;
  job.path = *orvane::command_line_path(argc, argv, 2);
  job.max_texture_side = 16384;
  uint64_t max_frames = 1000;
  std::optional<std::filesystem::path> dump;
  // Options come in name and value pairs; a repeated one overrides the earlier.
  for (int i = 3; i < argc; i += 2) {
    const std::string_view option = argv[i];
    if (i + 1 >= argc) {
      std::fputs(USAGE, stderr);
      return 2;
    }
    const char* value = argv[i + 1];
    std::optional<uint64_t> number;
    // A value that does not parse makes the condition false, so the option matches no later branch
    // either and ends in the usage text.
    if (option == "--max-side" && (number = parse_unsigned(value))) {
      job.max_texture_side = *number;
    } else if (option == "--max-frames" && (number = parse_unsigned(value))) {
      max_frames = *number;
    } else if (option == "--svg-scale" && parse_scale(value)) {
      job.svg_scale = *parse_scale(value);
    } else if (option == "--dump") {
      dump = orvane::command_line_path(argc, argv, i + 1);
    } else if (option == "--display-profile") {
      // The pictures are converted for a display with this ICC profile (sRGB without it).
      std::FILE* file =
          orvane::open_stdio_file(*orvane::command_line_path(argc, argv, i + 1), "rb");
      // The profile is read during option parsing, so an unreadable one ends the run before any
      // decoding.
      if (file == nullptr) return fail(orvane::os_error_text(errno));
      auto bytes = std::make_shared<std::vector<uint8_t>>();
      uint8_t buffer[65536];
      size_t got = 0;
      while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        // Only the bytes just read are appended, as the last block is usually shorter than the
        // buffer.
        bytes->insert(bytes->end(), buffer, buffer + got);
      }
      std::fclose(file);
      job.display_profile = std::move(bytes);
    } else {
      std::fputs(USAGE, stderr);
      return 2;
    }
  }
  PrintingSink sink(max_frames, dump);
  const std::optional<std::string> error = orvane::decode::decode_picture(job, sink);
  // Tested before the decoder's own result, so that a failed PNG write is reported as the cause
  // whatever decode_picture returned after its frame was refused.
  if (sink.dump_error()) return fail(*sink.dump_error());
  if (error) return fail(*error);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  // Lines end in \n alone, as on Linux.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  // No memory for a name or a listing ends the probe with an error line, not with abort().
  try {
    // scan takes exactly one path, while decode accepts options after it; anything else falls
    // through to the usage text.
    if (argc == 3 && std::strcmp(argv[1], "scan") == 0) {
      return run_scan(*orvane::command_line_path(argc, argv, 2));
    }
    if (argc >= 3 && std::strcmp(argv[1], "decode") == 0) return run_decode(argc, argv);
  } catch (const std::exception& error) {
    return fail(error.what());
  }
  std::fputs(USAGE, stderr);
  return 2;
}
