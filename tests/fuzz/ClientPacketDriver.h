#pragma once
// Hands received packets to a protocol client without a network. The client
// gets its peers from DrivenClient: one peer, made once, that delivers the given
// packet to the client's own receive step, sends nothing, accepts every
// connection call and checks that the client gives each packet back exactly
// once. Making and ending a real RakNet peer costs some 25 ms of sleeping
// (its GUID, its threads), which would bound a run to a few dozen inputs a second.

#include <cstddef>
#include <cstdint>

#include "ClientEvent.h"
#include "UdpClient.h"

namespace dodori {

struct ClientPacketDriver {
  // The delivering peer (made on first use and kept for every later client).
  static RakNet::RakPeerInterface* Peer();
  // One receive step of the client with these bytes arriving (none: nothing
  // arrives, so the step runs the timeouts and hands out the status).
  static bool Step(UdpClient& client, const uint8_t* bytes, size_t size, bool arrives, ClientEvent& event,
                   uint32_t& len);
  // Takes the delivering peer away from a client that goes.
  static void Detach(UdpClient& client);
};

// A protocol client whose every peer is the delivering one.
template <class Client>
class DrivenClient final : public Client {
public:
  using Client::Client;
  ~DrivenClient() override { ClientPacketDriver::Detach(*this); }

private:
  RakNet::RakPeerInterface* StartPeer() override { return ClientPacketDriver::Peer(); }
  void EndPeer(RakNet::RakPeerInterface*) override {}
};

}  // namespace dodori
