#pragma once
// A text that shows nothing: only spaces, tabs and line breaks, the no-break
// space and the ideographic space a Chinese input method types. Such a text is
// never sent: it would arrive as a row with a name and nothing after it.

#include <string_view>

namespace dodori {

inline bool IsBlankText(std::string_view utf8) {
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c == ' ' || (c >= '\t' && c <= '\r')) {
      ++i;
    } else if (utf8.substr(i, 2) == "\xC2\xA0") {  // U+00A0
      i += 2;
    } else if (utf8.substr(i, 3) == "\xE3\x80\x80") {  // U+3000
      i += 3;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace dodori
