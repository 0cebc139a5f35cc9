#pragma once
// The server's INI file: a [server] section for ports, addresses, paths and
// limits, one [room ID] section per configured room, and [qst_type ID]
// sections for the statistics service's question types.

#include <istream>
#include <string>

#include "ServerOptions.h"

namespace dodori::servers {

// Applies the file's values over `options`. False with a message naming the
// file, line and key (never a secret's value) on the first bad line.
bool LoadConfig(const std::string& path, ServerOptions& options, std::string* error);
bool ParseConfig(std::istream& in, const std::string& origin, ServerOptions& options, std::string* error);

// A NATS user, password or token as the settings take it: 1 to 255 characters from ! to ~.
bool ValidNatsCredential(const std::string& value);

// Parses an unsigned decimal number no larger than max; false otherwise.
bool ParseNumber(const std::string& text, uint64_t max, uint64_t* out);

}  // namespace dodori::servers
