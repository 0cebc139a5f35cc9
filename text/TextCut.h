#pragma once
// Cutting a text to a size without splitting a character: UTF-8 by bytes,
// UTF-16 by units. Every cut of the program goes through these two.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace dodori {

// Length of the longest prefix of text that is at most max_bytes long and does
// not end inside a UTF-8 character.
inline size_t Utf8PrefixLength(std::string_view text, size_t max_bytes) {
  if (text.size() <= max_bytes) return text.size();
  size_t end = max_bytes;
  // Step back over continuation bytes: the byte at `end` must start a character.
  while (end > 0 && (static_cast<uint8_t>(text[end]) & 0xC0) == 0x80) --end;
  return end;
}

// The text cut to at most max_bytes without splitting a character.
inline std::string CutUtf8(std::string_view text, size_t max_bytes) {
  return std::string(text.substr(0, Utf8PrefixLength(text, max_bytes)));
}

// Length of the longest prefix of text that is at most max_units long and does
// not end between the two halves of a surrogate pair.
inline size_t Utf16PrefixLength(std::u16string_view text, size_t max_units) {
  if (text.size() <= max_units) return text.size();
  size_t end = max_units;
  if (end > 0 && text[end - 1] >= 0xD800 && text[end - 1] <= 0xDBFF) --end;  // a high surrogate
  return end;
}

}  // namespace dodori
