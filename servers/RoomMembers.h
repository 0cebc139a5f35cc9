#pragma once
// A chat room's connections (by RakNet GUID), who of them has entered as which
// userid, and the sending of packets to them: over the room's peer, and to the
// other nodes' members through the room's link.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "RoomLink.h"
#include "Rules.h"

#include <RakNetTypes.h>

namespace RakNet {
class RakPeerInterface;
class BitStream;
}  // namespace RakNet

namespace dodori::servers {

// What begins a room's log lines, and an address as they give it.
std::string RoomTag(uint32_t room_id);
std::string AddressText(const RakNet::SystemAddress& a);

class RoomMembers {
public:
  struct Session {
    uint8_t claimed_role = 0;
    bool entered = false;
    uint32_t userid = 0;
    uint8_t role = 0;  // accepted broadcast_role
    std::string nickname;
    RakNet::SystemAddress address;
    RateLimiter limiter;
  };
  using SessionMap = std::unordered_map<uint64_t, Session>;  // by RakNet GUID

  // `peer` is the room's, read at every send (null while the room does not run);
  // `link` the room's to the other nodes (null in one process).
  RoomMembers(RakNet::RakPeerInterface* const& peer, const std::shared_ptr<RoomLink>& link)
      : peer_(peer), link_(link) {}

  SessionMap& sessions() { return sessions_; }
  std::unordered_map<uint32_t, uint64_t>& entered_by_user() { return entered_by_user_; }
  // The nicknames of the entered members.
  std::vector<std::string> EnteredNicknames() const;

  void SendTo(const RakNet::SystemAddress& to, const RakNet::BitStream& bs);
  void Notice(const RakNet::SystemAddress& to, const std::string& text);
  // Every entered member except `except` (when given); only non-viewers when `staff_only`.
  void SendToMembers(const RakNet::BitStream& bs, const RakNet::SystemAddress* except, bool staff_only);
  // Hands a packet just sent to every member to the other nodes' rooms.
  void Share(const RakNet::BitStream& bs, bool staff_only);

private:
  RakNet::RakPeerInterface* const& peer_;
  const std::shared_ptr<RoomLink>& link_;
  SessionMap sessions_;
  std::unordered_map<uint32_t, uint64_t> entered_by_user_;  // userid -> GUID
};

}  // namespace dodori::servers
