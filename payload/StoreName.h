#pragma once
// The names files are stored and fetched under: what the file store accepts,
// and what the client keeps in its download folder.

#include <cstddef>
#include <string>
#include <string_view>

namespace dodori {

// A name that can only name a file directly in a folder: 1 to 255 bytes, no
// "/", "\", "..", control character (NUL included) or leading ".".
bool PlainFileName(std::string_view name);

// A name the store accepts: a plain file name made of whole UTF-8 characters,
// none of which turns the name around as it is shown ("gpj.exe" from U+202E).
bool StoreNameAcceptable(std::string_view name);

// Fills `out` from the kernel's random source; false when it gives none.
bool RandomBytes(unsigned char* out, size_t size);

// Lower-case hexadecimal of `size` bytes.
std::string HexText(const unsigned char* bytes, size_t size);

// What makes a stored name unguessable: 32 random hexadecimal digits and "-"
// (128 bits), so that only whoever was told a name finds its file. Empty
// without random bytes.
std::string UnguessablePrefix();

}  // namespace dodori
