#pragma once
// A fixed-size, NUL-terminated UTF-8 buffer. Texts that do not fit are cut
// between characters, never in the middle of one; nothing is allocated.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "TextCut.h"

namespace dodori {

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

}  // namespace dodori
