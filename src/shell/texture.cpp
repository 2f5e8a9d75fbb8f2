#include <algorithm>
#include <span>
#include <utility>

#include "shell/page_release.hpp"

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

bool TextureHandle::set(ColorImage image, TextureOptions options,
                        std::optional<TexelRect> changed) {
  if (!state_ || !state_->backend) return false;
  ColorImage content = checked(std::move(image));
  // Only a part of a content of the size the texture holds already can be sent on its own.
  if (changed &&
      (content.width != state_->width || content.height != state_->height || state_->failure ||
       !state_->strips.empty() || changed->x1 > content.width || changed->y1 > content.height)) {
    changed.reset();
  }
  if (changed) {
    const size_t row_bytes = size_t{content.width} * 4;
    const size_t span_bytes = size_t{changed->x1 - changed->x0} * 4;
    for (uint32_t y = changed->y0; y < changed->y1; ++y) {
      premultiply_alpha(std::span<uint8_t>(
          content.rgba.data() + y * row_bytes + size_t{changed->x0} * 4, span_bytes));
    }
  } else {
    premultiply_alpha(content.rgba);
  }
  state_->width = content.width;
  state_->height = content.height;
  state_->failure = state_->backend->upload(*state_, std::move(content), options, changed);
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

TextureUpload::TextureUpload(TextureHandle texture, ColorImage image, TextureOptions options)
    : texture_(std::move(texture)), image_(checked(std::move(image))), options_(options) {
  TextureHandle::State* state = texture_.state_.get();
  if (state == nullptr || !state->backend) {
    texture_ = TextureHandle();
    return;
  }
  state->width = image_.width;
  state->height = image_.height;
  state->failure.reset();
  ++state->uploads;
}

TextureUpload::~TextureUpload() { let_go_of_pixels(); }

TextureUpload& TextureUpload::operator=(TextureUpload&& other) noexcept {
  if (this == &other) return *this;
  let_go_of_pixels();
  texture_ = std::move(other.texture_);
  image_ = std::move(other.image_);
  other.image_ = ColorImage{};
  options_ = other.options_;
  next_row_ = other.next_row_;
  premultiplied_rows_ = other.premultiplied_rows_;
  last_strip_bytes_ = other.last_strip_bytes_;
  released_bytes_ = other.released_bytes_;
  return *this;
}

void TextureUpload::let_go_of_pixels() {
  if (image_.rgba.empty()) return;
  TextureHandle::State* state = texture_.state_.get();
  if (state != nullptr && state->backend) {
    state->backend->retire_pixels(std::move(image_.rgba), released_bytes_);
  }
  image_ = ColorImage{};
}

bool TextureUpload::finished() const {
  return !texture_ || texture_.state_->failure || next_row_ >= image_.height;
}

// Software renderers pad a texture's height to a multiple of this many rows (llvmpipe: its
// rasteriser's 4 x 4 blocks); strips of such heights waste none.
constexpr uint32_t STORED_ROW_MULTIPLE = 4;

bool TextureUpload::advance(size_t bytes) {
  if (finished()) return true;
  TextureHandle::State& state = *texture_.state_;
  const size_t row_bytes = size_t{image_.width} * 4;
  const uint32_t height = image_.height;
  const uint32_t left = height - next_row_;
  const size_t wanted = std::max<size_t>(1, bytes / row_bytes);
  TextureStrip strip;
  strip.first_row = next_row_;
  strip.rows = static_cast<uint32_t>(std::min<size_t>(left, wanted));
  if (strip.rows < left && strip.rows + 1 >= STORED_ROW_MULTIPLE) {
    // Own rows plus the shared one, a whole number of padding steps.
    strip.rows = (strip.rows + 1) / STORED_ROW_MULTIPLE * STORED_ROW_MULTIPLE - 1;
  }
  strip.stored_first = strip.first_row;
  const uint32_t stored_end = std::min(height, strip.first_row + strip.rows + 1);
  strip.stored_rows = stored_end - strip.stored_first;
  // Each row is premultiplied once: the shared row is also the next strip's first.
  uint8_t* pixels = image_.rgba.data();
  if (stored_end > premultiplied_rows_) {
    premultiply_alpha(std::span<uint8_t>(pixels + size_t{premultiplied_rows_} * row_bytes,
                                         size_t{stored_end - premultiplied_rows_} * row_bytes));
    premultiplied_rows_ = stored_end;
  }
  state.failure = state.backend->upload_strip(
      state, strip, pixels + size_t{strip.stored_first} * row_bytes, options_);
  state.strips.push_back(strip);
  next_row_ += strip.rows;
  last_strip_bytes_ = size_t{strip.rows} * row_bytes;
  if (state.failure) {
    state.backend->release(state);
    state.width = 0;
    state.height = 0;
    image_ = ColorImage{};
    return true;
  }
  if (next_row_ >= height) {
    image_ = ColorImage{};
    state.backend->strips_complete(state);
    return true;
  }
  // The strip's own rows are on the GPU now; the shared row is the next strip's first, and their
  // CPU copy is not read again. The range reaches back over the page the previous release ended
  // in.
  const size_t release_end = size_t{next_row_} * row_bytes;
  const size_t release_start = size_t{strip.first_row} * row_bytes;
  const size_t back = std::min<size_t>(release_start, 4096);
  release_pages(pixels + release_start - back, release_end - release_start + back);
  released_bytes_ = release_end;
  return false;
}

std::vector<TextureHandle::Piece> TextureHandle::pieces() const {
  std::vector<Piece> pieces;
  if (!state_ || state_->height == 0) return pieces;
  if (state_->strips.empty()) {
    pieces.push_back(Piece{id(), 0.0f, 1.0f, 0.0f, 1.0f});
    return pieces;
  }
  const auto height = static_cast<float>(state_->height);
  for (const TextureStrip& strip : state_->strips) {
    const auto stored = static_cast<float>(strip.stored_rows);
    // Picture rows from the centre of the strip's first row to the centre of the shared row
    // below it; the first strip from the top edge, the last to the bottom edge.
    const bool first = strip.first_row == 0;
    const bool last = strip.first_row + strip.rows >= state_->height;
    const float top = first ? 0.0f : static_cast<float>(strip.first_row) + 0.5f;
    const float bottom = last ? height : static_cast<float>(strip.first_row + strip.rows) + 0.5f;
    const auto stored_first = static_cast<float>(strip.stored_first);
    pieces.push_back(Piece{reinterpret_cast<ImTextureID>(strip.id), top / height, bottom / height,
                           (top - stored_first) / stored, (bottom - stored_first) / stored});
  }
  return pieces;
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
