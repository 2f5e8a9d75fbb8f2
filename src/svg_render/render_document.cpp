#include "svg_render/render_document.hpp"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "decode/texts.hpp"
#include "svg_render/document_steps.hpp"

namespace orvane::svg_render {
namespace {

namespace text = decode::svg_text;

// CSS reference pixel: 96 per inch, so "1in" is 96 user units and "2.54cm" likewise.
constexpr double PIXELS_PER_INCH = 96.0;

struct GObjectUnref {
  void operator()(void* object) const { g_object_unref(object); }
};
struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
struct SurfaceDestroy {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextDestroy {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};

std::string message_of(GError* error, const char* fallback) {
  if (error == nullptr || error->message == nullptr) return fallback;
  return error->message;
}

// librsvg words its loading failures in its own way; the ones with a fixed text of ours are
// rewritten, everything else is passed on as it is.
std::string loading_error_text(std::string message) {
  // libxml2's descriptions end in a line break; the text is shown as one line.
  while (!message.empty() &&
         (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
    message.pop_back();
  }
  constexpr std::string_view xml_prefix = "XML parse error: ";
  constexpr std::string_view element_limit = "cannot load more than ";
  if (message.starts_with(xml_prefix)) {
    return std::string(text::PARSE_FAILED_PREFIX) + message.substr(xml_prefix.size());
  }
  if (message.starts_with(element_limit) && message.ends_with(" XML elements")) {
    return text::TOO_MANY_ELEMENTS;
  }
  return message;
}

bool usable_side(double side) { return std::isfinite(side) && side > 0.0; }

struct DocumentSize {
  float width = 0.0f;
  float height = 0.0f;
};

// The width and height in pixels when both are absolute lengths, else the viewBox's size.
Result<DocumentSize> document_size(RsvgHandle* handle) {
  double width = 0.0;
  double height = 0.0;
  if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height)) {
    gboolean has_viewbox = FALSE;
    RsvgRectangle viewbox{};
    rsvg_handle_get_intrinsic_dimensions(handle, nullptr, nullptr, nullptr, nullptr, &has_viewbox,
                                         &viewbox);
    if (!has_viewbox) return make_error(text::INVALID_SIZE);
    width = viewbox.width;
    height = viewbox.height;
  }
  const DocumentSize size{static_cast<float>(width), static_cast<float>(height)};
  if (!usable_side(size.width) || !usable_side(size.height)) return make_error(text::INVALID_SIZE);
  return size;
}

// cairo's ARGB32 is one native-endian 32-bit word per pixel (B, G, R, A in memory on
// little-endian machines), premultiplied; rows may be padded to the stride.
void copy_to_rgba(const uint8_t* data, int stride, uint32_t width, uint32_t height, uint8_t* out) {
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = data + static_cast<size_t>(y) * static_cast<size_t>(stride);
    for (uint32_t x = 0; x < width; ++x) {
      uint32_t pixel;
      std::memcpy(&pixel, row + size_t{x} * 4, 4);
      out[0] = static_cast<uint8_t>(pixel >> 16);
      out[1] = static_cast<uint8_t>(pixel >> 8);
      out[2] = static_cast<uint8_t>(pixel);
      out[3] = static_cast<uint8_t>(pixel >> 24);
      out += 4;
    }
  }
}

}  // namespace

Result<RenderedSvg> render_svg_document(std::span<const uint8_t> data, float svg_scale,
                                        uint64_t max_texture_side) {
  std::vector<uint8_t> inflated;
  ORVANE_TRY(data, document_text(data, inflated));

  std::unique_ptr<GInputStream, GObjectUnref> stream(
      g_memory_input_stream_new_from_data(data.data(), static_cast<gssize>(data.size()), nullptr));
  GError* raw_error = nullptr;
  // No base file: relative and absolute references to other files or URLs cannot be resolved.
  std::unique_ptr<RsvgHandle, GObjectUnref> handle(rsvg_handle_new_from_stream_sync(
      stream.get(), nullptr, RSVG_HANDLE_FLAGS_NONE, nullptr, &raw_error));
  std::unique_ptr<GError, GErrorFree> error(raw_error);
  if (!handle) return make_error(loading_error_text(message_of(error.get(), text::RENDER_FAILED)));
  rsvg_handle_set_dpi(handle.get(), PIXELS_PER_INCH);

  ORVANE_TRY(const DocumentSize size, document_size(handle.get()));
  RenderedSvg result;
  ORVANE_TRY(const float scale,
             size_raster(size.width, size.height, svg_scale, max_texture_side, result));

  // Image surfaces start cleared to transparent black.
  std::unique_ptr<cairo_surface_t, SurfaceDestroy> surface(cairo_image_surface_create(
      CAIRO_FORMAT_ARGB32, static_cast<int>(result.width), static_cast<int>(result.height)));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    return make_error(text::CANNOT_ALLOCATE);
  }
  // A scale of 0 (a reported texture side of 0) draws nothing, and cairo refuses such a
  // non-invertible transform: the raster stays transparent.
  if (scale > 0.0f && std::isfinite(scale)) {
    std::unique_ptr<cairo_t, ContextDestroy> cr(cairo_create(surface.get()));
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return make_error(text::CANNOT_ALLOCATE);
    cairo_scale(cr.get(), static_cast<double>(scale), static_cast<double>(scale));
    const RsvgRectangle viewport{0.0, 0.0, static_cast<double>(size.width),
                                 static_cast<double>(size.height)};
    GError* render_error = nullptr;
    const gboolean drawn =
        rsvg_handle_render_document(handle.get(), cr.get(), &viewport, &render_error);
    std::unique_ptr<GError, GErrorFree> render_error_owner(render_error);
    if (!drawn) return make_error(message_of(render_error, text::RENDER_FAILED));
  }
  cairo_surface_flush(surface.get());
  const uint8_t* surface_data = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  if (surface_data == nullptr || stride < 0 ||
      static_cast<uint64_t>(stride) < uint64_t{result.width} * 4) {
    return make_error(text::RENDER_FAILED);
  }
  result.rgba.resize(size_t{result.width} * result.height * 4);
  copy_to_rgba(surface_data, stride, result.width, result.height, result.rgba.data());
  return result;
}

namespace {

GLogWriterOutput discard_structured_log(GLogLevelFlags, const GLogField*, gsize, gpointer) {
  return G_LOG_WRITER_HANDLED;
}

void discard_log(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

}  // namespace

void silence_library_logging() {
  // GLib allows the writer to be set once per process.
  static std::once_flag once;
  std::call_once(once, [] {
    g_log_set_writer_func(discard_structured_log, nullptr, nullptr);
    g_log_set_default_handler(discard_log, nullptr);
  });
}

}  // namespace orvane::svg_render
