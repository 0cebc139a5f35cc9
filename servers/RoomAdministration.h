#pragma once
// The staff's requests that change a chat room for everyone in it: a mute, a
// permission item, a schedule reset. Each is checked, applied to the room,
// stored, and sent to every member here and on the other nodes.

#include <functional>
#include <string>

#include "Room.h"
#include "RoomMembers.h"
#include "ServerLog.h"

namespace RakNet {
struct Packet;
}

namespace dodori::servers {

class RoomAdministration {
public:
  // `persist` stores the room after a change; `apply_schedule` applies, and stores, an accepted schedule.
  RoomAdministration(Room& room, RoomMembers& members, ServerLog& log, std::function<void()> persist,
                     std::function<void(const Schedule&)> apply_schedule);

  // Each from the room's thread, for a packet of session `s`.
  void OnMute(RakNet::Packet* p, const RoomMembers::Session& s);
  void OnPermission(RakNet::Packet* p, const RoomMembers::Session& s);
  void OnResetSchedule(RakNet::Packet* p, const RoomMembers::Session& s);

private:
  void TellRoomState(const RakNet::SystemAddress& to);
  std::string Tag() const;

  Room& room_;
  RoomMembers& members_;
  ServerLog& log_;
  std::function<void()> persist_;
  std::function<void(const Schedule&)> apply_schedule_;
};

}  // namespace dodori::servers
