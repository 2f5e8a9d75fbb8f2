// Decoded frames into the one picture texture, paced by each frame's display delay.
#include <type_traits>
#include <variant>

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

}  // namespace

void ViewerApp::poll_load(Clock::time_point now) {
  // The frame on screen has its full delay before the channel is read again; until then nothing
  // is taken, so the decode thread stays at most one frame ahead.
  const bool frame_still_due = next_frame_due && now < *next_frame_due;
  if (!frame_still_due && pending_load) {
    auto received = pending_load->receiver.try_recv();
    if (received.status == browser::RecvStatus::Value && received.value) {
      std::visit(
          [&](auto& message) {
            using Message = std::decay_t<decltype(message)>;
            if constexpr (std::is_same_v<Message, browser::LoadFrame>) {
              decode::DecodedImage& image = message.image;
              const uint64_t expected = uint64_t{image.width} * image.height * 4;
              if (image.pixels.size() != expected) {
                // Decoders never send this; refusing it keeps a short buffer away from the upload.
                error_text = "图片数据与尺寸不符";
                next_frame_due.reset();
                return;
              }
              source_size = SourceSize{image.source_width, image.source_height};
              shell::ColorImage colour{image.width, image.height, std::move(image.pixels)};
              const shell::TextureOptions options{shell::TextureFilter::Linear,
                                                  shell::TextureFilter::Linear};
              if (texture) {
                texture->set(std::move(colour), options);
              } else {
                texture = context->load_texture("image", std::move(colour), options);
              }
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
