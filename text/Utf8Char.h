#pragma once
// Telling a well-formed UTF-8 character, for the checks and repairs of texts
// that arrive as bytes.

#include <cstddef>
#include <string_view>

namespace dodori {

// The length of the well-formed UTF-8 character `text` starts with (RFC 3629:
// no overlong forms, surrogates or code points past U+10FFFF); 0 when it is not one.
inline size_t Utf8CharLength(std::string_view text) {
  if (text.empty()) return 0;
  const auto b = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = b(0);
  size_t n;
  unsigned char lo = 0x80, hi = 0xBF;  // the bounds of the second byte
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) n = 2;
  else if (c >= 0xE0 && c <= 0xEF) n = 3, lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
  else if (c >= 0xF0 && c <= 0xF4) n = 4, lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
  else return 0;
  if (text.size() < n || b(1) < lo || b(1) > hi) return 0;
  for (size_t k = 2; k < n; ++k)
    if ((b(k) & 0xC0) != 0x80) return 0;
  return n;
}

}  // namespace dodori
