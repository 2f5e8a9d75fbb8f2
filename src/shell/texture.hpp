// Named GPU textures created from straight-alpha RGBA8 and replaced in place. Content is
// premultiplied on upload and drawn with premultiplied blending; linear filtering, clamp to edge,
// no mipmaps. The last handle dropped frees the texture.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <imgui.h>

namespace orvane::shell {

struct ColorImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;  // straight alpha, width * height * 4 bytes
};

enum class TextureFilter { Linear, Nearest };

struct TextureOptions {
  TextureFilter magnification = TextureFilter::Linear;
  TextureFilter minification = TextureFilter::Linear;
};

class TextureBackend;

class TextureHandle {
 public:
  struct State;
  TextureHandle() = default;
  explicit TextureHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}

  // Replaces the whole content; the handle and the texture's identity stay, its size follows.
  void set(ColorImage image, TextureOptions options);

  ImTextureID id() const;
  uint32_t width() const;
  uint32_t height() const;
  const std::string& name() const;
  // How many times the content was uploaded (creation counts as one). For tests.
  uint64_t upload_count() const;
  // Headless mode keeps the last premultiplied upload here; empty with a real GPU.
  const std::vector<uint8_t>& headless_pixels() const;

  explicit operator bool() const { return state_ != nullptr; }

 private:
  std::shared_ptr<State> state_;
};

}  // namespace orvane::shell
