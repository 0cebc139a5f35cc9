#include "ClientPacketDriver.h"

#include <RakPeer.h>

#include <cstring>
#include <vector>

#include "FuzzCheck.h"
#include "UdpClient.h"

namespace dodori {

namespace {

class DeliveringPeer;
DeliveringPeer* g_peer = nullptr;    // the delivering peer in use, if any
RakNet::Packet* g_handed = nullptr;  // the packet handed out in the step under way
int g_released = 0;                  // how often the client gave it back

class DeliveringPeer final : public RakNet::RakPeer {
public:
  DeliveringPeer() { g_peer = this; }
  ~DeliveringPeer() override {
    if (g_peer == this) g_peer = nullptr;
  }

  void Deliver(RakNet::Packet* packet) { next_ = packet; }

  RakNet::Packet* Receive() override {
    RakNet::Packet* p = next_;
    next_ = nullptr;
    if (p) g_handed = p;
    return p;
  }
  void DeallocatePacket(RakNet::Packet* packet) override {
    FUZZ_REQUIRE(packet != nullptr && packet == g_handed);
    ++g_released;
  }
  RakNet::ConnectionAttemptResult Connect(const char*, unsigned short, const char*, int, RakNet::PublicKey*, unsigned,
                                          unsigned, unsigned, RakNet::TimeMS) override {
    return RakNet::CONNECTION_ATTEMPT_STARTED;
  }

private:
  RakNet::Packet* next_ = nullptr;
};

}  // namespace

RakNet::RakPeerInterface* ClientPacketDriver::Peer() {
  if (!g_peer) new DeliveringPeer;
  return g_peer;
}

bool ClientPacketDriver::Step(UdpClient& client, const uint8_t* bytes, size_t size, bool arrives, ClientEvent& event,
                              uint32_t& len) {
  std::vector<unsigned char> copy(bytes, bytes + size);
  RakNet::Packet packet{};
  packet.systemAddress = RakNet::SystemAddress("127.0.0.1", 7000);
  packet.guid.g = 1;
  packet.length = static_cast<unsigned>(copy.size());
  packet.bitSize = static_cast<RakNet::BitSize_t>(copy.size() * 8);
  packet.data = copy.data();
  if (arrives && g_peer && client.peer_ == g_peer && size > 0) g_peer->Deliver(&packet);
  g_handed = nullptr;
  g_released = 0;
  event = ClientEvent{};
  len = 0;
  const bool handled = client.Receive(event, len);
  if (g_peer) g_peer->Deliver(nullptr);
  // Every packet handed out goes back exactly once, whatever its handler did.
  FUZZ_REQUIRE(g_released == (g_handed ? 1 : 0));
  FUZZ_REQUIRE(handled == (g_handed != nullptr));
  // The window reads the texts up to their NUL: `len` must end there.
  if (len > 0) FUZZ_REQUIRE(event.text != nullptr && event.text[len] == '\0');
  if (event.name) FUZZ_REQUIRE(std::strlen(event.name) < UdpClient::kEventNameSize);
  return handled;
}

void ClientPacketDriver::Detach(UdpClient& client) {
  if (client.peer_ && client.peer_ == g_peer) client.peer_ = nullptr;
}

}  // namespace dodori
