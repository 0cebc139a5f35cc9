#include "StoreName.h"

#include <cstddef>

#include "Utf8Char.h"

namespace dodori {

namespace {

constexpr size_t kMaxNameBytes = 255;  // the longest file name Linux file systems take

// U+202A to U+202E and U+2066 to U+2069: the embeddings, overrides and isolates.
bool IsDirectionControl(std::string_view c) {
  if (c.size() != 3 || static_cast<unsigned char>(c[0]) != 0xE2) return false;
  const auto b1 = static_cast<unsigned char>(c[1]), b2 = static_cast<unsigned char>(c[2]);
  return (b1 == 0x80 && b2 >= 0xAA && b2 <= 0xAE) || (b1 == 0x81 && b2 >= 0xA6 && b2 <= 0xA9);
}

}  // namespace

bool PlainFileName(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameBytes || name.front() == '.') return false;
  if (name.find("..") != std::string_view::npos) return false;
  for (unsigned char c : name)
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return false;
  return true;
}

bool StoreNameAcceptable(std::string_view name) {
  if (!PlainFileName(name)) return false;
  for (size_t i = 0; i < name.size();) {
    const size_t n = Utf8CharLength(name.substr(i));
    if (n == 0 || IsDirectionControl(name.substr(i, n))) return false;
    i += n;
  }
  return true;
}

}  // namespace dodori
