// Named GPU textures created from straight-alpha RGBA8 and replaced in place. Content is
// premultiplied on upload and drawn with premultiplied blending; linear filtering, clamp to edge,
// no mipmaps. The last handle dropped frees the texture (on a GPU once the frame is on screen,
// a few textures per frame: GlTextures::delete_retired).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>

namespace orvane::shell {

struct ColorImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;  // straight alpha, width * height * 4 bytes
};

// A rectangle of texels [x0, x1) x [y0, y1).
struct TexelRect {
  uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
};

enum class TextureFilter { Linear, Nearest };

struct TextureOptions {
  TextureFilter magnification = TextureFilter::Linear;
  TextureFilter minification = TextureFilter::Linear;
};

// Why the GPU did not take a texture's content.
struct TextureFailure {
  bool out_of_memory = false;  // the GPU or its driver had no room for it
  std::string description;     // the GL error's name, e.g. "GL_OUT_OF_MEMORY", "GL_INVALID_VALUE"
};

class TextureBackend;

class TextureHandle {
 public:
  struct State;
  TextureHandle() = default;
  explicit TextureHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}

  // Replaces the whole content; the handle and the texture's identity stay, its size follows.
  // False when the GPU refused the content: the texture is then empty (0 x 0) and failure() says
  // why, until a later upload succeeds. `changed`, when given, is the only part of the image that
  // differs from the content the texture holds (an animation frame's changed area): when the
  // size stays, only that part is premultiplied and sent.
  bool set(ColorImage image, TextureOptions options, std::optional<TexelRect> changed = {});
  // Why the last upload failed; absent while the content is on the GPU.
  const std::optional<TextureFailure>& failure() const;

  ImTextureID id() const;
  // What to draw: one piece covering the whole picture, or one per strip of a texture uploaded in
  // strips, each with its share of the picture's height (0 to 1) and its texture's rows there.
  struct Piece {
    ImTextureID id{};
    float top = 0.0f, bottom = 1.0f;      // of the picture's height
    float v_top = 0.0f, v_bottom = 1.0f;  // texture coordinates
  };
  std::vector<Piece> pieces() const;
  uint32_t width() const;
  uint32_t height() const;
  const std::string& name() const;
  // How many times the content was uploaded (creation counts as one). For tests.
  uint64_t upload_count() const;
  // Headless mode keeps the last premultiplied upload here; empty with a real GPU.
  const std::vector<uint8_t>& headless_pixels() const;

  explicit operator bool() const { return state_ != nullptr; }

 private:
  friend class TextureUpload;
  std::shared_ptr<State> state_;
};

// A texture whose content goes up a strip of rows per call, so that a large picture never holds
// the UI thread for long: each strip is premultiplied, becomes a texture of its own (drawn
// together by paint_texture), and its rows of the CPU copy are given back to the system at once,
// so the picture is held about once, not twice, on its way to the GPU. Meant to be shown only
// once finished().
class TextureUpload {
 public:
  TextureUpload() = default;
  TextureUpload(TextureHandle texture, ColorImage image, TextureOptions options);
  // An upload let go before its end hands the rest of its CPU copy to the texture's backend,
  // which may free it over the next frames (a large picture's pages take the system a while).
  ~TextureUpload();
  TextureUpload(TextureUpload&& other) noexcept = default;
  TextureUpload& operator=(TextureUpload&& other) noexcept;
  TextureUpload(const TextureUpload&) = delete;
  TextureUpload& operator=(const TextureUpload&) = delete;

  // Uploads the next strip, about `bytes` of rows (at least one row); true once all are up or
  // the GPU refused a strip (the texture's failure() then says why and it is empty).
  bool advance(size_t bytes);
  bool finished() const;
  // Bytes of the picture's own rows the last advance() put up (0 before the first).
  size_t last_strip_bytes() const { return last_strip_bytes_; }
  // The texture being filled (its content is complete once finished()).
  const TextureHandle& texture() const { return texture_; }

 private:
  void let_go_of_pixels();

  TextureHandle texture_;
  ColorImage image_;
  TextureOptions options_;
  uint32_t next_row_ = 0;
  uint32_t premultiplied_rows_ = 0;
  size_t last_strip_bytes_ = 0;
  size_t released_bytes_ = 0;  // of image_, from its start, whose pages went back already
};

}  // namespace orvane::shell
