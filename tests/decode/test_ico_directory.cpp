// The icon directory reader on small icon files built byte by byte in the test.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "decode/formats/dib/ico_directory.hpp"
#include "decode/texts.hpp"

namespace orvane::decode {
namespace {

using Bytes = std::vector<uint8_t>;

void put_u16(Bytes& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void put_u32(Bytes& out, uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

struct EntryFields {
  uint8_t width;
  uint8_t height;
  uint16_t bpp;
  // Defaults: the payload is 4 bytes that name the entry (its index), stored after the directory.
  std::optional<uint32_t> size_override = std::nullopt;
  std::optional<uint32_t> offset_override = std::nullopt;
};

// An icon file: header (type 1), one entry with colour count 7, reserved 0x5A and planes
// 1, then each entry's payload {0xD0 + index, index, 0xEE, 0xFF} in directory order.
Bytes build_icon(const std::vector<EntryFields>& entries, uint16_t type = 1) {
  Bytes out;
  put_u16(out, 0);
  put_u16(out, type);
  put_u16(out, static_cast<uint16_t>(entries.size()));
  uint32_t offset = static_cast<uint32_t>(6 + 16 * entries.size());
  for (const EntryFields& e : entries) {
    out.push_back(e.width);
    out.push_back(e.height);
    out.push_back(7);
    out.push_back(0x5A);
    put_u16(out, 1);
    put_u16(out, e.bpp);
    put_u32(out, e.size_override.value_or(4));
    put_u32(out, e.offset_override.value_or(offset));
    offset += 4;
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    const auto index = static_cast<uint8_t>(i);
    for (uint8_t b : {static_cast<uint8_t>(0xD0 + index), index, uint8_t{0xEE}, uint8_t{0xFF}}) {
      out.push_back(b);
    }
  }
  return out;
}

// The index the rebuilt stream's payload names (see build_icon).
int chosen_index(const Bytes& stream) {
  EXPECT_EQ(stream.size(), 22u + 4u);
  if (stream.size() != 26) return -1;
  EXPECT_EQ(stream[22], 0xD0 + stream[23]);
  return stream[23];
}

struct ChoiceCase {
  const char* name;
  std::vector<EntryFields> entries;
  int expected_index;
};

class IconChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(IconChoice, PicksLargestAreaThenDepthThenLast) {
  const ChoiceCase& c = GetParam();
  auto stream = extract_best_icon(build_icon(c.entries));
  ASSERT_TRUE(stream.ok()) << stream.error();
  EXPECT_EQ(chosen_index(stream.value()), c.expected_index);
  // The copied entry keeps the chosen entry's width, height and depth.
  const auto& e = c.entries[static_cast<size_t>(c.expected_index)];
  EXPECT_EQ(stream.value()[6], e.width);
  EXPECT_EQ(stream.value()[7], e.height);
  EXPECT_EQ(stream.value()[12] | (stream.value()[13] << 8), e.bpp);
}

INSTANTIATE_TEST_SUITE_P(
    Directory, IconChoice,
    ::testing::Values(ChoiceCase{"sizes_16_32_256", {{16, 16, 32}, {32, 32, 32}, {0, 0, 32}}, 2},
                      ChoiceCase{"sizes_256_first", {{0, 0, 8}, {32, 32, 32}, {16, 16, 32}}, 0},
                      ChoiceCase{"area_before_depth", {{48, 48, 8}, {32, 32, 32}}, 0},
                      ChoiceCase{"area_before_depth_reversed", {{32, 32, 32}, {48, 48, 8}}, 1},
                      ChoiceCase{"deeper_wins_equal_area", {{32, 32, 8}, {32, 32, 32}}, 1},
                      ChoiceCase{"shallower_later_loses", {{32, 32, 32}, {32, 32, 8}}, 0},
                      ChoiceCase{"full_tie_later_wins", {{32, 32, 32}, {32, 32, 32}}, 1},
                      ChoiceCase{"full_tie_of_three", {{16, 16, 4}, {16, 16, 4}, {16, 16, 4}}, 2},
                      // Width byte 0 is 256: 256 x 1 has area 256, larger than 15 x 15 = 225 and
                      // equal to 16 x 16.
                      ChoiceCase{"zero_width_area_256", {{15, 15, 32}, {0, 1, 8}}, 1},
                      ChoiceCase{"zero_width_ties_16x16", {{0, 1, 8}, {16, 16, 8}}, 1},
                      ChoiceCase{"zero_width_loses_depth", {{16, 16, 32}, {0, 1, 8}}, 0},
                      ChoiceCase{"one_entry", {{1, 1, 1}}, 0}),
    [](const ::testing::TestParamInfo<ChoiceCase>& param_info) {
      return std::string(param_info.param.name);
    });

struct FailureCase {
  const char* name;
  Bytes file;
  const char* expected_text;
};

Bytes header_only(uint16_t count) {
  Bytes out;
  put_u16(out, 0);
  put_u16(out, 1);
  put_u16(out, count);
  return out;
}

Bytes resized(Bytes bytes, size_t size) {
  bytes.resize(size, 0);
  return bytes;
}

Bytes with_byte(Bytes bytes, size_t index, uint8_t value) {
  bytes[index] = value;
  return bytes;
}

class IconDirectoryFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(IconDirectoryFailure, GivesTheTextOfTheFirstFailingCheck) {
  const FailureCase& c = GetParam();
  auto stream = extract_best_icon(c.file);
  ASSERT_FALSE(stream.ok());
  EXPECT_EQ(stream.error(), c.expected_text);
}

INSTANTIATE_TEST_SUITE_P(
    Directory, IconDirectoryFailure,
    ::testing::Values(
        FailureCase{"empty", {}, TEXT_ICO_BAD_HEADER},
        FailureCase{"five_bytes", {0, 0, 1, 0, 0}, TEXT_ICO_BAD_HEADER},
        FailureCase{"cursor", build_icon({{32, 32, 32}}, 2), TEXT_ICO_BAD_HEADER},
        FailureCase{"type_3", build_icon({{32, 32, 32}}, 3), TEXT_ICO_BAD_HEADER},
        FailureCase{"reserved_not_zero", with_byte(build_icon({{32, 32, 32}}), 1, 1),
                    TEXT_ICO_BAD_HEADER},
        FailureCase{
            "png_signature", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, TEXT_ICO_BAD_HEADER},
        FailureCase{"six_bytes_count_0", header_only(0), TEXT_ICO_NO_IMAGES},
        FailureCase{"six_bytes_count_1", header_only(1), TEXT_ICO_BAD_DIRECTORY},
        // Count 0 with trailing bytes is still an empty directory.
        FailureCase{"count_0_with_data", resized(header_only(0), 64), TEXT_ICO_NO_IMAGES},
        FailureCase{"1000_entries_in_100_bytes", resized(header_only(1000), 100),
                    TEXT_ICO_BAD_DIRECTORY},
        // The directory ends one byte after the file does.
        FailureCase{"directory_one_byte_short", resized(header_only(2), 37),
                    TEXT_ICO_BAD_DIRECTORY},
        FailureCase{"count_65535", resized(header_only(65535), 4096), TEXT_ICO_BAD_DIRECTORY},
        // The 32 x 32 entry is chosen and points past the end; the intact 16 x 16 one is not tried.
        FailureCase{"chosen_past_end_smaller_intact",
                    build_icon({{16, 16, 32}, {32, 32, 32, std::nullopt, 4000}}),
                    TEXT_ICO_BAD_IMAGE},
        FailureCase{"chosen_size_past_end", build_icon({{16, 16, 32}, {32, 32, 32, 5}}),
                    TEXT_ICO_BAD_IMAGE},
        // offset + size wraps around in 32 bits; the 64-bit sum is far past the end.
        FailureCase{"offset_plus_size_wraps_32_bits",
                    build_icon({{32, 32, 32, 0xFFFFFFF0u, 0x20u}}), TEXT_ICO_BAD_IMAGE},
        FailureCase{"maximal_offset_and_size", build_icon({{32, 32, 32, 0xFFFFFFFFu, 0xFFFFFFFFu}}),
                    TEXT_ICO_BAD_IMAGE}),
    [](const ::testing::TestParamInfo<FailureCase>& param_info) {
      return std::string(param_info.param.name);
    });

TEST(IconDirectory, RebuildsTheStreamByteForByte) {
  // Two entries; the second (0 x 0, i.e. 256 x 256) is chosen. Its data is 3 bytes at offset 40.
  const Bytes file = {
      0x00, 0x00, 0x01, 0x00, 0x02, 0x00,                                      // header, count 2
      0x10, 0x10, 0x00, 0x00, 0x01, 0x00, 0x20, 0x00, 0x02, 0x00, 0x00, 0x00,  // 16 x 16 x 32
      0x26, 0x00, 0x00, 0x00,                                                  //   at 38, 2 bytes
      0x00, 0x00, 0x10, 0x33, 0x02, 0x00, 0x08, 0x00, 0x03, 0x00, 0x00, 0x00,  // 256 x 256 x 8
      0x28, 0x00, 0x00, 0x00,                                                  //   at 40, 3 bytes
      0xA1, 0xA2,                                                              // entry 0 data
      0xB1, 0xB2, 0xB3,                                                        // entry 1 data
  };
  const Bytes expected = {
      0x00, 0x00, 0x01, 0x00, 0x01, 0x00,                                      // header, count 1
      0x00, 0x00, 0x10, 0x33, 0x02, 0x00, 0x08, 0x00, 0x03, 0x00, 0x00, 0x00,  // entry unchanged
      0x16, 0x00, 0x00, 0x00,                                                  //   but offset 22
      0xB1, 0xB2, 0xB3,
  };
  auto stream = extract_best_icon(file);
  ASSERT_TRUE(stream.ok()) << stream.error();
  EXPECT_EQ(stream.value(), expected);
}

TEST(IconDirectory, AcceptsDataEndingExactlyAtTheEnd) {
  Bytes file = build_icon({{8, 8, 32}});
  auto exact = extract_best_icon(file);
  ASSERT_TRUE(exact.ok()) << exact.error();
  EXPECT_EQ(exact.value().size(), 22u + 4u);
  file.pop_back();
  auto short_by_one = extract_best_icon(file);
  ASSERT_FALSE(short_by_one.ok());
  EXPECT_EQ(short_by_one.error(), TEXT_ICO_BAD_IMAGE);
}

TEST(IconDirectory, EmptyPayloadAtTheEndOfTheFileIsAccepted) {
  Bytes file = build_icon({{8, 8, 32, 0u}});
  file.resize(6 + 16);  // data offset 22 = file length, size 0
  auto stream = extract_best_icon(file);
  ASSERT_TRUE(stream.ok()) << stream.error();
  EXPECT_EQ(stream.value().size(), 22u);
  EXPECT_EQ(stream.value()[18], 22);
}

TEST(IconDirectory, DamagedDataOfOtherEntriesIsNeverLookedAt) {
  // Entry 0 points far past the end, entry 2 overlaps the directory: neither is chosen.
  auto stream = extract_best_icon(build_icon(
      {{16, 16, 32, std::nullopt, 0xFFFFFF00u}, {64, 64, 32}, {32, 32, 32, 0xFFFFu, 3}}));
  ASSERT_TRUE(stream.ok()) << stream.error();
  EXPECT_EQ(chosen_index(stream.value()), 1);
}

}  // namespace
}  // namespace orvane::decode
