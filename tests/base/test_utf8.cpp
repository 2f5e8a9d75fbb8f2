// The one UTF-8 decoder and the UTF-16 conversions the Windows calls go through.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/utf8.hpp"

namespace orvane {
namespace {

// Steps next_utf8 through whole byte strings, then checks the lossy, validity and UTF-16
// conversions on similar input. The helper here collects one value per call until the cursor
// reaches the end, so an expected list pins down both the values and how many bytes each call
// consumed. The loop ends only because next_utf8 moves the cursor forward on ill-formed input too.
std::vector<char32_t> scalars(std::string_view bytes) {
  std::vector<char32_t> out;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const unsigned char* end = p + bytes.size();
  while (p < end) out.push_back(next_utf8(p, end));
  return out;
}

constexpr char32_t BAD = ILL_FORMED_UTF8;

TEST(Utf8Decoder, ScalarsAndMaximalSubparts) {
  struct Case {
    std::string bytes;
    std::vector<char32_t> expected;
  };
  // A cut-off sequence gives one BAD for the bytes that were a valid start, and the byte that
  // broke it is decoded afresh. After ED only 80 to 9F may follow, so in ED A0 80 no two bytes
  // belong together and each gives its own BAD.
  const Case cases[] = {
      {"Ab", {'A', 'b'}},
      {"\xE5\x9B\xBE\xE7\x89\x87", {0x56FE, 0x7247}},  // 图片
      {"\xF0\x9F\x98\x80", {0x1F600}},                 // beyond the BMP
      {"\xC0\xAF", {BAD, BAD}},                        // overlong '/': two bad bytes
      {"\xE0\x80\x80", {BAD, BAD, BAD}},               // overlong, lead alone
      {"\xED\xA0\x80y", {BAD, BAD, BAD, 'y'}},         // an encoded surrogate
      {"\xF4\x90\x80\x80", {BAD, BAD, BAD, BAD}},      // above U+10FFFF
      {"\xE5\x9B", {BAD}},                             // truncated: one subpart
      {"\xE5\x9B"
       "A",
       {BAD, 'A'}},  // cut short by ASCII
      {"\xF0\x9F\x98"
       "\xE5\x9B\xBE",
       {BAD, 0x56FE}},           // cut short by a new lead
      {"\x80\xFF", {BAD, BAD}},  // stray continuation, bad byte
  };
  for (const Case& c : cases) EXPECT_EQ(scalars(c.bytes), c.expected) << c.bytes;
}

TEST(Utf8Decoder, LossyTextAndValidity) {
  EXPECT_EQ(utf8_lossy("caf\xC3\xA9"), "caf\xC3\xA9");
  EXPECT_EQ(utf8_lossy("caf\xE9"), "caf\xEF\xBF\xBD");
  // The literal is split because a hex escape takes every hex digit after it, so the A would
  // become part of \x9B.
  EXPECT_EQ(utf8_lossy("\xE5\x9B"
                       "A"),
            "\xEF\xBF\xBD"
            "A");
  EXPECT_TRUE(is_valid_utf8(std::string_view("\xE5\x9B\xBE ok")));
  EXPECT_FALSE(is_valid_utf8(std::string_view("\xE5\x9B")));
  EXPECT_FALSE(is_valid_utf8(std::string_view("\xED\xA0\x80")));
}

TEST(Utf16, RoundTripsEveryScalarRange) {
  const std::string text = "a\xC3\x97\xE5\x9B\xBE\xF0\x9F\x98\x80\xEF\xBF\xBF";
  const std::u16string wide = utf8_to_utf16(text);
  // U+1F600 less 0x10000 is 0xF600: its top ten bits, 0x3D, give D83D and its low ten, 0x200, give
  // DE00.
  EXPECT_EQ(wide, (std::u16string{u'a', 0xD7, 0x56FE, 0xD83D, 0xDE00, 0xFFFF}));
  EXPECT_EQ(utf16_to_utf8(wide), text);
  EXPECT_FALSE(has_unpaired_surrogate(wide));
}

TEST(Utf16, UnpairedSurrogatesAndIllFormedBytesBecomeReplacements) {
  const std::u16string lone_high = {u'x', 0xD800, u'y'};
  const std::u16string lone_low = {0xDC00};
  // Both halves are present, but a low one before a high one is no pair, so two replacements are
  // expected.
  const std::u16string reversed = {0xDE00, 0xD83D};
  EXPECT_TRUE(has_unpaired_surrogate(lone_high));
  EXPECT_EQ(utf16_to_utf8(lone_high), "x\xEF\xBF\xBDy");
  EXPECT_EQ(utf16_to_utf8(lone_low), "\xEF\xBF\xBD");
  EXPECT_EQ(utf16_to_utf8(reversed), "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(utf8_to_utf16("a\xFF"), (std::u16string{u'a', 0xFFFD}));
}

}  // namespace
}  // namespace orvane
