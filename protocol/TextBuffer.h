#pragma once
// A fixed-size, NUL-terminated UTF-8 buffer. Texts that do not fit are cut
// between characters, never in the middle of one; nothing is allocated.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

// Length of the longest prefix of text that is at most max_bytes long and does
// not end inside a UTF-8 character.
inline size_t Utf8PrefixLength(std::string_view text, size_t max_bytes) {
  if (text.size() <= max_bytes) return text.size();
  size_t end = max_bytes;
  while (end > 0 && (static_cast<uint8_t>(text[end]) & 0xC0) == 0x80) --end;
  return end;
}

template <size_t N>
class TextBuffer {
  static_assert(N > 0);

public:
  static constexpr size_t kCapacity = N - 1;  // bytes of text, the terminator aside

  // Replaces the content with text, cut to fit; returns the bytes kept.
  size_t Assign(std::string_view text) {
    size_ = Utf8PrefixLength(text, kCapacity);
    if (size_) std::memcpy(data_, text.data(), size_);
    data_[size_] = '\0';
    return size_;
  }
  void Clear() { Assign({}); }

  const char* c_str() const { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::string_view view() const { return {data_, size_}; }

private:
  char data_[N] = {};
  size_t size_ = 0;
};
