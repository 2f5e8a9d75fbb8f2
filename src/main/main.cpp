// Process entry: the window icon from the embedded PNG, the window options, and the shell.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include <spng.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "base/command_line.hpp"
#include "browser/threads.hpp"
#include "decode/formats/svg/svg_renderer_process.hpp"
#include "main/texts.hpp"
#include "main/viewer_app.hpp"
#include "shell/embedded.hpp"
#include "shell/shell.hpp"

ORVANE_DECLARE_EMBEDDED(orvane_icon_png)

namespace {

constexpr uint32_t ICON_SIDE = 512;

[[noreturn]] void fatal(const std::string& message) {
  std::fputs(message.c_str(), stderr);
  std::fputc('\n', stderr);
  std::abort();
}

// PNG (RFC 2083) to RGBA8, straight alpha, rows from the top.
orvane::Result<std::vector<uint8_t>> decode_icon(std::span<const uint8_t> png) {
  std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(0), &spng_ctx_free);
  if (!ctx) return orvane::make_error(orvane::app::TEXT_ICON_OUT_OF_MEMORY);
  int status = spng_set_png_buffer(ctx.get(), png.data(), png.size());
  size_t size = 0;
  if (status == 0) status = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size);
  if (status != 0) return orvane::make_error(spng_strerror(status));
  if (size != size_t{ICON_SIDE} * ICON_SIDE * 4) {
    char text[64];
    std::snprintf(text, sizeof(text), orvane::app::TEXT_ICON_WRONG_SIZE, ICON_SIDE, ICON_SIDE);
    return orvane::make_error(text);
  }
  std::vector<uint8_t> rgba(size);
  status = spng_decode_image(ctx.get(), rgba.data(), rgba.size(), SPNG_FMT_RGBA8, 0);
  if (status != 0) return orvane::make_error(spng_strerror(status));
  return rgba;
}

}  // namespace

int main(int argc, char** argv) {
#if defined(__GLIBC__)
  // Picture-sized buffers (a display copy, a decoder's scaled output) come straight from the
  // system and go back to it when freed. glibc otherwise raises this threshold to the size of the
  // largest buffer freed so far (up to 32 MiB) and keeps later ones of that size in its heaps.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
  orvane::shell::ShellOptions options;
  options.window.inner_width = 1100.0f;
  options.window.inner_height = 760.0f;
  // The name of the desktop entry (packaging/linux/io.orvane.Orvane.desktop).
  options.app_id = "io.orvane.Orvane";
  // What the app's first frame draws with, so the shell builds the font atlas while the window
  // starts.
  options.first_fonts = orvane::app::viewer_fonts();
  options.first_texts.assign(std::begin(orvane::app::FIXED_TEXTS),
                             std::end(orvane::app::FIXED_TEXTS));

  // The first argument as the system gave it (raw bytes on Linux, from the UTF-16 command line on
  // Windows); further arguments are ignored.
  const std::optional<std::filesystem::path> first_argument =
      orvane::command_line_path(argc, argv, 1);

  // The picture's scan and decode run while the window and its GL context are being made; they
  // start before anything else is done.
  std::optional<orvane::app::EarlyStart> early;
  if (first_argument) {
    early = orvane::app::start_early(
        *first_argument,
        orvane::decode::PixelSize{static_cast<uint32_t>(options.window.inner_width),
                                  static_cast<uint32_t>(options.window.inner_height)});
  }

  // A display that goes away ends the process at once; the SVG helper goes with it rather than
  // finishing a document nobody will see.
#ifndef _WIN32
  options.before_lost_display_exit = [] { orvane::decode::kill_svg_renderer_now(); };
#endif

  // Made once the window shows its first frame.
  options.window.make_icon = [] {
    auto pixels = decode_icon(orvane_icon_png());
    if (!pixels) fatal(orvane::app::TEXT_ICON_INVALID + pixels.error());
    auto icon = std::make_shared<orvane::shell::IconData>();
    icon->rgba = std::move(pixels).value();
    icon->width = ICON_SIDE;
    icon->height = ICON_SIDE;
    return std::shared_ptr<const orvane::shell::IconData>(std::move(icon));
  };

  const auto result = orvane::shell::run(
      orvane::app::TEXT_WINDOW_TITLE, options,
      [&first_argument, &early](orvane::shell::CreationContext& creation) {
        return std::unique_ptr<orvane::shell::App>(
            orvane::app::ViewerApp::create(creation, first_argument, std::move(early)));
      });
#ifdef _WIN32
  // The window has cancelled its loads. On Windows a decode or scan thread still running while the
  // C runtime destroys its static objects can crash the exit, so they get a moment to end. (On
  // Linux the process ends at once, as before: a thread waking the window that is gone would go
  // to an X connection whose window no longer exists.)
  orvane::browser::wait_for_background_threads(std::chrono::steady_clock::now() +
                                               std::chrono::seconds(2));
#endif
  if (!result) {
    std::fputs((orvane::app::TEXT_ERROR_PREFIX + result.error() + "\n").c_str(), stderr);
    return 1;
  }
  return 0;
}
