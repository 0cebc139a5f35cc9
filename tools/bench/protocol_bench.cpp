// How much our per-event work costs on top of RakNet: a loopback server peer
// sends the same SUB_TEXT packets to a ChatConnection that is in its room and
// to a bare RakNet peer; once both peers hold every packet, each is drained
// and timed: events through ChatConnection::Poll against Receive +
// DeallocatePacket. The goal is a ratio of at least 0.9.
//
//   protocol_bench [PACKETS_PER_ROUND] [ROUNDS]     (default 100000 5)
//
// Each drain takes only milliseconds, so a busy machine scatters the rounds;
// the median ratio is the figure to quote.
#include <BitStream.h>
#include <MessageIdentifiers.h>
#include <RakNetStatistics.h>
#include <RakPeerInterface.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ChatConnection.h"
#include "Wire.h"

namespace dodori {

namespace {

using Steady = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr char kPassword[] = "bench-password";

[[noreturn]] void Die(const char* what) {
  std::fprintf(stderr, "protocol_bench: %s\n", what);
  std::exit(1);
}

struct Server {
  RakNet::RakPeerInterface* peer = RakNet::RakPeerInterface::GetInstance();
  std::vector<RakNet::SystemAddress> clients;

  Server() {
    RakNet::SocketDescriptor sd(0, "127.0.0.1");
    if (peer->Startup(4, &sd, 1) != RakNet::RAKNET_STARTED) Die("server peer did not start");
    peer->SetMaximumIncomingConnections(4);
    peer->SetIncomingPassword(kPassword, int(std::strlen(kPassword)));
  }
  ~Server() { RakNet::RakPeerInterface::DestroyInstance(peer); }
  uint16_t Port() const { return peer->GetMyBoundAddress().GetPort(); }

  // Answers the chat client's role and enter requests; records who connected.
  void Serve() {
    for (RakNet::Packet* p = peer->Receive(); p; p = peer->Receive()) {
      if (p->data[0] == ID_NEW_INCOMING_CONNECTION) clients.push_back(p->systemAddress);
      if (p->data[0] == ID_APP_PACKET && p->length >= 2) {
        RakNet::BitStream reply;
        if (p->data[1] == SUB_SET_ROLE) PacketWriter(reply, SUB_SET_ROLE_REPLY).U8(0);
        if (p->data[1] == SUB_ENTER_ROOM) PacketWriter(reply, SUB_ENTER_ROOM_REPLY).U8(0);
        if (reply.GetNumberOfBytesUsed() > 0)
          peer->Send(&reply, HIGH_PRIORITY, RELIABLE_ORDERED, 0, p->systemAddress, false);
      }
      peer->DeallocatePacket(p);
    }
  }
  // True once every client acknowledged everything sent to it.
  bool AllAcknowledged() {
    for (const auto& c : clients) {
      RakNet::RakNetStatistics s;
      if (!peer->GetStatistics(c, &s)) return false;
      if (s.bytesInResendBuffer != 0) return false;
      for (int i = 0; i < NUMBER_OF_PRIORITIES; ++i)
        if (s.messageInSendBuffer[i] != 0) return false;
    }
    return true;
  }
};

template <class Done>
void PumpUntil(Server& server, Done done, const char* what) {
  const auto deadline = Steady::now() + 10s;
  while (!done()) {
    server.Serve();
    if (Steady::now() > deadline) Die(what);
    std::this_thread::sleep_for(1ms);
  }
}

double Seconds(Steady::duration d) { return std::chrono::duration<double>(d).count(); }

// Drains n events through the coordinator; the time it took.
double DrainConnection(ChatConnection& conn, uint32_t n) {
  uint32_t events = 0;
  const auto start = Steady::now();
  while (events < n) {
    ClientEvent e;
    uint32_t len = 0;
    conn.Poll(e, len);
    if (len != 0) ++events;
  }
  return Seconds(Steady::now() - start);
}

// Drains n application packets from a bare peer; the time it took.
double DrainRaw(RakNet::RakPeerInterface* raw, uint32_t n) {
  uint32_t packets = 0;
  const auto start = Steady::now();
  while (packets < n) {
    RakNet::Packet* p = raw->Receive();
    if (!p) continue;
    if (p->data[0] == ID_APP_PACKET) ++packets;
    raw->DeallocatePacket(p);
  }
  return Seconds(Steady::now() - start);
}

}  // namespace

}  // namespace dodori

