// UTF-8 and UTF-16: the one decoder every layer reads text with, lossy conversions and the
// UTF-16 forms the Windows calls take.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace orvane {

inline constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;
// Returned by next_utf8 for an ill-formed sequence: not a scalar value, so no text can hold it.
inline constexpr char32_t ILL_FORMED_UTF8 = 0x110000;

// Reads one scalar value from [p, end) (p < end) and advances p. An ill-formed sequence yields
// ILL_FORMED_UTF8 and consumes its maximal subpart (Unicode 15, section 3.9, "U+FFFD Substitution
// of Maximal Subparts"): the lead byte and the continuation bytes that fitted well-formed UTF-8
// (RFC 3629: no overlong forms, no surrogates, nothing above U+10FFFF).
char32_t next_utf8(const unsigned char*& p, const unsigned char* end);

// next_utf8 with every ill-formed subpart read as U+FFFD.
inline char32_t next_utf8_lossy(const unsigned char*& p, const unsigned char* end) {
  const char32_t c = next_utf8(p, end);
  return c == ILL_FORMED_UTF8 ? REPLACEMENT_CHARACTER : c;
}

bool is_valid_utf8(std::span<const uint8_t> bytes);
bool is_valid_utf8(std::string_view bytes);

// Bytes to UTF-8 text: each maximal ill-formed subpart becomes one U+FFFD; well-formed text
// passes unchanged.
std::string utf8_lossy(std::string_view bytes);

void append_utf8(std::string& out, char32_t c);

// UTF-8 to UTF-16, ill-formed subparts as U+FFFD.
std::u16string utf8_to_utf16(std::string_view utf8);
// UTF-16 to UTF-8, an unpaired surrogate as U+FFFD (the one UTF-16 text UTF-8 cannot hold).
std::string utf16_to_utf8(std::u16string_view utf16);
// True when the UTF-16 text holds an unpaired surrogate.
bool has_unpaired_surrogate(std::u16string_view utf16);

}  // namespace orvane
