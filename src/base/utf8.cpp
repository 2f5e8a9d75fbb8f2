/*
 * Decodes, checks and converts UTF-8 and UTF-16. next_utf8 does the decoding for validation, for
 * repair and for the way to UTF-16, moving the caller's pointer on by at least one byte, so their
 * loops end even on bad input. append_utf8 is the encoder for the way back.
 */
#include "base/utf8.hpp"

namespace orvane {

char32_t next_utf8(const unsigned char*& p, const unsigned char* end) {
  const unsigned lead = *p++;
  if (lead < 0x80) return lead;
  // Length and the allowed range of the second byte (Unicode table 3-7, well-formed UTF-8).
  int trailing = 0;
  char32_t value = 0;
  // Only the second byte can have a narrower range, set by the lead; the loop restores 80 to BF
  // after it. E0 80 therefore fails at the second byte.
  unsigned low = 0x80;
  unsigned high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    trailing = 1;
    value = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    trailing = 2;
    value = lead & 0x0Fu;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    trailing = 3;
    value = lead & 0x07u;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    // Stray continuation bytes, C0, C1 and F5 to FF cannot start a sequence; just that one byte is
    // consumed.
    return ILL_FORMED_UTF8;
  }
  for (int i = 0; i < trailing; ++i) {
    if (p == end) return ILL_FORMED_UTF8;
    const unsigned byte = *p;
    // The byte that does not fit stays unread, as it may start the next character: E2 82 41 is one
    // ill-formed part followed by "A".
    if (byte < low || byte > high) return ILL_FORMED_UTF8;
    low = 0x80;
    high = 0xBF;
    // Each continuation byte adds six bits: E2 82 AC goes from 2 to 0x82 to 0x20AC.
    value = (value << 6) | (byte & 0x3Fu);
    ++p;
  }
  return value;
}

bool is_valid_utf8(std::span<const uint8_t> bytes) {
  const unsigned char* p = bytes.data();
  const unsigned char* end = p + bytes.size();
  while (p < end) {
    if (*p < 0x80) {
      ++p;
      continue;
    }
    if (next_utf8(p, end) == ILL_FORMED_UTF8) return false;
  }
  return true;
}

bool is_valid_utf8(std::string_view bytes) {
  return is_valid_utf8(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

// Expects a value of at most 0x10FFFF, and does not check it. Each range takes the shortest form:
// 0x20AC falls in the third and is written E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string utf8_lossy(std::string_view bytes) {
  static constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";
  std::string out;
  // A first guess only: one ill-formed byte grows to the three bytes of U+FFFD.
  out.reserve(bytes.size());
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const unsigned char* end = p + bytes.size();
  while (p < end) {
    if (*p < 0x80) {
      out.push_back(static_cast<char>(*p++));
      continue;
    }
    const unsigned char* start = p;
    if (next_utf8(p, end) == ILL_FORMED_UTF8) {
      out += REPLACEMENT;  // the maximal subpart: lead plus the continuation bytes that fitted
    } else {
      out.append(reinterpret_cast<const char*>(start), static_cast<size_t>(p - start));
    }
  }
  return out;
}

std::u16string utf8_to_utf16(std::string_view utf8) {
  std::u16string out;
  // Enough for any input, since a sequence of one to three bytes gives one unit and one of four
  // bytes gives two.
  out.reserve(utf8.size());
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const unsigned char* end = p + utf8.size();
  while (p < end) {
    const char32_t c = next_utf8_lossy(p, end);
    if (c < 0x10000) {
      out.push_back(static_cast<char16_t>(c));
    } else {
      // U+1F600 less 0x10000 is 0xF600: the upper ten bits, 0x3D, give D83D and the lower ten,
      // 0x200, give DE00.
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    }
  }
  return out;
}

namespace {

bool is_high_surrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

std::string utf16_to_utf8(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (size_t i = 0; i < utf16.size(); ++i) {
    const char16_t u = utf16[i];
    // The bounds test comes before the look at the next unit, so a high surrogate at the very end
    // counts as unpaired.
    if (is_high_surrogate(u) && i + 1 < utf16.size() && is_low_surrogate(utf16[i + 1])) {
      // Undoes the split: D83D and DE00 give 0x10000 + 0xF400 + 0x200, which is 0x1F600.
      append_utf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) +
                           (static_cast<char32_t>(utf16[i + 1]) - 0xDC00));
      ++i;
    } else if (is_high_surrogate(u) || is_low_surrogate(u)) {
      append_utf8(out, REPLACEMENT_CHARACTER);
    } else {
      append_utf8(out, u);
    }
  }
  return out;
}

bool has_unpaired_surrogate(std::u16string_view utf16) {
  for (size_t i = 0; i < utf16.size(); ++i) {
    if (is_high_surrogate(utf16[i]) && i + 1 < utf16.size() && is_low_surrogate(utf16[i + 1])) {
      // Skips the low half of a pair, which would otherwise be taken for an unpaired one.
      ++i;
    } else if (is_high_surrogate(utf16[i]) || is_low_surrogate(utf16[i])) {
      return true;
    }
  }
  return false;
}

}  // namespace orvane
