// Natural order: lower-cased characters, white space ignored, ASCII digit runs as numbers unless a
// run has a leading zero; equal names fall back to their bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <compare>
#include <random>
#include <string>
#include <vector>

#include "base/path.hpp"
#include "browser/natural_key.hpp"
#include "browser/scan.hpp"

namespace orvane::browser {
namespace {

struct OrderCase {
  std::string a;
  std::string b;
  std::strong_ordering expected;
};

std::string order_name(std::strong_ordering o) {
  return o == std::strong_ordering::less    ? "less"
         : o == std::strong_ordering::equal ? "equal"
                                            : "greater";
}

std::strong_ordering reversed(std::strong_ordering o) { return 0 <=> o; }

class CompareNaturalTest : public ::testing::TestWithParam<OrderCase> {};

TEST_P(CompareNaturalTest, OrdersBothWays) {
  const OrderCase& c = GetParam();
  EXPECT_EQ(order_name(compare_natural(c.a, c.b)), order_name(c.expected)) << c.a << " | " << c.b;
  EXPECT_EQ(order_name(compare_natural(c.b, c.a)), order_name(reversed(c.expected)))
      << c.b << " | " << c.a;
}

const auto less = std::strong_ordering::less;
const auto equal = std::strong_ordering::equal;
const auto greater = std::strong_ordering::greater;

INSTANTIATE_TEST_SUITE_P(
    Numbers, CompareNaturalTest,
    ::testing::Values(
        OrderCase{"img2.png", "img10.png", less}, OrderCase{"img10.png", "img10.png", equal},
        OrderCase{"x015.png", "x12.png", less},  // leading zero: digit by digit
        OrderCase{"x05.png", "x5.png", less}, OrderCase{"a0", "a00", less},
        OrderCase{"a010", "a01", greater}, OrderCase{"a01b", "a1b", less},
        OrderCase{"a10b2", "a10b10", less}, OrderCase{"a9z", "a10a", less},
        OrderCase{"x-1.png", "x1.png", less},  // '-' (45) before '1' (49)
        OrderCase{"1 2", "12", less},          // white space ends a run
        OrderCase{"v1.10", "v1.9", greater},
        // Runs far beyond any integer type compare as digit strings.
        OrderCase{"a" + std::string(40, '9'), "a1" + std::string(40, '0'), less},
        OrderCase{"n123456789012345678901234567890", "n123456789012345678901234567891", less},
        OrderCase{"n" + std::string(300, '7') + "b", "n" + std::string(300, '7') + "a", greater},
        OrderCase{"z0" + std::string(50, '9'), "z0" + std::string(50, '9') + "1", less}));

// Tables of cases laid out by hand, with their comments aligned.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    CaseAndSpace, CompareNaturalTest,
    ::testing::Values(
        OrderCase{"IMG_3.jpg", "img_3.jpg", equal}, OrderCase{"Photo.png", "photo.png", equal},
        OrderCase{"a 1.png", "a1.png", equal}, OrderCase{" a", "a", equal},
        OrderCase{"a ", "a", equal}, OrderCase{"a\tb\nc\rd\fe\vf", "abcdef", equal},
        OrderCase{"a\u3000b\u00a0c\u2028d\u2003e", "abcde", equal},
        OrderCase{"a\u0085b\u1680c\u202fd\u205fe\u2029f", "abcdef", equal},
        OrderCase{"1\u00a02", "12", less},       // non-breaking space also ends a run
        OrderCase{"a\u200bb", "ab", greater},    // zero-width space is not White_Space
        OrderCase{"B", "_", greater},            // 'b' (98) after '_' (95): lower-cased first
        OrderCase{"", "", equal}, OrderCase{" ", "", equal}, OrderCase{"a", "", greater},
        OrderCase{"ab", "abc", less}));

INSTANTIATE_TEST_SUITE_P(
    Unicode, CompareNaturalTest,
    ::testing::Values(
        OrderCase{"\u00c9t\u00e9", "\u00e9T\u00c9", equal},
        OrderCase{"\u0130", "i\u0307", equal},       // İ lower-cases to two characters
        OrderCase{"\u0130x", "ix", greater},         // U+0307 meets 'x'
        OrderCase{"\u0130", "i", greater}, OrderCase{"\u0130stanbul", "i\u0307STANBUL", equal},
        OrderCase{"\u039f\u0394\u039f\u03a3", "\u03bf\u03b4\u03bf\u03c3", equal},  // ΟΔΟΣ οδοσ
        // No final-sigma rule.
        OrderCase{"\u039f\u0394\u039f\u03a3", "\u03bf\u03b4\u03bf\u03c2", greater},
        OrderCase{"\u01c5", "\u01c6", equal},         // title-case ǅ
        OrderCase{"\u212a", "k", equal},              // KELVIN SIGN
        OrderCase{"\u2126", "\u03c9", equal},         // OHM SIGN
        OrderCase{"\u1e9e", "\u00df", equal},         // capital sharp s
        OrderCase{"\uff21", "\uff41", equal}, OrderCase{"\uff21", "a", greater},
        OrderCase{"\U00010400", "\U00010428", equal},  // Deseret, outside the BMP
        OrderCase{"x\u0662", "x10", greater},         // Arabic-Indic two is not a digit
        OrderCase{"x\u0662", "x\u0661\u0660", greater},
        OrderCase{"x\uff12", "x\uff11\uff10", greater},  // full-width digits neither
        OrderCase{"\xff", "\xef\xbf\xbd", equal},     // invalid bytes read as U+FFFD
        OrderCase{"caf\xe9", "caf\xef\xbf\xbd", equal},
        OrderCase{"\xe2\x82", "\xef\xbf\xbd", equal},  // a truncated sequence is one U+FFFD
        OrderCase{"\xc0\x80", "\xef\xbf\xbd\xef\xbf\xbd", equal},
        OrderCase{"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", equal},  // surrogate
        OrderCase{"\xf0\x9f\x98", "\xef\xbf\xbd" "a", less}));
// clang-format on

TEST(ListingOrderTest, SortsTheExampleFolder) {
  std::vector<std::filesystem::path> expected = {
      "/p/a 1.png",   "/p/a1.png",    "/p/img1.png",  "/p/img2.png",  "/p/Img3.png", "/p/img10.png",
      "/p/IMG_3.jpg", "/p/img_3.jpg", "/p/Photo.png", "/p/photo.png", "/p/x-1.png",  "/p/x015.png",
      "/p/x05.png",   "/p/x1.png",    "/p/x5.png",    "/p/x12.png"};
  std::vector<std::filesystem::path> shuffled = expected;
  std::mt19937 random(7);
  for (int round = 0; round < 20; ++round) {
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    std::stable_sort(shuffled.begin(), shuffled.end(), listing_order);
    ASSERT_EQ(shuffled, expected);
  }
}

TEST(ListingOrderTest, EqualNamesFallBackToBytes) {
  const auto p = [](const char* text) { return path_from_utf8(text); };
  EXPECT_TRUE(listing_order(p("/d/Photo.png"), p("/d/photo.png")));
  EXPECT_FALSE(listing_order(p("/d/photo.png"), p("/d/Photo.png")));
  EXPECT_TRUE(listing_order(p("/d/a 1.png"), p("/d/a1.png")));
  EXPECT_FALSE(listing_order(p("/d/a.png"), p("/d/a.png")));
  // Same name in different folders: the paths' components decide.
  EXPECT_TRUE(listing_order(p("/a/x.png"), p("/b/x.png")));
  // Names equal in natural order compare as unsigned bytes: KELVIN SIGN (E2 84 AA) after 'k'.
  EXPECT_TRUE(listing_order(p("/d/k.png"), p("/d/\u212a.png")));
  EXPECT_FALSE(listing_order(p("/d/\u212a.png"), p("/d/k.png")));
#ifdef _WIN32
  // Windows names are UTF-16: the ill-formed bytes below were U+FFFD before the names existed,
  // so "\xfe" and "\xff" name the same file and neither comes first.
  EXPECT_FALSE(listing_order(p("/d/\xfe.png"), p("/d/\xff.png")));
  EXPECT_FALSE(listing_order(p("/d/\xef\xbf\xbd.png"), p("/d/\xff.png")));
#else
  EXPECT_TRUE(listing_order(p("/d/\xfe.png"), p("/d/\xff.png")));
  EXPECT_TRUE(listing_order(p("/d/\xef\xbf\xbd.png"), p("/d/\xff.png")));
#endif
  // Invalid bytes are U+FFFD for the natural comparison: one replacement before two.
  EXPECT_TRUE(listing_order(p("/d/x\xff.png"), p("/d/x\xfe\xfe.png")));
}

// The predicate must be a strict weak ordering for the sort to be meaningful.
TEST(ListingOrderTest, IsAStrictWeakOrdering) {
  const std::vector<std::filesystem::path> names = {
      "a",    "A",       "a 1",      "a1",   "a01",          "a001",  "a1b", "a10",
      "a 10", "a\u0130", "ai\u0307", "\xff", "\xef\xbf\xbd", "",      "x-1", "x1",
      "X1",   "a0",      "a00",      "a9",   "\u01c5",       "\u01c6"};
  for (const auto& a : names) {
    EXPECT_FALSE(listing_order(a, a)) << a;
    for (const auto& b : names) {
      if (listing_order(a, b)) {
        EXPECT_FALSE(listing_order(b, a)) << a << " | " << b;
      }
      if (a != b) {
        EXPECT_TRUE(listing_order(a, b) || listing_order(b, a)) << a << " | " << b;
      }
      for (const auto& c : names) {
        if (listing_order(a, b) && listing_order(b, c)) {
          EXPECT_TRUE(listing_order(a, c)) << a << " | " << b << " | " << c;
        }
      }
    }
  }
}

std::vector<uint32_t> key_of(std::string_view text) {
  std::vector<uint32_t> key;
  append_natural_key(text, key);
  return key;
}

// The byte form as unsigned bytes, so <=> compares it like memcmp.
std::vector<uint8_t> key_bytes_of(std::string_view text) {
  std::string bytes;
  std::vector<uint32_t> scratch;
  append_natural_key_bytes(text, bytes, scratch);
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// The scan sorts by precomputed keys; their plain order must be compare_natural's exactly.
TEST(NaturalKeyTest, KeysOrderLikeCompareNatural) {
  // clang-format off
  const std::vector<std::string> pieces = {
      "0", "00", "1", "5", "9", "10", " ", "\t", "\u3000", "a", "A", "b", "_", "-", ".", "/",
      ":", "\u0130", "i", "\u0307", "\xff", "\xe2\x82", "\u01c5", "\u01c6", "\u0662", "Z",
      "\u00e9", "\u0416", "\u5047", "\U00020000", "\U0010FFFD", std::string(200, '7'),
      "1" + std::string(130, '0')};
  // clang-format on
  std::mt19937 random(12345);
  std::uniform_int_distribution<size_t> piece(0, pieces.size() - 1);
  std::uniform_int_distribution<int> length(0, 7);
  auto random_text = [&] {
    std::string text;
    for (int n = length(random); n > 0; --n) text += pieces[piece(random)];
    return text;
  };
  for (int round = 0; round < 50000; ++round) {
    const std::string a = random_text();
    const std::string b = random_text();
    const std::string expected = order_name(compare_natural(a, b));
    ASSERT_EQ(order_name(key_of(a) <=> key_of(b)), expected) << a << " | " << b;
    ASSERT_EQ(order_name(key_bytes_of(a) <=> key_bytes_of(b)), expected) << a << " | " << b;
  }
}

TEST(NaturalKeyTest, LongRunsAndExpansionsAgree) {
  // clang-format off
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"a" + std::string(40, '9'), "a1" + std::string(40, '0')},
      {"z0" + std::string(50, '9'), "z0" + std::string(50, '9') + "1"},
      {"x015.png", "x12.png"}, {"x05.png", "x5.png"}, {"x-1.png", "x1.png"},
      {"\u0130x", "ix"}, {"1 2", "12"}, {"img2.png", "img10.png"}, {"a1b", "a01b"},
      {"n" + std::string(20000, '1'), "n" + std::string(20001, '1')},
      {"n" + std::string(20000, '1') + "b", "n" + std::string(20000, '1') + "a"}};
  // clang-format on
  for (const auto& [a, b] : pairs) {
    EXPECT_EQ(order_name(key_of(a) <=> key_of(b)), order_name(compare_natural(a, b)))
        << a << " | " << b;
    EXPECT_EQ(order_name(key_of(b) <=> key_of(a)), order_name(compare_natural(b, a)))
        << b << " | " << a;
    EXPECT_EQ(order_name(key_bytes_of(a) <=> key_bytes_of(b)), order_name(compare_natural(a, b)))
        << a << " | " << b;
  }
}

}  // namespace
}  // namespace orvane::browser
