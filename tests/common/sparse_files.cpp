#include "common/sparse_files.hpp"

#include <array>
#include <fstream>
#include <stdexcept>

#include "base/path.hpp"

namespace orvane::test_support {
namespace {

std::string big_endian(uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
          static_cast<char>(value >> 8), static_cast<char>(value)};
}

}  // namespace

void write_sparse_file(const std::filesystem::path& path,
                       const std::vector<std::pair<uint64_t, std::string>>& pieces,
                       uint64_t length) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const auto& [offset, bytes] : pieces) {
    out.seekp(static_cast<std::streamoff>(offset));
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  // A byte written at the end, not a truncation: the C runtime under Wine extends a file by
  // writing every zero, where a write past the end leaves a hole on both systems.
  out.seekp(static_cast<std::streamoff>(length - 1));
  out.put('\0');
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path_to_utf8(path));
}

void write_sparse_jpeg(const std::filesystem::path& path, uint64_t length) {
  // SOI, then APP0: length 16, "JFIF\0", version 1.1, no units, density 1 x 1, no thumbnail.
  const std::string header("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00",
                           20);
  write_sparse_file(path, {{0, header}}, length);
}

uint32_t png_crc(const std::string& bytes) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  for (const char byte : bytes) crc = table[(crc ^ static_cast<uint8_t>(byte)) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

void write_sparse_png(const std::filesystem::path& path, uint32_t chunks, uint32_t chunk_length) {
  // IHDR: 1 x 1, 8-bit RGB, deflate, adaptive filtering, not interlaced.
  const std::string ihdr =
      "IHDR" + big_endian(1) + big_endian(1) + std::string("\x08\x02\x00\x00\x00", 5);
  std::vector<std::pair<uint64_t, std::string>> pieces;
  pieces.emplace_back(0, "\x89PNG\r\n\x1a\n" + big_endian(13) + ihdr + big_endian(png_crc(ihdr)));
  uint64_t offset = 8 + 25;
  // "orNg": ancillary (lower-case first letter), private, safe to copy.
  for (uint32_t i = 0; i < chunks; ++i) {
    pieces.emplace_back(offset, big_endian(chunk_length) + "orNg");
    offset += 12 + uint64_t{chunk_length};
  }
  write_sparse_file(path, pieces, offset);
}

}  // namespace orvane::test_support
