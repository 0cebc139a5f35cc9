/*
 * Sends packets to a room's connections and hands them on to the other nodes. The methods share
 * two maps: sessions_ by GUID, and entered_by_user_ from userid to GUID, which holds those who
 * have entered. SendToMembers compares their sizes to choose between one broadcast and a loop, so
 * both must be updated together when a member enters or leaves.
 */
#include "RoomMembers.h"

#include <BitStream.h>
#include <RakPeerInterface.h>

#include "Wire.h"

namespace dodori::servers {

std::string RoomTag(uint32_t room_id) { return "room " + std::to_string(room_id) + ": "; }

std::string AddressText(const RakNet::SystemAddress& a) {
  char buf[64];
  a.ToString(true, buf, '|');
  return buf;
}

std::vector<std::string> RoomMembers::EnteredNicknames() const {
  std::vector<std::string> nicknames;
  for (const auto& [userid, guid] : entered_by_user_) {
    auto it = sessions_.find(guid);
    if (it != sessions_.end()) nicknames.push_back(it->second.nickname);
  }
  return nicknames;
}

void RoomMembers::SendTo(const RakNet::SystemAddress& to, const RakNet::BitStream& bs) {
  // Every send uses ordering channel 0, so a member receives reliable packets in the order the
  // room sent them.
  peer_->Send(&bs, HIGH_PRIORITY, RELIABLE_ORDERED, 0, to, false);
}

void RoomMembers::Notice(const RakNet::SystemAddress& to, const std::string& text) {
  RakNet::BitStream bs;
  PacketWriter(bs, SUB_NOTICE).String(text);
  SendTo(to, bs);
}

void RoomMembers::SendToMembers(const RakNet::BitStream& bs, const RakNet::SystemAddress* except, bool staff_only) {
  // When every connection has entered, one broadcast is the whole fan-out
  // (RakNet's broadcast skips the address it is given).
  if (!staff_only && entered_by_user_.size() == sessions_.size()) {
    // The unassigned address matches no connection, so with no exception given the broadcast
    // reaches everyone.
    peer_->Send(&bs, HIGH_PRIORITY, RELIABLE_ORDERED, 0, except ? *except : RakNet::UNASSIGNED_SYSTEM_ADDRESS, true);
    return;
  }
  for (const auto& [guid, s] : sessions_) {
    if (!s.entered || (staff_only && s.role == 0)) continue;
    if (except && s.address == *except) continue;
    SendTo(s.address, bs);
  }
}

void RoomMembers::Share(const RakNet::BitStream& bs, bool staff_only) {
  // A room without a link runs in one process, and there is nobody else to tell.
  if (link_) link_->Broadcast(bs.GetData(), bs.GetNumberOfBytesUsed(), staff_only);
}

}  // namespace dodori::servers
