// Case-insensitive natural order of file names: texts compared as sequences of lower-cased
// characters (Unicode full lower-case mapping, no locale), White_Space ignored everywhere, runs of
// ASCII digits compared as numbers unless a run has a leading zero.
#include <utf8proc.h>

#include <limits>

#include "base/file_names.hpp"
#include "base/path.hpp"
#include "base/utf8.hpp"
#include "browser/natural_key.hpp"
#include "browser/scan.hpp"

namespace orvane::browser {

namespace {

// The White_Space property of the Unicode Character Database (PropList.txt).
bool is_white_space(char32_t c) {
  if (c < 0x80) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
         c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }

std::strong_ordering compare_chars(char32_t a, char32_t b) { return a <=> b; }

// The lower-cased characters of a UTF-8 text, one at a time. The only unconditional full
// lower-case mapping of more than one character (SpecialCasing.txt) is U+0130 -> U+0069 U+0307;
// every other character takes its simple mapping.
class LowerCaseReader {
 public:
  explicit LowerCaseReader(std::string_view text)
      : p_(reinterpret_cast<const unsigned char*>(text.data())), end_(p_ + text.size()) {
    advance();
  }

  bool at_end() const { return at_end_; }
  char32_t current() const { return current_; }
  bool at_digit() const { return !at_end_ && is_ascii_digit(current_); }

  void advance() {
    if (pending_ != 0) {
      current_ = pending_;
      pending_ = 0;
      return;
    }
    if (p_ == end_) {
      at_end_ = true;
      return;
    }
    if (*p_ < 0x80) {  // ASCII fast path
      const char32_t c = *p_++;
      current_ = (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
      return;
    }
    const char32_t c = next_utf8_lossy(p_, end_);
    if (c == 0x130) {
      current_ = 'i';
      pending_ = 0x307;
      return;
    }
    current_ = static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c)));
  }

  void skip_white_space() {
    while (!at_end_ && is_white_space(current_)) advance();
  }

 private:
  const unsigned char* p_;
  const unsigned char* end_;
  char32_t current_ = 0;
  char32_t pending_ = 0;  // second character of a two-character mapping
  bool at_end_ = false;
};

}  // namespace

