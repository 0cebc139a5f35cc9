#pragma once
// A RakNet peer without threads of its own, for the user-threaded build of
// RakNet (RAKPEER_USER_THREADED=1): its owner reads the socket and runs the
// update cycle, so one thread drives thousands of peers. Only programs linked
// against that build may use it; every call comes from one thread.

#include <cstdint>
#include <memory>

namespace RakNet {
class BitStream;
class RakPeerInterface;
class RNS2_Berkley;
struct Packet;
}  // namespace RakNet

namespace dodori::load {

class DrivenPeer {
public:
  DrivenPeer();
  ~DrivenPeer();
  DrivenPeer(const DrivenPeer&) = delete;
  DrivenPeer& operator=(const DrivenPeer&) = delete;

  // Binds one socket on 127.0.0.1 for one connection; false when RakNet refused.
  bool Start();
  // Starts a connection attempt (RakNet's own retries: `attempts`, `interval_ms` apart).
  bool Connect(uint16_t port, const char* password, int password_length, unsigned attempts = 12,
               unsigned interval_ms = 20);
  // The socket to wait on for input; -1 before Start.
  int Fd() const { return fd_; }
  // Hands every datagram waiting on the socket to the peer; how many there were.
  int ReadSocket();
  // One update cycle: buffered sends and connection requests go out, received
  // datagrams become packets, resends and acknowledgements are due.
  void Update();
  // The next packet, or null; valid until the next Receive or Close.
  RakNet::Packet* Receive();
  // Sends reliably and ordered to the one connection, then updates so that it goes out now.
  bool Send(const RakNet::BitStream& packet);
  // Sends the disconnection notice (it goes out with the next updates).
  void Disconnect();
  // Shuts the peer down without a notice and frees it; safe to call again.
  void Close();

private:
  RakNet::RakPeerInterface* peer_ = nullptr;
  RakNet::RNS2_Berkley* socket_ = nullptr;
  RakNet::Packet* packet_ = nullptr;
  std::unique_ptr<RakNet::BitStream> update_stream_;
  int fd_ = -1;
};

}  // namespace dodori::load
