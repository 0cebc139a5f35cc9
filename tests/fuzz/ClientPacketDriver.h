#pragma once
// Hands received packets to a protocol client without a network. The client's
// peer is replaced by one that delivers the given packet to the client's own
// receive step, sends nothing, accepts every connection call and checks that
// the client gives each packet back exactly once. UdpClient befriends this struct.

#include <cstddef>
#include <cstdint>

#include "ClientEvent.h"

namespace dodori {

class UdpClient;

struct ClientPacketDriver {
  // Puts a delivering peer in place of the client's own, which is destroyed.
  static void Attach(UdpClient& client);
  // One receive step of the client with these bytes arriving (none: nothing
  // arrives, so the step runs the timeouts and hands out the status). A peer
  // the client made for itself meanwhile is replaced by a delivering one.
  static bool Step(UdpClient& client, const uint8_t* bytes, size_t size, bool arrives, ClientEvent& event,
                   uint32_t& len);
  // Takes the delivering peer away again before the client goes (it is kept for the next one).
  static void Detach(UdpClient& client);
};

}  // namespace dodori