std::strong_ordering compare_natural(std::string_view a, std::string_view b) {
  LowerCaseReader x(a);
  LowerCaseReader y(b);
  for (;;) {
    x.skip_white_space();
    y.skip_white_space();
    if (x.at_end() || y.at_end()) {
      if (x.at_end() && y.at_end()) return std::strong_ordering::equal;
      return x.at_end() ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    if (x.at_digit() && y.at_digit()) {
      if (x.current() == '0' || y.current() == '0') {
        // A leading zero: the runs compare digit by digit, a longer run after a shorter one.
        for (;;) {
          if (x.current() != y.current()) return compare_chars(x.current(), y.current());
          x.advance();
          y.advance();
          const bool xd = x.at_digit();
          const bool yd = y.at_digit();
          if (!xd && !yd) break;
          if (!yd) return std::strong_ordering::greater;
          if (!xd) return std::strong_ordering::less;
        }
      } else {
        // Whole numbers: the longer run is greater, else the first differing digit decides.
        // Compared digit by digit, so runs of any length never overflow.
        std::strong_ordering first_difference = compare_chars(x.current(), y.current());
        for (;;) {
          x.advance();
          y.advance();
          const bool xd = x.at_digit();
          const bool yd = y.at_digit();
          if (!xd && !yd) break;
          if (!yd) return std::strong_ordering::greater;
          if (!xd) return std::strong_ordering::less;
          if (first_difference == std::strong_ordering::equal) {
            first_difference = compare_chars(x.current(), y.current());
          }
        }
        if (first_difference != std::strong_ordering::equal) return first_difference;
      }
      continue;  // x and y are the first characters after the runs
    }
    if (x.current() != y.current()) return compare_chars(x.current(), y.current());
    x.advance();
    y.advance();
  }
}

// Key elements. Every element keeps its character (or digit) in the bits above the low four, and
// the low four bits tell the kinds apart, so equal key prefixes always end in the same kind of
// element and the first difference compares like compare_natural:
// - a character that is not an ASCII digit: c << 4;
// - a run starting with '0' (compared digit by digit, a shorter run first): every digit as
//   d << 4 | 8, then RUN_END, which sorts below every digit;
// - a run starting with 1..9 (compared as a number): NUMBER, the run's length, then every digit as
//   d << 4 | 6. NUMBER lies above a '0' digit and, like a digit, between the characters below '0'
//   and those above '9'.
namespace {
constexpr uint32_t key_char(char32_t c) { return static_cast<uint32_t>(c) << 4; }
constexpr uint32_t ZERO_RUN_DIGIT = 8;
constexpr uint32_t RUN_END = key_char('0') | 2;
constexpr uint32_t NUMBER = key_char('1') | 12;
constexpr uint32_t NUMBER_DIGIT = 6;
static_assert(RUN_END < (key_char('0') | ZERO_RUN_DIGIT));
static_assert((key_char('0') | ZERO_RUN_DIGIT) < NUMBER);
static_assert(key_char('/') < NUMBER && NUMBER < key_char(':'));
}  // namespace

void append_natural_key(std::string_view text, std::vector<uint32_t>& out) {
  LowerCaseReader reader(text);
  for (;;) {
    reader.skip_white_space();
    if (reader.at_end()) return;
    if (!reader.at_digit()) {
      out.push_back(key_char(reader.current()));
      reader.advance();
      continue;
    }
    if (reader.current() == '0') {
      while (reader.at_digit()) {
        out.push_back(key_char(reader.current()) | ZERO_RUN_DIGIT);
        reader.advance();
      }
      out.push_back(RUN_END);
      continue;
    }
    out.push_back(NUMBER);
    const size_t length_at = out.size();
    out.push_back(0);
    uint32_t length = 0;
    while (reader.at_digit()) {
      out.push_back(key_char(reader.current()) | NUMBER_DIGIT);
      if (length < std::numeric_limits<uint32_t>::max()) ++length;
      reader.advance();
    }
    out[length_at] = length;
  }
}

void append_natural_key_bytes(std::string_view text, std::string& out,
                              std::vector<uint32_t>& scratch) {
  scratch.clear();
  append_natural_key(text, scratch);
  // The first byte's range gives the length and grows with it (00-7F one byte, 80-BF two,
  // C0-DF three, E0-EF four, F0 five), and the value follows big-endian, so a smaller element
  // always has the smaller bytes and no element's bytes are a prefix of another's.
  auto put = [&out](uint32_t byte) { out.push_back(static_cast<char>(byte & 0xFFu)); };
  for (uint32_t v : scratch) {
    if (v < 0x80u) {
      put(v);
    } else if (v < 0x4000u) {
      put(0x80u | (v >> 8));
      put(v);
    } else if (v < 0x200000u) {
      put(0xC0u | (v >> 16));
      put(v >> 8);
      put(v);
    } else if (v < 0x10000000u) {
      put(0xE0u | (v >> 24));
      put(v >> 16);
      put(v >> 8);
      put(v);
    } else {
      put(0xF0u);
      put(v >> 24);
      put(v >> 16);
      put(v >> 8);
      put(v);
    }
  }
}

bool listing_order(const std::filesystem::path& a, const std::filesystem::path& b) {
  const std::strong_ordering by_name =
      compare_natural(file_name_of(path_to_utf8(a)), file_name_of(path_to_utf8(b)));
  if (by_name != std::strong_ordering::equal) return by_name == std::strong_ordering::less;
  // Equal names: the raw bytes decide, component by component (a proper prefix first).
  return a.compare(b) < 0;
}

}  // namespace orvane::browser
