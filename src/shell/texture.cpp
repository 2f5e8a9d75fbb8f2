#include <utility>

#include "shell/premultiply.hpp"
#include "shell/texture_state.hpp"

namespace orvane::shell {
namespace {

const std::string& empty_name() {
  static const std::string name;
  return name;
}

const std::vector<uint8_t>& empty_pixels() {
  static const std::vector<uint8_t> pixels;
  return pixels;
}

// A content whose byte count does not match its size cannot be uploaded; it becomes an empty
// texture instead of reading past the buffer.
ColorImage checked(ColorImage image) {
  const uint64_t expected = uint64_t{image.width} * image.height * 4u;
  if (image.rgba.size() != expected) return ColorImage{};
  return image;
}

}  // namespace

TextureHandle create_texture(const std::shared_ptr<TextureBackend>& backend,
                             const std::string& name, ColorImage image,
                             const TextureOptions& options) {
  TextureHandle handle(std::make_shared<TextureHandle::State>(name, backend));
  handle.set(std::move(image), options);
  return handle;
}

bool TextureHandle::set(ColorImage image, TextureOptions options) {
  if (!state_ || !state_->backend) return false;
  ColorImage content = checked(std::move(image));
  premultiply_alpha(content.rgba);
  state_->width = content.width;
  state_->height = content.height;
  state_->failure = state_->backend->upload(*state_, std::move(content), options);
  ++state_->uploads;
  if (!state_->failure) return true;
  state_->width = 0;
  state_->height = 0;
  return false;
}

const std::optional<TextureFailure>& TextureHandle::failure() const {
  static const std::optional<TextureFailure> none;
  return state_ ? state_->failure : none;
}

ImTextureID TextureHandle::id() const {
  return state_ ? reinterpret_cast<ImTextureID>(state_->id) : ImTextureID{};
}
uint32_t TextureHandle::width() const { return state_ ? state_->width : 0; }
uint32_t TextureHandle::height() const { return state_ ? state_->height : 0; }
const std::string& TextureHandle::name() const { return state_ ? state_->name : empty_name(); }
uint64_t TextureHandle::upload_count() const { return state_ ? state_->uploads : 0; }
const std::vector<uint8_t>& TextureHandle::headless_pixels() const {
  return state_ ? state_->headless_pixels : empty_pixels();
}

}  // namespace orvane::shell
