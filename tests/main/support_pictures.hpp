// Small real picture files for the viewer tests: PNGs encoded with libspng into a temp folder.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace orvane::app::testing {

using Rgba = std::array<uint8_t, 4>;

// Encodes straight-alpha RGBA8 pixels (width * height * 4 bytes) as an 8-bit RGBA PNG.
std::vector<uint8_t> encode_png(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba);
// A width x height PNG of one colour.
std::vector<uint8_t> solid_png(uint32_t width, uint32_t height, Rgba colour);

// A fresh folder under the system temp folder, removed with its contents at the end of the test.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }  // canonical
  std::filesystem::path write(const std::string& name, const std::vector<uint8_t>& bytes) const;
  std::filesystem::path copy_in(const std::filesystem::path& source, const std::string& name) const;

 private:
  std::filesystem::path path_;
};

}  // namespace orvane::app::testing
