#pragma once
// What a chat room is started with besides its room: where it listens, its
// rates and clock, and whom it tells of its changes and its members.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "AccessTicket.h"
#include "Attendance.h"
#include "Room.h"
#include "RoomLink.h"

namespace dodori::servers {

struct ServerOptions;

struct ChatRoomSettings {
  std::string bind;
  unsigned text_rate = 10;
  unsigned peer_timeout_ms = 10000;
  // Where a room without a port of its own listens: the first free port of
  // [port_first, port_last]; 0 and 0: any free port.
  uint16_t port_first = 0;
  uint16_t port_last = 0;
  std::function<int64_t()> clock;
  // Called from the room's thread whenever the room's stored state changes.
  std::function<void(const Room&)> persist;
  // Told of every enter and leave, when set.
  std::shared_ptr<AttendanceBook> attendance;
  // Checks the access tickets members enter with; null: no tickets, any client
  // enters as the user id it names.
  std::shared_ptr<const TicketVerifier> tickets;
  // The other nodes serving this room, when it runs on several (none in one process).
  std::shared_ptr<RoomLink> link;

  // What every room of a server takes from the server's options (bind address,
  // rates, time-out, port range, clock); persist, attendance and link stay unset.
  static ChatRoomSettings From(const ServerOptions& options);
};

}  // namespace dodori::servers
