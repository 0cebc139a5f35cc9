/*
 * Checks file names and makes random name prefixes. StoreNameAcceptable adds a
 * character-by-character UTF-8 check to PlainFileName's byte rules, and UnguessablePrefix turns
 * bytes from RandomBytes into text with HexText.
 */
#include "StoreName.h"

#include <sys/random.h>

#include <cerrno>
#include <cstddef>

#include "Utf8Char.h"

namespace dodori {

namespace {

constexpr size_t kMaxNameBytes = 255;  // the longest file name Linux file systems take

// U+202A to U+202E and U+2066 to U+2069: the embeddings, overrides and isolates.
bool IsDirectionControl(std::string_view c) {
  // These characters all take three bytes starting with E2; U+202E, for example, is E2 80 AE.
  if (c.size() != 3 || static_cast<unsigned char>(c[0]) != 0xE2) return false;
  const auto b1 = static_cast<unsigned char>(c[1]), b2 = static_cast<unsigned char>(c[2]);
  return (b1 == 0x80 && b2 >= 0xAA && b2 <= 0xAE) || (b1 == 0x81 && b2 >= 0xA6 && b2 <= 0xA9);
}

}  // namespace

bool PlainFileName(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameBytes || name.front() == '.') return false;
  if (name.find("..") != std::string_view::npos) return false;
  // The unsigned type matters: as signed char, UTF-8 bytes from 0x80 up would be negative and fail
  // the < 0x20 test.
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

bool RandomBytes(unsigned char* out, size_t size) {
  size_t got = 0;
  while (got < size) {
    const ssize_t n = ::getrandom(out + got, size - got, 0);
    // getrandom may return fewer bytes than asked, so the loop continues from out + got; a call
    // interrupted by a signal is retried.
    if (n > 0) got += size_t(n);
    else if (errno != EINTR) return false;
  }
  return true;
}

std::string HexText(const unsigned char* bytes, size_t size) {
  static const char* kHex = "0123456789abcdef";
  std::string text;
  text.reserve(size * 2);
  // High half first: 0xAF gives "a", then "f".
  for (size_t i = 0; i < size; ++i) text += {kHex[bytes[i] >> 4], kHex[bytes[i] & 15]};
  return text;
}

std::string UnguessablePrefix() {
  unsigned char bytes[16];
  // Callers must check for an empty result, or the name goes without a prefix.
  if (!RandomBytes(bytes, sizeof bytes)) return {};
  return HexText(bytes, sizeof bytes) + "-";
}

}  // namespace dodori
