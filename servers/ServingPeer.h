#pragma once
// A RakNet peer that serves, as the centre and every chat room run one: set up
// before it binds, bound to the first port it can have, and one thread that
// hands it packets until Stop.
//
//   ServingPeer serving;
//   if (!serving.Start(limits, bind, {port})) ...;          // the caller says why
//   serving.Serve([this](RakNet::Packet* p) { Handle(p); }, [this] { Tick(); });
//   serving.Stop();                                          // also done by the destructor

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace RakNet {
class RakPeerInterface;
struct Packet;
}  // namespace RakNet

namespace dodori::servers {

struct ServingPeerLimits {
  unsigned max_connections = 0;  // the peer's connection slots; the incoming limit, as an unsigned short
  std::string password;          // the incoming password (a secret)
  unsigned timeout_ms = 10000;   // the dead-link time-out
  // Connections opened and never finished: how many at once, how many from one address.
  unsigned half_open_at_once = 0;
  unsigned half_open_per_address = 0;
};

class ServingPeer {
public:
  // Packets handled in a row before the round ends (its after-round work runs then).
  static constexpr int kMaxPacketsPerRound = 4096;

  ServingPeer() = default;
  ~ServingPeer();
  ServingPeer(const ServingPeer&) = delete;
  ServingPeer& operator=(const ServingPeer&) = delete;

  // Makes the peer and binds it on `bind` to the first of `ports` it can (0: any
  // free port). With skip_taken, a port some socket holds now is passed over
  // without RakNet's own line about it. False, with no peer left, when none binds.
  bool Start(const ServingPeerLimits& limits, const std::string& bind, const std::vector<uint16_t>& ports,
             bool skip_taken = false);
  // Starts the thread: every packet received goes to `handle` (at most
  // kMaxPacketsPerRound a round), then `after_round` runs; a round without
  // packets sleeps a millisecond.
  void Serve(std::function<void(RakNet::Packet*)> handle, std::function<void()> after_round = {});
  // Joins the thread, then shuts the peer down (its members get the disconnection
  // notice) and destroys it. Nothing when not started.
  void Stop();

  RakNet::RakPeerInterface* peer() const { return peer_; }
  uint16_t port() const { return port_; }

private:
  void Run();

  RakNet::RakPeerInterface* peer_ = nullptr;
  uint16_t port_ = 0;
  std::function<void(RakNet::Packet*)> handle_;
  std::function<void()> after_round_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

}  // namespace dodori::servers
