// Textures as OpenGL 3.3 objects: RGBA8, linear or nearest filtering, clamp to edge, no mipmaps.
#pragma once

#include "shell/texture_state.hpp"

namespace orvane::shell {

class GlTextures : public TextureBackend {
 public:
  std::optional<TextureFailure> upload(TextureHandle::State& state, ColorImage&& premultiplied,
                                       const TextureOptions& options) override;
  void release(TextureHandle::State& state) override;
  // Called before the GL context goes: later releases only forget their texture names.
  void context_lost() { alive_ = false; }

 private:
  bool alive_ = true;
};

}  // namespace orvane::shell
