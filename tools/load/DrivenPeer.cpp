/*
 * Runs a RakNet peer by hand on its owner's thread. Datagrams are read from the socket into
 * RakNet's own receive structs, an update cycle turns them into packets, and Receive lends these
 * out one at a time. Calls that put something on the wire run an update themselves, so it need not
 * wait for the owner's next round. Without a started peer the calls do nothing or report failure.
 */
#include "DrivenPeer.h"

#include <BitStream.h>
#include <GetTime.h>
#include <MessageIdentifiers.h>
#include <RakNetSocket2.h>
#include <RakPeer.h>
#include <RakPeerInterface.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>

#if RAKPEER_USER_THREADED != 1
#error "DrivenPeer needs the user-threaded RakNet build (raknet_user_threaded)"
#endif

namespace dodori::load {

namespace {

// RakPeer keeps its sockets to itself, and GetSockets asks its (here absent)
// network thread for them; the peer's own first socket is read directly.
struct SocketListAccess : RakNet::RakPeer {
  static RakNet::RakNetSocket2* First(RakNet::RakPeerInterface* peer) {
    // Naming the protected member through the derived struct satisfies C++ access rules, yet the
    // resulting pointer belongs to RakPeer and works on any of them. No SocketListAccess object is
    // ever made.
    auto& list = static_cast<RakNet::RakPeer*>(peer)->*(&SocketListAccess::socketList);
    return list.Size() > 0 ? list[0] : nullptr;
  }
};

}  // namespace

DrivenPeer::DrivenPeer() : update_stream_(std::make_unique<RakNet::BitStream>(MAXIMUM_MTU_SIZE)) {}

DrivenPeer::~DrivenPeer() { Close(); }

bool DrivenPeer::Start() {
  Close();
  peer_ = RakNet::RakPeerInterface::GetInstance();
  // Port 0 lets the system pick a free port, so many peers can live on one address.
  RakNet::SocketDescriptor sd(0, "127.0.0.1");
  if (peer_->Startup(1, &sd, 1) != RakNet::RAKNET_STARTED) {
    Close();
    return false;
  }
  RakNet::RakNetSocket2* s = SocketListAccess::First(peer_);
  // The cast below holds only for a Berkeley socket.
  if (!s || !s->IsBerkleySocket()) {
    Close();
    return false;
  }
  socket_ = static_cast<RakNet::RNS2_Berkley*>(s);
  fd_ = socket_->GetSocket();
  return true;
}

bool DrivenPeer::Connect(uint16_t port, const char* password, int password_length, unsigned attempts,
                         unsigned interval_ms) {
  if (!peer_) return false;
  const auto r = peer_->Connect("127.0.0.1", port, password, password_length, nullptr, 0, attempts, interval_ms, 0);
  Update();
  // True means only that the attempt began; its outcome arrives later as a packet.
  return r == RakNet::CONNECTION_ATTEMPT_STARTED;
}

int DrivenPeer::ReadSocket() {
  if (!socket_) return 0;
  RakNet::RNS2EventHandler* handler = socket_->GetBindings()->eventHandler;
  int n = 0;
  // Bounded, so that a flooded peer cannot starve the others on its thread.
  while (n < 256) {
    RakNet::RNS2RecvStruct* in = handler->AllocRNS2RecvStruct(_FILE_AND_LINE_);
    if (!in) break;
    sockaddr_in from{};
    socklen_t from_len = sizeof from;
    const ssize_t got =
        recvfrom(fd_, in->data, sizeof in->data, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &from_len);
    // An empty queue, an error and a zero-length datagram all end the loop. The handler never got
    // this struct, so it has to be given back here.
    if (got <= 0) {
      handler->DeallocRNS2RecvStruct(in, _FILE_AND_LINE_);
      break;
    }
    in->bytesRead = int(got);
    in->timeRead = RakNet::GetTimeUS();
    // Port and address are copied as they came, in network byte order, which these fields hold.
    in->systemAddress.SetPortNetworkOrder(from.sin_port);
    in->systemAddress.address.addr4.sin_addr.s_addr = from.sin_addr.s_addr;
    in->socket = socket_;
    handler->OnRNS2Recv(in);  // takes the struct
    ++n;
  }
  return n;
}

void DrivenPeer::Update() {
  if (!peer_) return;
  update_stream_->Reset();
  peer_->RunUpdateCycle(*update_stream_);
}

RakNet::Packet* DrivenPeer::Receive() {
  if (!peer_) return nullptr;
  if (packet_) peer_->DeallocatePacket(packet_);
  // At the end of the queue this stores null, so the packet freed above is not freed again.
  packet_ = peer_->Receive();
  return packet_;
}

bool DrivenPeer::Send(const RakNet::BitStream& packet) {
  if (!peer_) return false;
  // Broadcasting with no address excluded reaches every connection, here the single one, without
  // knowing its address.
  const uint32_t receipt =
      peer_->Send(&packet, HIGH_PRIORITY, RELIABLE_ORDERED, 0, RakNet::UNASSIGNED_SYSTEM_ADDRESS, true, 0);
  Update();
  return receipt != 0;
}

void DrivenPeer::Disconnect() {
  // An attempt not yet accepted has no connection, so no notice is sent for it.
  if (!peer_ || peer_->NumberOfConnections() == 0) return;
  peer_->CloseConnection(peer_->GetSystemAddressFromIndex(0), true, 0, LOW_PRIORITY);
  Update();
}

// The packet goes back while its peer still exists. Resetting the fields lets a second call, or
// the destructor, return at once.
void DrivenPeer::Close() {
  if (!peer_) return;
  if (packet_) peer_->DeallocatePacket(packet_);
  packet_ = nullptr;
  peer_->Shutdown(0);
  RakNet::RakPeerInterface::DestroyInstance(peer_);
  peer_ = nullptr;
  socket_ = nullptr;
  fd_ = -1;
}

}  // namespace dodori::load
