// What a texture handle points at, and the backend (GL or in-memory) that stores the pixels.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/texture.hpp"

namespace orvane::shell {

class TextureBackend {
 public:
  virtual ~TextureBackend() = default;
  // Stores premultiplied RGBA8 content (size already checked) under the state's texture; the
  // failure when the storage could not be had.
  virtual std::optional<TextureFailure> upload(TextureHandle::State& state,
                                               ColorImage&& premultiplied,
                                               const TextureOptions& options) = 0;
  // Frees the storage of a state whose last handle was dropped.
  virtual void release(TextureHandle::State& state) = 0;
};

struct TextureHandle::State {
  std::string name;
  uint32_t width = 0;
  uint32_t height = 0;
  uint64_t uploads = 0;
  std::optional<TextureFailure> failure;  // of the last upload
  uintptr_t id = 0;  // GL texture name, or a unique number in headless mode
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
