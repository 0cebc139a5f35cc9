#pragma once
// The members' texts in a chat room: checked against the room's rules and the
// sender's rate, answered when a command, else passed on to whom may see them
// here and on the other nodes.

#include <string>

#include "Room.h"
#include "RoomMembers.h"
#include "ServerLog.h"

namespace RakNet {
struct Packet;
}

namespace dodori::servers {

class RoomTexts {
public:
  RoomTexts(const Room& room, RoomMembers& members, ServerLog& log) : room_(room), members_(members), log_(log) {}

  // From the room's thread: a text, command or extended text of session `s`.
  void OnText(RakNet::Packet* p, RoomMembers::Session& s);

private:
  std::string Tag() const;

  const Room& room_;
  RoomMembers& members_;
  ServerLog& log_;
};

}  // namespace dodori::servers
