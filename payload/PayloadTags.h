#pragma once
// The tags that mark a chat text as structured, and the bounds every reader of
// such a text keeps.

#include <cstddef>
#include <string_view>

#include "Wire.h"

namespace dodori {

// The extended payload's tag is the wire's: the protocol routes by it too.
inline constexpr std::string_view kExtTag = kExtTextTag;
inline constexpr std::string_view kCfgTag = "<zt_chat_cfg>";
// Received texts are read from this offset on, whatever their first bytes are.
inline constexpr size_t kTagLength = 13;
static_assert(kExtTag.size() == kTagLength && kCfgTag.size() == kTagLength);
// Longer texts are ignored unread; a client's event text is at most 4096 bytes.
inline constexpr size_t kMaxPayloadBytes = 65536;
// A record keeps at most this many choices, however many "result"s arrive for it.
inline constexpr size_t kMaxChoices = 1024;

}  // namespace dodori
