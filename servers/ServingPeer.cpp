#include "ServingPeer.h"

#include <RakPeerInterface.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace dodori::servers {

namespace {

// The time a shutting-down peer takes to send its disconnection notices.
constexpr unsigned kShutdownNoticeMs = 300;
// A connection opened and never finished loses its slot after this long.
constexpr unsigned kHalfOpenTimeoutMs = 2000;

// True when a UDP socket can bind `port` on `bind` now (closed again at once).
bool UdpPortFree(const std::string& bind, uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return true;  // let RakNet try and say why
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = bind == "0.0.0.0" ? htonl(INADDR_ANY) : ::inet_addr(bind.c_str());
  const bool free = ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return free;
}

}  // namespace

ServingPeer::~ServingPeer() { Stop(); }

bool ServingPeer::Start(const ServingPeerLimits& limits, const std::string& bind, const std::vector<uint16_t>& ports,
                        bool skip_taken) {
  peer_ = RakNet::RakPeerInterface::GetInstance();
  // Set before Startup: a request that came between Startup and these calls would be
  // answered "no free incoming connections", and a client takes that as final.
  peer_->SetMaximumIncomingConnections(static_cast<unsigned short>(limits.max_connections));
  peer_->SetIncomingPassword(limits.password.data(), int(limits.password.size()));
  peer_->SetTimeoutTime(limits.timeout_ms, RakNet::UNASSIGNED_SYSTEM_ADDRESS);
  // Senders that open a connection and never finish it get slots, a time-out and
  // a bound per address of their own: a flood of them takes no client's place.
  peer_->SetHalfOpenConnectionLimits(limits.half_open_at_once, limits.half_open_per_address, kHalfOpenTimeoutMs);
  for (uint16_t port : ports) {
    // RakNet prints a line of its own for every port it cannot bind.
    if (skip_taken && port != 0 && !UdpPortFree(bind, port)) continue;
    RakNet::SocketDescriptor sd(port, bind.c_str());
    if (peer_->Startup(limits.max_connections, &sd, 1) == RakNet::RAKNET_STARTED) {
      port_ = peer_->GetMyBoundAddress().GetPort();
      return true;
    }
  }
  RakNet::RakPeerInterface::DestroyInstance(peer_);
  peer_ = nullptr;
  return false;
}

void ServingPeer::Serve(std::function<void(RakNet::Packet*)> handle, std::function<void()> after_round) {
  handle_ = std::move(handle);
  after_round_ = std::move(after_round);
  thread_ = std::thread([this] { Run(); });
}

void ServingPeer::Stop() {
  if (!peer_) return;
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  peer_->Shutdown(kShutdownNoticeMs);
  RakNet::RakPeerInterface::DestroyInstance(peer_);
  peer_ = nullptr;
}

void ServingPeer::Run() {
  while (!stop_) {
    int handled = 0;
    // Bounded so that a flood cannot starve the after-round work.
    for (RakNet::Packet* p = peer_->Receive(); p; p = handled < kMaxPacketsPerRound ? peer_->Receive() : nullptr) {
      handle_(p);
      peer_->DeallocatePacket(p);
      ++handled;
    }
    if (after_round_) after_round_();
    if (handled == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace dodori::servers
