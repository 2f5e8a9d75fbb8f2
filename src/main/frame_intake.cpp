// Decoded frames into the one picture texture, paced by each frame's display delay.
#include <string>
#include <type_traits>
#include <variant>

#include "browser/threads.hpp"
#include "main/viewer_app.hpp"

namespace orvane::app {
namespace {

constexpr const char* TEXT_TEXTURE_OUT_OF_MEMORY = "显存不足，无法显示这张图片";
constexpr const char* TEXT_TEXTURE_FAILED = "无法创建图片纹理";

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
  return std::string(TEXT_TEXTURE_FAILED) + "：" + failure.description;
}

}  // namespace

void ViewerApp::poll_load(Clock::time_point now) {
  // The frame on screen has its full delay before the channel is read again; until then nothing
  // is taken, so the decode thread stays at most one frame ahead.
  const bool frame_still_due = next_frame_due && now < *next_frame_due;
  if (!frame_still_due && pending_load) {
    auto received = pending_load->receiver.try_recv();
    if (received.status == browser::RecvStatus::Closed && !texture && !error_text) {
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
                error_text = "图片数据与尺寸不符";
                next_frame_due.reset();
                return;
              }
              shell::ColorImage colour{image.width, image.height, std::move(image.pixels)};
              const shell::TextureOptions options{shell::TextureFilter::Linear,
                                                  shell::TextureFilter::Linear};
              if (texture) {
                texture->set(std::move(colour), options);
              } else {
                texture = context->load_texture("image", std::move(colour), options);
              }
              if (const auto& failure = texture->failure()) {
                // No picture to show: the text takes its place, and the load (an animation's
                // later frames, which would fail alike) ends here.
                error_text = texture_failure_text(*failure);
                texture.reset();
                next_frame_due.reset();
                cancel_pending_load();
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
