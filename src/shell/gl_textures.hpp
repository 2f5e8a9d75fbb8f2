// Textures as OpenGL 3.3 objects: RGBA8, linear or nearest filtering, clamp to edge, no mipmaps.
#pragma once

#include <cstdint>

#include "shell/texture_state.hpp"

namespace orvane::shell {

class GlTextures : public TextureBackend {
 public:
  std::optional<TextureFailure> upload(TextureHandle::State& state, ColorImage&& premultiplied,
                                       const TextureOptions& options) override;
  void release(TextureHandle::State& state) override;
  std::optional<TextureFailure> upload_strip(TextureHandle::State& state, TextureStrip& strip,
                                             const uint8_t* rows,
                                             const TextureOptions& options) override;
  void strips_complete(TextureHandle::State& state) override;
  // Called before the GL context goes: later releases only forget their texture names.
  void context_lost() { alive_ = false; }
  // Counts every change of any texture's content (uploads and releases), so the frame loop can
  // tell a frame that would draw the same pixels as the one on screen. Every GL call that changes
  // the pixels of a texture that may be drawn must count here, or the frame showing the change is
  // not presented. A texture built a strip at a time is drawn only once complete, so it counts
  // once then (strips_complete), not per strip: the frames in between, which draw what is on
  // screen already, are neither rendered nor presented.
  uint64_t changes() const { return changes_; }

 private:
  bool alive_ = true;
  uint64_t changes_ = 0;
};

}  // namespace orvane::shell
