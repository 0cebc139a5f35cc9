#pragma once
// The centre server: one RakNet peer behind the centre password. It announces
// rooms (starting their chat-room peers on demand) and confirms schedule resets.

#include <cstdint>
#include <string>
#include <unordered_map>

#include "RoomDirectory.h"
#include "ServerLog.h"
#include "ServerOptions.h"
#include "ServingPeer.h"

namespace RakNet {
class RakPeerInterface;
struct Packet;
}  // namespace RakNet

namespace dodori::servers {

class CentreServer {
public:
  CentreServer(const ServerOptions& options, RoomDirectory& rooms, ServerLog& log);
  ~CentreServer();
  CentreServer(const CentreServer&) = delete;
  CentreServer& operator=(const CentreServer&) = delete;

  // Binds the peer and starts its thread; false when it cannot.
  bool Start();
  void Stop();
  uint16_t port() const { return port_; }

private:
  // Hands packets to Handle() without a network (the fuzz targets).
  friend struct PacketDriver;

  void Handle(RakNet::Packet* p);

  const ServerOptions& options_;
  RoomDirectory& rooms_;
  ServerLog& log_;
  ServingPeer serving_;
  RakNet::RakPeerInterface* peer_ = nullptr;  // serving_'s while it runs
  uint16_t port_ = 0;
  std::unordered_map<uint64_t, uint8_t> roles_;  // claimed broadcast_role by RakNet GUID
};

}  // namespace dodori::servers
