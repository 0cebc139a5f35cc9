#pragma once
// A RakNet client peer driven directly by a test: it speaks the wire without
// the clients' own checks, so tests can see what the servers enforce themselves.

#include <BitStream.h>
#include <MessageIdentifiers.h>
#include <RakPeerInterface.h>

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Types.h"
#include "Wire.h"

namespace dodori::test {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// One received packet, copied out of the peer.
struct Received {
  std::vector<uint8_t> bytes;
  uint8_t id() const { return bytes.empty() ? 0 : bytes[0]; }
  uint8_t sub() const { return bytes.size() > 1 ? bytes[1] : 0; }
  // A reader positioned after [135][sub].
  PacketReader Body() const { return PacketReader(bytes.data() + 2, bytes.size() < 2 ? 0 : bytes.size() - 2); }
};

class RawPeer {
public:
  RawPeer() : peer_(RakNet::RakPeerInterface::GetInstance()) {
    RakNet::SocketDescriptor sd;
    peer_->Startup(1, &sd, 1);
    peer_->SetTimeoutTime(3000, RakNet::UNASSIGNED_SYSTEM_ADDRESS);
  }
  ~RawPeer() {
    // With its disconnection notice, so the server frees the slot at once.
    peer_->Shutdown(300);
    RakNet::RakPeerInterface::DestroyInstance(peer_);
  }
  RawPeer(const RawPeer&) = delete;
  RawPeer& operator=(const RawPeer&) = delete;

  // Starts a connection and waits for RakNet's answer: the identifier that ended the attempt.
  uint8_t Connect(uint16_t port, const std::string& password) {
    if (peer_->Connect("127.0.0.1", port, password.data(), int(password.size())) != RakNet::CONNECTION_ATTEMPT_STARTED)
      return 0;
    auto p = WaitFor([](const Received& r) {
      return r.id() == ID_CONNECTION_REQUEST_ACCEPTED || r.id() == ID_NO_FREE_INCOMING_CONNECTIONS ||
             r.id() == ID_INVALID_PASSWORD || r.id() == ID_CONNECTION_ATTEMPT_FAILED;
    });
    return p ? p->id() : 0;
  }

  void Send(const RakNet::BitStream& bs) {
    peer_->Send(&bs, HIGH_PRIORITY, RELIABLE_ORDERED, 0, RakNet::UNASSIGNED_SYSTEM_ADDRESS, true);
  }
  void Send(const std::vector<uint8_t>& bytes) {
    peer_->Send(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()), HIGH_PRIORITY, RELIABLE_ORDERED, 0,
                RakNet::UNASSIGNED_SYSTEM_ADDRESS, true);
  }

  // Waits up to `timeout` for a packet matching pred; earlier non-matching packets stay queued.
  template <class Pred>
  std::optional<Received> WaitFor(Pred pred, std::chrono::milliseconds timeout = 3000ms) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      Pump();
      for (auto it = queue_.begin(); it != queue_.end(); ++it) {
        if (pred(*it)) {
          Received r = std::move(*it);
          queue_.erase(it);
          return r;
        }
      }
      if (Clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(2ms);
    }
  }
  std::optional<Received> WaitApp(uint8_t sub, std::chrono::milliseconds timeout = 3000ms) {
    return WaitFor([sub](const Received& r) { return r.id() == ID_APP_PACKET && r.sub() == sub; }, timeout);
  }
  // Everything application-level that arrives within `window`.
  std::vector<Received> Collect(std::chrono::milliseconds window) {
    std::this_thread::sleep_for(window);
    Pump();
    std::vector<Received> out;
    for (auto& r : queue_)
      if (r.id() == ID_APP_PACKET) out.push_back(r);
    queue_.clear();
    return out;
  }
  void Clear() {
    Pump();
    queue_.clear();
  }

private:
  void Pump() {
    for (RakNet::Packet* p = peer_->Receive(); p; p = peer_->Receive()) {
      queue_.push_back(Received{std::vector<uint8_t>(p->data, p->data + p->length)});
      peer_->DeallocatePacket(p);
    }
  }

  RakNet::RakPeerInterface* peer_;
  std::deque<Received> queue_;
};

inline std::vector<uint8_t> ToBytes(const RakNet::BitStream& bs) {
  return std::vector<uint8_t>(bs.GetData(), bs.GetData() + bs.GetNumberOfBytesUsed());
}

// Packet builders for the requests the tests send.
inline std::vector<uint8_t> Role(uint8_t role) {
  RakNet::BitStream bs;
  PacketWriter(bs, SUB_SET_ROLE).U8(role);
  return ToBytes(bs);
}
inline std::vector<uint8_t> Lookup(uint32_t room, const Schedule& s = {}, uint32_t max_connections = 0) {
  RakNet::BitStream bs;
  PacketWriter w(bs, SUB_LOOKUP_ROOM);
  w.U32(room);
  s.Write(w);
  w.U32(max_connections);
  return ToBytes(bs);
}
inline std::vector<uint8_t> Enter(uint32_t userid, const std::string& nickname) {
  RakNet::BitStream bs;
  PacketWriter(bs, SUB_ENTER_ROOM).U32(userid).String(nickname).String("").U32(170306);
  return ToBytes(bs);
}
inline std::vector<uint8_t> Text(uint8_t sub, const std::string& text, const std::string& nickname = "forged",
                                 uint32_t userid = 424242, uint8_t role = 1) {
  RakNet::BitStream bs;
  PacketWriter(bs, sub).String(text).String(nickname).U32(userid).U32(7).U8(role);
  return ToBytes(bs);
}
inline std::vector<uint8_t> ResetSchedule(uint32_t room, const Schedule& s) {
  RakNet::BitStream bs;
  PacketWriter w(bs, SUB_RESET_SCHEDULE);
  w.U32(room);
  s.Write(w);
  return ToBytes(bs);
}

}  // namespace dodori::test