int main(int argc, char** argv) {
  using namespace dodori;
  const uint32_t n = argc > 1 ? uint32_t(std::strtoul(argv[1], nullptr, 10)) : 100000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  if (n == 0 || rounds <= 0) Die("usage: protocol_bench [PACKETS_PER_ROUND] [ROUNDS]");

  Server server;
  ChatConnection conn;  // the system clock, as in the chat window
  conn.SetUserInfo("bench", 1, 0, 0);
  conn.Chat().SetServer("127.0.0.1", server.Port(), kPassword);
  if (!conn.Chat().Connect(false)) Die("chat client did not start");
  PumpUntil(
      server,
      [&] {
        ClientEvent e;
        uint32_t len = 0;
        conn.Poll(e, len);
        return conn.Chat().InRoom();
      },
      "chat client did not enter the room");

  RakNet::RakPeerInterface* raw = RakNet::RakPeerInterface::GetInstance();
  RakNet::SocketDescriptor any;
  raw->Startup(1, &any, 1);
  raw->Connect("127.0.0.1", server.Port(), kPassword, int(std::strlen(kPassword)));
  PumpUntil(
      server, [&] { return server.clients.size() == 2; }, "raw peer did not connect");
  while (RakNet::Packet* p = raw->Receive()) raw->DeallocatePacket(p);

  RakNet::BitStream text;
  PacketWriter(text, SUB_TEXT)
      .String("老师好，这道题我不会做，能再讲一遍吗？")
      .String("学生甲")
      .U32(12345)
      .U32(2)
      .U8(0);

  std::printf("%u SUB_TEXT packets per round, %d rounds, %u bytes each\n", n, rounds,
              unsigned(text.GetNumberOfBytesUsed()));
  std::vector<double> ratios;
  double ours_total = 0, raw_total = 0;
  for (int r = 0; r < rounds; ++r) {
    for (uint32_t i = 0; i < n; ++i)
      server.peer->Send(&text, HIGH_PRIORITY, RELIABLE_ORDERED, 0, RakNet::UNASSIGNED_SYSTEM_ADDRESS, true);
    PumpUntil(
        server, [&] { return server.AllAcknowledged(); }, "packets were not delivered");
    std::this_thread::sleep_for(200ms);  // the receivers' threads move the last datagrams into their queues
    // Alternate the order so that neither side always runs on a warm cache.
    double ours, bare;
    if (r % 2 == 0) {
      ours = DrainConnection(conn, n);
      bare = DrainRaw(raw, n);
    } else {
      bare = DrainRaw(raw, n);
      ours = DrainConnection(conn, n);
    }
    ours_total += ours;
    raw_total += bare;
    const double ratio = bare / ours;  // = (events/s through Poll) / (packets/s through RakNet)
    ratios.push_back(ratio);
    std::printf(
        "round %d: ChatConnection::Poll %.0f events/s, RakNet Receive+DeallocatePacket %.0f packets/s, "
        "ratio %.3f (%.0f ns per event on top of RakNet)\n",
        r + 1, n / ours, n / bare, ratio, (ours - bare) / n * 1e9);
  }
  std::sort(ratios.begin(), ratios.end());
  std::printf("total: Poll %.0f events/s, raw %.0f packets/s, ratio %.3f (median of rounds %.3f; goal >= 0.9)\n",
              n * rounds / ours_total, n * rounds / raw_total, raw_total / ours_total, ratios[ratios.size() / 2]);

  conn.CloseAll();
  raw->Shutdown(300);
  RakNet::RakPeerInterface::DestroyInstance(raw);
  return 0;
}
