/*
 * Checks the length, then where the dots stand, then each character, giving up at the first
 * failure.
 */
#include "NodeName.h"

namespace dodori::servers::cluster {

bool ValidNodeName(std::string_view name) {
  if (name.empty() || name.size() > kMaxNodeName) return false;
  // front() and back() need the non-empty name ensured above; "a..b" fails on find.
  if (name.front() == '.' || name.back() == '.' || name.find("..") != std::string_view::npos) return false;
  for (const char c : name) {
    const bool ok =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace dodori::servers::cluster
