#pragma once
// The names files are stored and fetched under: what the file store accepts,
// and what the client keeps in its download folder.

#include <string_view>

namespace dodori {

// A name that can only name a file directly in a folder: 1 to 255 bytes, no
// "/", "\", "..", control character (NUL included) or leading ".".
bool PlainFileName(std::string_view name);

// A name the store accepts: a plain file name made of whole UTF-8 characters,
// none of which turns the name around as it is shown ("gpj.exe" from U+202E).
bool StoreNameAcceptable(std::string_view name);

}  // namespace dodori
