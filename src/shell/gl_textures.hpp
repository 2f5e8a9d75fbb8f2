// Textures as OpenGL 3.3 objects: RGBA8, linear or nearest filtering, clamp to edge, no mipmaps.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <vector>

#include "shell/changed_area.hpp"
#include "shell/texture_state.hpp"

namespace orvane::shell {

class GlTextures : public TextureBackend {
 public:
  std::optional<TextureFailure> upload(TextureHandle::State& state, ColorImage&& premultiplied,
                                       const TextureOptions& options,
                                       const std::optional<TexelRect>& changed) override;
  void release(TextureHandle::State& state) override;
  std::optional<TextureFailure> upload_strip(TextureHandle::State& state, TextureStrip& strip,
                                             const uint8_t* rows,
                                             const TextureOptions& options) override;
  void strips_complete(TextureHandle::State& state) override;
  void retire_pixels(std::vector<uint8_t>&& pixels, size_t released_bytes) override;
  // Called before the GL context goes: later releases only forget their texture names, and so
  // do the ones still waiting to be deleted (the context takes them along).
  void context_lost() {
    alive_ = false;
    retired_.clear();
    retired_done_ = 0;
    retired_pixels_.clear();
  }
  // A software renderer's texture memory is the process's own, and handing a large picture's
  // back to the system (a 256 MB picture in 2 MB strips: 30-40 ms on a busy machine) would hold
  // the frame that lets the picture go. So a release only retires the texture names (nothing
  // draws them any more), an upload given up retires the rest of its CPU copy, and the frame loop
  // deletes them after each frame is on screen, the oldest first, for about `budget` (at least
  // one texture or one slice of pages); true while some are left.
  bool delete_retired(std::chrono::microseconds budget);
  bool has_retired() const { return !retired_.empty() || !retired_pixels_.empty(); }
  // Counts every change of any texture's content (uploads and releases), so the frame loop can
  // tell a frame that would draw the same pixels as the one on screen. Every GL call that changes
  // the pixels of a texture that may be drawn must count here, or the frame showing the change is
  // not presented. A texture built a strip at a time is drawn only once complete, so it counts
  // once then (strips_complete), not per strip: the frames in between, which draw what is on
  // screen already, are neither rendered nor presented.
  uint64_t changes() const { return changes_; }
  // The changes since the frame loop last called presented(): per texture drawn whole (not in
  // strips), the texels whose content changed. True in unplaced_change() when some change cannot
  // be given as texels of a texture that stays (a texture released, one built in strips
  // completed, a failed upload): then the whole window may differ.
  const std::vector<TextureChange>& changes_since_presented() const { return changed_; }
  bool unplaced_change() const { return unplaced_change_; }
  void presented() {
    changed_.clear();
    unplaced_change_ = false;
  }

 private:
  void retire(uintptr_t name);
  void note_change(const TextureHandle::State& state, const TexelRect& texels);
  void note_unplaced_change();
  void delete_strips(TextureHandle::State& state);

  bool alive_ = true;
  uint64_t changes_ = 0;
  std::vector<TextureChange> changed_;
  bool unplaced_change_ = false;
  std::vector<uint32_t> retired_;  // GL texture names waiting to be deleted, oldest first
  size_t retired_done_ = 0;        // how many of retired_ are deleted already
  struct RetiredPixels {
    std::vector<uint8_t> pixels;
    size_t released = 0;  // bytes from the start whose pages went back already
  };
  std::deque<RetiredPixels> retired_pixels_;
};

}  // namespace orvane::shell
