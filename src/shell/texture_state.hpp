// What a texture handle points at, and the backend (GL or in-memory) that stores the pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/texture.hpp"

namespace orvane::shell {

// One horizontal strip of a texture uploaded a strip at a time. It stores its own rows plus the
// next strip's first row (where there is one), and the strips meet at the centre of that shared
// row: each strip is drawn from the centre of its first row (the top edge for the first strip) to
// the centre of the shared row below it (the bottom edge for the last), so linear filtering reads
// between two texels of the same strip everywhere, exactly as one texture would.
struct TextureStrip {
  uintptr_t id = 0;        // GL texture name, or a unique number in headless mode
  uint32_t first_row = 0;  // own rows of the picture: [first_row, first_row + rows)
  uint32_t rows = 0;
  uint32_t stored_first = 0;  // rows held by the texture: own rows and the shared row below
  uint32_t stored_rows = 0;
};

class TextureBackend {
 public:
  virtual ~TextureBackend() = default;
  // Stores premultiplied RGBA8 content (size already checked) under the state's texture; the
  // failure when the storage could not be had. With `changed`, the texture already holds content
  // of this size and only that rectangle of it differs (and only it is premultiplied).
  virtual std::optional<TextureFailure> upload(TextureHandle::State& state,
                                               ColorImage&& premultiplied,
                                               const TextureOptions& options,
                                               const std::optional<TexelRect>& changed) = 0;
  // Frees the storage of a state whose last handle was dropped.
  virtual void release(TextureHandle::State& state) = 0;
  // Adds one strip of a texture built a strip at a time: rows [strip.stored_first,
  // strip.stored_first + strip.stored_rows) of a picture state.width wide, premultiplied, starting
  // at `rows`. The failure when the storage could not be had.
  virtual std::optional<TextureFailure> upload_strip(TextureHandle::State& state,
                                                     TextureStrip& strip, const uint8_t* rows,
                                                     const TextureOptions& options) = 0;
  // The last strip of a texture built a strip at a time is up: the texture can be drawn now.
  virtual void strips_complete(TextureHandle::State& state) { (void)state; }
  // Takes the CPU copy of a picture whose upload in strips was given up before its end, the
  // pages of its first `released_bytes` handed back to the system already. Freed at once unless
  // the backend paces it.
  virtual void retire_pixels(std::vector<uint8_t>&& pixels, size_t released_bytes) {
    (void)released_bytes;
    std::vector<uint8_t>().swap(pixels);
  }
};

struct TextureHandle::State {
  std::string name;
  uint32_t width = 0;
  uint32_t height = 0;
  uint64_t uploads = 0;
  std::optional<TextureFailure> failure;  // of the last upload
  uintptr_t id = 0;                       // GL texture name, or a unique number in headless mode
  uint32_t stored_width = 0;              // the size of the storage under `id` (GL)
  uint32_t stored_height = 0;
  // A texture built a strip at a time is these strips (and `id` stays 0 on a GPU).
  std::vector<TextureStrip> strips;
  std::vector<uint8_t> headless_pixels;
  std::shared_ptr<TextureBackend> backend;

  State(std::string texture_name, std::shared_ptr<TextureBackend> owner)
      : name(std::move(texture_name)), backend(std::move(owner)) {}
  ~State() {
    if (backend) backend->release(*this);
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;
};

// Creates a texture through a backend: the first upload happens here.
TextureHandle create_texture(const std::shared_ptr<TextureBackend>& backend,
                             const std::string& name, ColorImage image,
                             const TextureOptions& options);

}  // namespace orvane::shell
