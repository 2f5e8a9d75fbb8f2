// PNG fixtures made in the test with libspng's encoder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace orvane::test_support {

// The bytes of an 8-bit RGBA PNG of width x height straight-alpha pixels. Throws
// std::runtime_error when libspng refuses.
std::string encode_png(uint32_t width, uint32_t height, std::span<const uint8_t> rgba);

// Writes such a PNG; false when encoding or writing fails.
bool write_png(const std::filesystem::path& path, uint32_t width, uint32_t height,
               std::span<const uint8_t> rgba);

}  // namespace orvane::test_support
