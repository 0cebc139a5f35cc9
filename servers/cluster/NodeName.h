#pragma once
// The one rule for a node's name, wherever a name comes in: the command line
// (--node), the load reports and the presences (from NATS, untrusted).

#include <cstddef>
#include <string_view>

namespace dodori::servers::cluster {

inline constexpr size_t kMaxNodeName = 63;

// 1 to kMaxNodeName characters from A-Z a-z 0-9 . _ - (ASCII, whatever the locale),
// with no dot first, last or beside another: the name is part of NATS keys
// ("node.NAME.room.ID"), where such a dot makes an empty token and the key invalid.
bool ValidNodeName(std::string_view name);

}  // namespace dodori::servers::cluster
