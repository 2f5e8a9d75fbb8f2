// Everything that decides the pixels of a rendered frame, kept as bytes: the ImGui draw lists
// (vertices, indices, commands with their clip rectangles, textures and callbacks), a count of
// texture content changes, the drawable size and the clear colour. Two frames with equal
// signatures put the same pixels on screen, so the second need not be rendered or presented.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <vector>

namespace orvane::shell {

class FrameSignature {
 public:
  void assign(const ImDrawData& data, uint64_t texture_changes, int drawable_width,
              int drawable_height, const ImVec4& clear_colour);
  bool operator==(const FrameSignature& other) const { return bytes_ == other.bytes_; }
  void clear() { bytes_.clear(); }

 private:
  template <typename T>
  void put(const T& value);
  void put_bytes(const void* data, size_t size);

  std::vector<uint8_t> bytes_;
};

}  // namespace orvane::shell
