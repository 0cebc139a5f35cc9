#pragma once
// Conversions between UTF-8, UTF-16 and GBK (code page 936). Each returns a new
// NUL-terminated buffer, released with FreeText, and stores the converted count
// (terminator included) in *outlen; a null input returns null and leaves *outlen
// alone. Invalid input is replaced, never rejected. Failures throw
// std::runtime_error with fixed messages.

#include <string>
#include <string_view>

namespace dodori {

char16_t* Utf82Unicode(const char* in, int* outlen);
char16_t* Gbk2Unicode(const char* in, int* outlen);
char* Unicode2Utf8(const char16_t* in, int* outlen);
char* Unicode2Gbk(const char16_t* in, int* outlen);
void FreeText(char16_t* text);
void FreeText(char* text);

// Owning forms for our own callers.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);
std::u16string GbkToUtf16(std::string_view gbk);
std::string Utf16ToGbk(std::u16string_view utf16);

}  // namespace dodori
