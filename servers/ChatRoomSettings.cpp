/*
 * Copies the server-wide options into the settings a room starts with, building one ticket
 * verifier for the copies to share only when an access key is set.
 */
#include "ChatRoomSettings.h"

#include "ServerOptions.h"

namespace dodori::servers {

ChatRoomSettings ChatRoomSettings::From(const ServerOptions& options) {
  ChatRoomSettings s;
  s.bind = options.bind;
  s.text_rate = options.text_rate;
  s.peer_timeout_ms = options.peer_timeout_ms;
  s.port_first = options.room_port_first;
  s.port_last = options.room_port_last;
  s.clock = options.clock;
  if (!options.access_key.empty()) s.tickets = std::make_shared<const TicketVerifier>(options.access_key);
  return s;
}

}  // namespace dodori::servers
