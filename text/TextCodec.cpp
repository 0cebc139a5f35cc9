#include "TextCodec.h"

#include <iconv.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace dodori {

namespace {

const char* const kUtf16 = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";
const char* const kGbk = "CP936";

// What to put in place of input that the source encoding cannot hold, and how
// far to step over it.
struct Replacement {
  const char* bytes;  // in the target encoding
  size_t size;
  size_t skip;  // input bytes to drop
};

struct Converter {
  const char* from;
  const char* to;
  Replacement bad_input;
  const char* open_error;  // message when the converter itself fails
};

class Iconv {
public:
  Iconv(const Converter& c) : cd_(iconv_open(c.to, c.from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error(c.open_error);
  }
  ~Iconv() { iconv_close(cd_); }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  iconv_t get() const { return cd_; }

private:
  iconv_t cd_;
};

// Converts the whole input. With out == nullptr only counts the output bytes.
// Invalid or incomplete input is replaced, never rejected.
size_t Run(const Converter& c, const char* in, size_t in_len, char* out, size_t out_cap) {
  Iconv cd(c);
  char scratch[4096];
  size_t total = 0;
  char* src = const_cast<char*>(in);
  size_t left = in_len;
  auto emit = [&](const char* bytes, size_t n) {
    if (out) {
      if (total + n > out_cap) throw std::length_error("converter output grew");
      std::memcpy(out + total, bytes, n);
    }
    total += n;
  };
  while (left > 0) {
    char* dst = out ? out + total : scratch;
    size_t room = out ? out_cap - total : sizeof scratch;
    char* start = dst;
    const size_t rc = iconv(cd.get(), &src, &left, &dst, &room);
    total += static_cast<size_t>(dst - start);
    if (rc != static_cast<size_t>(-1)) continue;
    const int err = errno;
    if (err == E2BIG) {
      if (out) throw std::length_error("converter output grew");
      continue;  // counting: the scratch buffer is reused
    }
    if (err != EILSEQ && err != EINVAL) throw std::runtime_error(c.open_error);
    emit(c.bad_input.bytes, c.bad_input.size);
    // An incomplete sequence can only be at the end: one replacement for all of it.
    const size_t skip = err == EINVAL ? left : std::min(c.bad_input.skip, left);
    src += skip;
    left -= skip;
  }
  return total;
}

template <typename Out, typename In>
Out* Convert(const Converter& c, const In* in, int* outlen, const char* length_error) {
  if (!in) return nullptr;
  size_t units = 0;
  while (in[units]) ++units;
  const char* bytes = reinterpret_cast<const char*>(in);
  const size_t in_bytes = units * sizeof(In);

  size_t needed;
  try {
    needed = Run(c, bytes, in_bytes, nullptr, 0) / sizeof(Out) + 1;
  } catch (const std::length_error&) {
    throw std::runtime_error(length_error);
  }
  Out* out = new Out[needed];
  size_t converted;
  try {
    converted = Run(c, bytes, in_bytes, reinterpret_cast<char*>(out), (needed - 1) * sizeof(Out)) / sizeof(Out) + 1;
  } catch (const std::length_error&) {
    delete[] out;
    throw std::runtime_error(length_error);
  } catch (...) {
    delete[] out;
    throw;
  }
  out[converted - 1] = 0;
  *outlen = static_cast<int>(converted);
  if (converted != needed) {
    delete[] out;
    throw std::runtime_error(length_error);
  }
  return out;
}

// U+FFFD in UTF-16 (native order) and in UTF-8.
const char16_t kReplacement16 = u'\uFFFD';
const char kReplacement8[] = "\xEF\xBF\xBD";

const Converter kUtf8ToUtf16{
    "UTF-8", kUtf16, {reinterpret_cast<const char*>(&kReplacement16), 2, 1}, "Error in conversion."};
const Converter kGbkToUtf16{
    kGbk, kUtf16, {reinterpret_cast<const char*>(&kReplacement16), 2, 1}, "Error in conversion."};
const Converter kUtf16ToUtf8{kUtf16, "UTF-8", {kReplacement8, 3, 2}, "Error in Unicode2Utf8."};
// GBK's default character for what it cannot hold is '?'.
const Converter kUtf16ToGbk{kUtf16, kGbk, {"?", 1, 2}, "Error in Unicode2Utf8."};

}  // namespace

char16_t* Utf82Unicode(const char* in, int* outlen) {
  return Convert<char16_t>(kUtf8ToUtf16, in, outlen, "Invalid outlen in Utf82Unicode");
}

char16_t* Gbk2Unicode(const char* in, int* outlen) {
  return Convert<char16_t>(kGbkToUtf16, in, outlen, "Invalid outlen in Gbk2Unicode");
}

char* Unicode2Utf8(const char16_t* in, int* outlen) {
  return Convert<char>(kUtf16ToUtf8, in, outlen, "Invalid outlen in Utf82Unicode");
}

char* Unicode2Gbk(const char16_t* in, int* outlen) {
  return Convert<char>(kUtf16ToGbk, in, outlen, "Invalid outlen in Utf82Unicode");
}

void FreeText(char16_t* text) { delete[] text; }
void FreeText(char* text) { delete[] text; }

namespace {

template <typename Out, typename In, typename Fn>
std::basic_string<Out> Owning(std::basic_string_view<In> in, Fn fn) {
  // The conversions read up to a terminator, so an embedded NUL ends the text.
  std::basic_string<In> z(in);
  int len = 0;
  Out* raw = fn(z.c_str(), &len);
  std::basic_string<Out> result(raw, len > 0 ? len - 1 : 0);
  FreeText(raw);
  return result;
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view utf8) { return Owning<char16_t>(utf8, Utf82Unicode); }
std::string Utf16ToUtf8(std::u16string_view utf16) { return Owning<char>(utf16, Unicode2Utf8); }
std::u16string GbkToUtf16(std::string_view gbk) { return Owning<char16_t>(gbk, Gbk2Unicode); }
std::string Utf16ToGbk(std::u16string_view utf16) { return Owning<char>(utf16, Unicode2Gbk); }

}  // namespace dodori
