#pragma once
// Hands received packets to the reference servers' handlers without a network.
// The servers befriend this struct; a server given a peer that was never
// started sends into nothing, so only its handling of what arrives runs.

#include <cstdint>
#include <span>

#include <RakNetTypes.h>

namespace RakNet {
class RakPeerInterface;
}

namespace dodori::servers {

class ChatRoom;
class CentreServer;

struct PacketDriver {
  // A peer that was never started: every send and close on it does nothing.
  static RakNet::RakPeerInterface* SinkPeer();

  // Gives the room the sink peer and the state Start() would give it, without a thread.
  static void Attach(ChatRoom& room);
  static void Attach(CentreServer& centre);
  // Takes the sink peer back before the server is destroyed.
  static void Detach(ChatRoom& room);
  static void Detach(CentreServer& centre);

  // One packet from sender number `from` (its GUID and address follow from it).
  static void Deliver(ChatRoom& room, uint8_t from, std::span<const uint8_t> bytes);
  static void Deliver(CentreServer& centre, uint8_t from, std::span<const uint8_t> bytes);
  // The room's periodic work: the posted schedule, the close time.
  static void Tick(ChatRoom& room);
};

}  // namespace dodori::servers
