// Files whose length is nearly all holes: the bytes a decoder needs to start on are written at
// their offsets and a zero byte at the last one (a write past the end leaves a hole before it), so
// a file of a hundred gigabytes of zeros takes a few blocks of the disk. The holes read as zeros.
// Made to keep a decoder reading for a long time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace orvane::test_support {

// Writes the pieces (offset, bytes) and makes the file `length` bytes long. Throws
// std::runtime_error when the file cannot be written.
void write_sparse_file(const std::filesystem::path& path,
                       const std::vector<std::pair<uint64_t, std::string>>& pieces,
                       uint64_t length);

// A JPEG that is a 20-byte JFIF header (SOI and an APP0 segment) and then zeros up to `length`:
// libjpeg looks through all of them for the next marker.
void write_sparse_jpeg(const std::filesystem::path& path, uint64_t length);

// A PNG: signature, the IHDR of a 1 x 1 RGB picture, then `chunks` ancillary chunks of a type no
// decoder knows, each of `chunk_length` zero bytes (their CRCs are zeros too, wrong, which makes
// a decoder discard an ancillary chunk once it has read it), and no image data.
void write_sparse_png(const std::filesystem::path& path, uint32_t chunks, uint32_t chunk_length);

// CRC-32 of PNG chunks (ISO 3309, as zlib computes it).
uint32_t png_crc(const std::string& bytes);

}  // namespace orvane::test_support
