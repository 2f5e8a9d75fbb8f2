// Everything that decides the pixels of a rendered frame, kept as bytes: the ImGui draw lists
// (vertices, indices, commands with their clip rectangles, textures and callbacks), the drawable
// size, the clear colour and a count of font atlas changes; beside them a count of the other
// textures' content changes. Two frames with equal signatures put the same pixels on screen, so
// the second need not be rendered or presented; two that draw alike differ at most where those
// textures' changed content is drawn.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <vector>

namespace orvane::shell {

class FrameSignature {
 public:
  void assign(const ImDrawData& data, uint64_t texture_changes, uint64_t atlas_changes,
              int drawable_width, int drawable_height, const ImVec4& clear_colour);
  bool operator==(const FrameSignature& other) const {
    return texture_changes_ == other.texture_changes_ && bytes_ == other.bytes_;
  }
  bool draws_alike(const FrameSignature& other) const {
    return !bytes_.empty() && bytes_ == other.bytes_;
  }
  void clear() {
    bytes_.clear();
    texture_changes_ = 0;
  }

 private:
  template <typename T>
  void put(const T& value);
  void put_bytes(const void* data, size_t size);

  std::vector<uint8_t> bytes_;
  uint64_t texture_changes_ = 0;
};

}  // namespace orvane::shell
