#pragma once
// Why a connection to a room cannot go on by itself, in the words a person at a
// terminal reads: a refused centre password, a room the centre does not know, a
// refused entry, a full room. The terminal client and the host program say the
// same, from the connection's own state.

#include <string>

#include "ChatConnection.h"

namespace dodori {

// The reason, or "" while the connection may still get somewhere (or is in).
// `room` is the room's id as the person gave it.
std::string SessionEndReason(const ChatConnection& connection, uint32_t room);

}  // namespace dodori
