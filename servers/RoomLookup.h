#pragma once
// The rules a lookup answers by, whoever keeps the rooms: a room that a lookup
// creates, and the record the client gets.

#include <cstdint>
#include <string>

#include "Room.h"
#include "ServerOptions.h"
#include "Types.h"

namespace dodori::servers {

// A room's connection password: 22 random letters and digits (a secret).
std::string NewRoomPassword();

// The room a lookup of an unknown id creates (auto_rooms): its default name, a new
// password, the lookup's schedule, and the lookup's capacity wish capped by the
// options long before it could reach a peer's Startup.
Room RoomFromLookup(uint32_t id, const Schedule& schedule, uint32_t max_connections, const ServerOptions& options);

// The capacity a room is served with, on one process or any node: its own (or
// default_capacity), at least 1, capped by max_room_capacity and, for a room a
// lookup made, by auto_room_capacity. Capped like one from the wire: a slot costs
// about 0.5 KB from the start and some 7 KB more once a connection takes it.
uint32_t ServedCapacity(const Room& room, const ServerOptions& options);

// What a lookup answers with: the room as served by the chat-room server at
// `address` (dotted IPv4) and `port`, in process `pid`.
RoomRecord RecordOfRoom(const Room& room, const std::string& address, uint16_t port, uint32_t pid);

}  // namespace dodori::servers
