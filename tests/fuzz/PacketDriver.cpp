/*
 * Builds a RakNet packet around a copy of the input bytes and passes it straight to the server's
 * own handler, in the caller's thread. Attach comes before the first Deliver or Tick, and Detach
 * before the server is destroyed. Every attached server shares one peer, so none may keep it at
 * its end.
 */
#include "PacketDriver.h"

#include <RakPeerInterface.h>

#include <vector>

#include "CentreServer.h"
#include "ChatRoom.h"

namespace dodori::servers {

namespace {

// A packet as RakNet hands it out, over `copy` (handlers take a mutable pointer).
RakNet::Packet Received(uint8_t from, std::vector<unsigned char>& copy) {
  RakNet::Packet p{};
  // Sender 3 gets port 40003 and GUID 1003 each time, so its later packets meet the state its
  // earlier ones left.
  p.systemAddress = RakNet::SystemAddress("127.0.0.1", static_cast<unsigned short>(40000 + from));
  p.guid.g = 1000 + from;
  p.length = static_cast<unsigned>(copy.size());
  p.bitSize = static_cast<RakNet::BitSize_t>(copy.size() * 8);
  p.data = copy.data();
  p.deleteData = false;
  p.wasGeneratedLocally = false;
  return p;
}

}  // namespace

RakNet::RakPeerInterface* PacketDriver::SinkPeer() {
  static RakNet::RakPeerInterface* peer = RakNet::RakPeerInterface::GetInstance();
  return peer;
}

void PacketDriver::Attach(ChatRoom& room) {
  room.peer_ = SinkPeer();
  room.port_ = room.room_.port;
  // A room already closed by its clock at this point starts with the closing marked as announced.
  room.closed_announced_ = RoomClosed(room.room_.schedule, room.settings_.clock());
  room.empty_since_ = room.settings_.clock();
}

void PacketDriver::Attach(CentreServer& centre) { centre.peer_ = SinkPeer(); }

void PacketDriver::Detach(ChatRoom& room) { room.peer_ = nullptr; }

void PacketDriver::Detach(CentreServer& centre) { centre.peer_ = nullptr; }

void PacketDriver::Deliver(ChatRoom& room, uint8_t from, std::span<const uint8_t> bytes) {
  std::vector<unsigned char> copy(bytes.begin(), bytes.end());
  RakNet::Packet p = Received(from, copy);
  room.Handle(&p);
}

void PacketDriver::Deliver(CentreServer& centre, uint8_t from, std::span<const uint8_t> bytes) {
  std::vector<unsigned char> copy(bytes.begin(), bytes.end());
  RakNet::Packet p = Received(from, copy);
  centre.Handle(&p);
}

void PacketDriver::Tick(ChatRoom& room) { room.Tick(); }

}  // namespace dodori::servers
