/*
 * Flattens a rendered ImGui frame into one byte vector, so that comparing two frames is a
 * comparison of bytes. assign() empties the vector and refills it in a fixed order through put()
 * and put_bytes(), while the texture change count stays outside it for draws_alike() to ignore.
 */
#include "shell/frame_signature.hpp"

#include <cstring>

namespace orvane::shell {

template <typename T>
void FrameSignature::put(const T& value) {
  put_bytes(&value, sizeof value);
}

void FrameSignature::put_bytes(const void* data, size_t size) {
  // An empty ImVector can have null Data, which memcpy must not be given even for zero bytes.
  if (size == 0) return;
  const size_t at = bytes_.size();
  bytes_.resize(at + size);
  std::memcpy(bytes_.data() + at, data, size);
}

void FrameSignature::assign(const ImDrawData& data, uint64_t texture_changes,
                            uint64_t atlas_changes, int drawable_width, int drawable_height,
                            const ImVec4& clear_colour) {
  bytes_.clear();
  texture_changes_ = texture_changes;
  put(atlas_changes);
  put(drawable_width);
  put(drawable_height);
  put(clear_colour);
  put(data.DisplayPos);
  put(data.DisplaySize);
  put(data.FramebufferScale);
  put(data.CmdListsCount);
  for (int n = 0; n < data.CmdListsCount; ++n) {
    const ImDrawList& list = *data.CmdLists[n];
    // Counts precede their elements; otherwise the same bytes split differently between lists
    // could compare equal.
    put(list.VtxBuffer.Size);
    put_bytes(list.VtxBuffer.Data, sizeof(ImDrawVert) * static_cast<size_t>(list.VtxBuffer.Size));
    put(list.IdxBuffer.Size);
    put_bytes(list.IdxBuffer.Data, sizeof(ImDrawIdx) * static_cast<size_t>(list.IdxBuffer.Size));
    put(list.CmdBuffer.Size);
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
      put(cmd.ClipRect);
      put(cmd.TextureId);
      put(cmd.VtxOffset);
      put(cmd.IdxOffset);
      put(cmd.ElemCount);
      put(cmd.UserCallback);
      put(cmd.UserCallbackData);
    }
  }
}

}  // namespace orvane::shell
