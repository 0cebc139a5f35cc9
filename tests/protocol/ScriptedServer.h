#pragma once
// Test helpers: a scripted server peer on loopback, a byte builder for packets
// written independently of the code under test, and polling helpers.

#include <BitStream.h>
#include <MessageIdentifiers.h>
#include <RakPeerInterface.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "ChatConnection.h"
#include "ClientEvent.h"
#include "UdpClient.h"
#include "Wire.h"
#include "support/HeldUdpPort.h"

using namespace dodori;

namespace testkit {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

inline constexpr char kPassword[] = "centre-password-22char";
inline constexpr RakNet::TimeMS kPeerTimeoutMs = 1000;

// Packet bytes: [135][sub-id] then fields, big-endian, strings with a u16 count.
struct Bytes {
  std::string s;
  explicit Bytes(uint8_t sub_id) : s{char(135), char(sub_id)} {}
  Bytes& u8(uint8_t v) {
    s.push_back(char(v));
    return *this;
  }
  Bytes& u16(uint16_t v) { return u8(uint8_t(v >> 8)).u8(uint8_t(v)); }
  Bytes& u32(uint32_t v) { return u16(uint16_t(v >> 16)).u16(uint16_t(v)); }
  Bytes& str(std::string_view t) {
    u16(uint16_t(t.size()));
    s.append(t);
    return *this;
  }
  Bytes& raw(std::string_view t) {
    s.append(t);
    return *this;
  }
  Bytes& schedule(const Schedule& v) {
    return u32(v.broadcast_begin)
        .u32(v.broadcast_end)
        .u32(v.viewer_enter)
        .u32(v.anchor_enter)
        .u32(v.close_chatroom)
        .u32(v.adjust);
  }
  operator std::string() const { return s; }
};

// A RakNet peer that plays a server: records who connected, hands out the
// application packets it receives, and sends what the test scripts.
class ScriptedServer {
public:
  // On `port` (0: any free one), for a server that comes back where one was.
  explicit ScriptedServer(unsigned max_incoming = 4, const char* password = kPassword, uint16_t port = 0) {
    RakNet::SocketDescriptor sd(port, "127.0.0.1");
    // Before Startup: RakNet's own threads read it as soon as they run.
    peer_->SetMaximumIncomingConnections(static_cast<unsigned short>(max_incoming));
    EXPECT_EQ(peer_->Startup(4, &sd, 1), RakNet::RAKNET_STARTED);
    peer_->SetIncomingPassword(password, static_cast<int>(strlen(password)));
    peer_->SetTimeoutTime(kPeerTimeoutMs, RakNet::UNASSIGNED_SYSTEM_ADDRESS);
  }
  ~ScriptedServer() { RakNet::RakPeerInterface::DestroyInstance(peer_); }

  uint16_t Port() const { return peer_->GetMyBoundAddress().GetPort(); }
  RakNet::RakPeerInterface* Peer() const { return peer_; }

  // The next application packet from any client, or "" after `wait`.
  std::string NextPacket(std::chrono::milliseconds wait = 2000ms) {
    const auto deadline = SteadyClock::now() + wait;
    do {
      for (RakNet::Packet* p = peer_->Receive(); p; p = peer_->Receive()) {
        std::string bytes(reinterpret_cast<const char*>(p->data), p->length);
        if (p->data[0] == ID_NEW_INCOMING_CONNECTION) {
          client_ = p->systemAddress;
          ++connections_;
        }
        peer_->DeallocatePacket(p);
        if (!bytes.empty() && uint8_t(bytes[0]) == 135) return bytes;
      }
      std::this_thread::sleep_for(1ms);
    } while (SteadyClock::now() < deadline);
    return "";
  }
  // Sends to the client that connected last.
  void Send(const std::string& bytes) {
    peer_->Send(bytes.data(), static_cast<int>(bytes.size()), HIGH_PRIORITY, RELIABLE_ORDERED, 0, client_, false);
  }
  // Closes the client's connection with a notice, as a server that drops it does.
  void DropClient() { peer_->CloseConnection(client_, true); }
  int Connections() const { return connections_; }

private:
  RakNet::RakPeerInterface* peer_ = RakNet::RakPeerInterface::GetInstance();
  RakNet::SystemAddress client_;
  int connections_ = 0;
};

// A UDP port that swallows everything: a server that never answers.
using SilentPort = dodori::test::HeldUdpPort;

// What one poll produced, copied out of the client's buffers.
struct Seen {
  bool handled = false;
  uint32_t len = 0;
  uint8_t sub_id = 0;
  std::string text;
  std::optional<std::string> name;
  uint32_t number1 = 0, number2 = 0;
  uint8_t flag = 0;
};

inline Seen Copy(bool handled, const ClientEvent& e, uint32_t len) {
  Seen s{handled,      len,       e.sub_id,  e.text ? std::string(e.text) : std::string(),
         std::nullopt, e.number1, e.number2, e.flag};
  if (e.name) s.name = e.name;
  return s;
}

// One poll of a client.
inline Seen PollOnce(UdpClient& client) {
  ClientEvent e;
  uint32_t len = 0;
  const bool handled = client.Receive(e, len);
  return Copy(handled, e, len);
}

// Polls until the client handled a packet (or two seconds passed).
inline Seen PollUntilHandled(UdpClient& client) {
  const auto deadline = SteadyClock::now() + 2s;
  for (;;) {
    Seen s = PollOnce(client);
    if (s.handled || SteadyClock::now() > deadline) return s;
    std::this_thread::sleep_for(1ms);
  }
}

// Polls the coordinator until pred holds for a poll's result (or two seconds passed).
template <class Pred>
Seen PollConnectionUntil(ChatConnection& conn, Pred pred) {
  const auto deadline = SteadyClock::now() + 2s;
  for (;;) {
    ClientEvent e;
    uint32_t len = 0;
    const bool r = conn.Poll(e, len);
    Seen s = Copy(r, e, len);
    if (pred(s) || SteadyClock::now() > deadline) return s;
    std::this_thread::sleep_for(1ms);
  }
}

// Shortens the client's own link timeout so that a test never waits 10 s for RakNet.
inline void ShortenTimeout(UdpClient& client) {
  if (client.Peer()) client.Peer()->SetTimeoutTime(kPeerTimeoutMs, RakNet::UNASSIGNED_SYSTEM_ADDRESS);
}

// Counts the packets a client gives back to its peer.
template <class Client>
class Counting : public Client {
public:
  using Client::Client;
  int released = 0;

protected:
  void ReleasePacket(RakNet::RakPeerInterface& peer, RakNet::Packet* packet) override {
    ++released;
    Client::ReleasePacket(peer, packet);
  }
};

}  // namespace testkit
