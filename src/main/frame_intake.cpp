// Decoded frames into the one picture texture, paced by each frame's display delay.
#include <algorithm>
#include <string>
#include <type_traits>
#include <variant>

#include "browser/texts.hpp"
#include "main/texts.hpp"
#include "main/viewer_app.hpp"

namespace orvane::app {
namespace {

// now + delay, saturated at the clock's end instead of overflowing it.
Clock::time_point deadline_after(Clock::time_point now, const decode::Delay& delay) {
  using std::chrono::nanoseconds;
  const auto room = Clock::time_point::max() - now;
  const auto room_ns = std::chrono::duration_cast<nanoseconds>(room).count();
  const auto room_seconds = static_cast<uint64_t>(room_ns / 1'000'000'000);
  if (delay.seconds >= room_seconds) return Clock::time_point::max();
  return now + std::chrono::duration_cast<Clock::duration>(delay.duration());
}

std::string texture_failure_text(const shell::TextureFailure& failure) {
  if (failure.out_of_memory) return TEXT_TEXTURE_OUT_OF_MEMORY;
  return TEXT_TEXTURE_FAILED + failure.description;
}

const shell::TextureOptions TEXTURE_OPTIONS{shell::TextureFilter::Linear,
                                            shell::TextureFilter::Linear};

// Still pictures of at least this many bytes go to the GPU in strips, over several frames.
constexpr size_t STRIP_UPLOAD_MIN_BYTES = size_t{16} << 20;

void show_display_copy(std::optional<shell::TextureHandle>& display_texture,
                       shell::Context& context, decode::DecodedImage& image) {
  shell::ColorImage colour{image.width, image.height, std::move(image.pixels)};
  // The copy it replaces goes first, so that the two are never held at once (beside, at the
  // opening of a picture, the whole decoded picture).
  display_texture.reset();
  display_texture = context.load_texture("image-display", std::move(colour), TEXTURE_OPTIONS);
  // A display copy the GPU refuses is simply not used; the full picture is drawn instead.
  if (display_texture->failure()) display_texture.reset();
}

}  // namespace

void ViewerApp::show_texture_failure(const shell::TextureFailure& failure) {
  // No picture to show: the text takes its place, and the load (an animation's later frames,
  // which would fail alike) ends here.
  error_text = texture_failure_text(failure);
  texture.reset();
  display_texture.reset();
  next_frame_due.reset();
  cancel_pending_load();
}

void ViewerApp::continue_texture_upload() {
  using std::chrono::duration_cast;
  using std::chrono::microseconds;
  // A frame that answers input puts no strip up, so the answer comes as fast as from a settled
  // window; the frame after it goes on, so a stream of input (a drag) still leaves every other
  // frame to the upload.
  if (context->input().fresh && !upload_yielded) {
    upload_yielded = true;
    context->request_repaint();
    return;
  }
  upload_yielded = false;
  // Strips go up until this update's share of the budget is spent (at least one strip), each
  // premultiplied, copied to its texture (a software renderer's texture memory is the process's,
  // first touched here) and its rows of the CPU copy given back.
  const auto began = Clock::now();
  bool uploaded = false;
  for (;;) {
    const auto started = Clock::now();
    uploaded = texture_upload->advance(upload_pacer.strip_bytes());
    const auto done = Clock::now();
    upload_pacer.took(texture_upload->last_strip_bytes(),
                      duration_cast<microseconds>(done - started));
    if (uploaded || !upload_pacer.room_for_another(duration_cast<microseconds>(done - began))) {
      break;
    }
  }
  if (!uploaded) {
    context->request_repaint();
    return;
  }
  shell::TextureHandle done = texture_upload->texture();
  texture_upload.reset();
  if (const auto& failure = done.failure()) {
    show_texture_failure(*failure);
    return;
  }
  texture = std::move(done);
}

void ViewerApp::poll_load(Clock::time_point now) {
  // A picture on its way to the GPU goes on by one slice per update; the frames in between keep
  // the window answering.
  if (texture_upload) continue_texture_upload();
  if (pending_display_copy) {
    auto received = pending_display_copy->receiver.try_recv();
    if (received.status == browser::RecvStatus::Value && received.value) {
      // Only a display copy of the picture on screen counts; a failure keeps the copy there is.
      if (auto* frame = std::get_if<browser::LoadFrame>(&*received.value)) {
        decode::DecodedImage& image = frame->image;
        if (image.display_copy && image.pixels.size() == uint64_t{image.width} * image.height * 4) {
          show_display_copy(display_texture, *context, image);
          display_copy_stale = false;
        }
      }
    }
  }
  // The frame on screen has its full delay before the channel is read again; until then nothing
  // is taken, so the decode thread stays at most one frame ahead.
  const bool frame_still_due = next_frame_due && now < *next_frame_due;
  if (!frame_still_due && pending_load) {
    auto received = pending_load->receiver.try_recv();
    if (received.status == browser::RecvStatus::Closed && !texture && !display_texture &&
        !texture_upload && !error_text) {
      // The decode thread ended without a frame or a text (a finished load always leaves one of
      // them): end the loading state with a text instead of waiting for good.
      error_text = browser::TEXT_DECODE_INTERNAL_FAILURE;
      next_frame_due.reset();
    } else if (received.status == browser::RecvStatus::Value && received.value) {
      std::visit(
          [&](auto& message) {
            using Message = std::decay_t<decltype(message)>;
            if constexpr (std::is_same_v<Message, browser::LoadFrame>) {
              decode::DecodedImage& image = message.image;
              const uint64_t expected = uint64_t{image.width} * image.height * 4;
              if (image.pixels.size() != expected) {
                // Decoders never send this; refusing it keeps a short buffer away from the upload.
                error_text = TEXT_PIXELS_DO_NOT_MATCH_SIZE;
                next_frame_due.reset();
                return;
              }
              if (image.display_copy) {
                // Ahead of the full picture: on screen at once, the full one follows. A copy
                // asked for meanwhile is dropped first (its thread ends without decoding while it
                // waits for the decode lock): the full decode releases that lock as soon as this
                // copy has left the channel, and a copy decoded beside the full picture's upload
                // would hold a third buffer. The view asks again if this one is not of its size.
                pending_display_copy.reset();
                display_copy_due.reset();
                display_copy_wanted.reset();
                source_size = SourceSize{image.source_width, image.source_height};
                show_display_copy(display_texture, *context, image);
                display_copy_stale = false;
                return;
              }
              // A copy in the colours of an earlier display profile gives way to the picture.
              if (display_copy_stale) {
                display_texture.reset();
                display_copy_stale = false;
              }
              shell::ColorImage colour{image.width, image.height, std::move(image.pixels)};
              if (texture) {
                // An animation frame changes the one before it (the texture's content) only
                // where the decoder says.
                std::optional<shell::TexelRect> changed;
                if (image.changed) {
                  changed = shell::TexelRect{image.changed->x0, image.changed->y0,
                                             image.changed->x1, image.changed->y1};
                }
                texture->set(std::move(colour), TEXTURE_OPTIONS, changed);
              } else if (image.delay.is_zero() && colour.rgba.size() >= STRIP_UPLOAD_MIN_BYTES) {
                source_size = SourceSize{image.source_width, image.source_height};
                texture_upload.emplace(
                    context->begin_texture_upload("image", std::move(colour), TEXTURE_OPTIONS));
                next_frame_due.reset();
                continue_texture_upload();
                return;
              } else {
                texture = context->load_texture("image", std::move(colour), TEXTURE_OPTIONS);
              }
              if (const auto& failure = texture->failure()) {
                show_texture_failure(*failure);
                return;
              }
              source_size = SourceSize{image.source_width, image.source_height};
              if (image.delay.is_zero()) {
                next_frame_due.reset();
              } else {
                next_frame_due = deadline_after(now, image.delay);
              }
            } else {
              error_text = std::move(message.text);
              next_frame_due.reset();
            }
          },
          *received.value);
    }
  }
  if (next_frame_due && *next_frame_due > now) {
    context->request_repaint_after(
        std::chrono::duration_cast<std::chrono::nanoseconds>(*next_frame_due - now));
  }
}

}  // namespace orvane::app
