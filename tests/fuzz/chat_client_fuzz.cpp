// The chat-room client's handling of what arrives: RakNet's notifications and
// the server's packets, one after another from the first connection call on,
// so that the room state, retries and the schedule reset carry between them.
//
// Each packet of the sequence: sender byte with bit 7 set moves the clock on by
// the first two bytes (seconds) and runs a step with nothing arriving; bit 6 set
// sends the bytes as the user's own text; otherwise the bytes arrive (the first
// byte is RakNet's message id: 16 accepted, 21 disconnected, 22 lost, 135 ours).

#include <string_view>

#include "ChatClient.h"
#include "ClientPacketDriver.h"
#include "Clock.h"
#include "FuzzTarget.h"
#include "FuzzTargets.h"

using namespace dodori;

namespace {

uint32_t BigEndian(std::span<const uint8_t> b, size_t n) {
  uint32_t v = 0;
  for (size_t i = 0; i < n; ++i) v = v << 8 | (i < b.size() ? b[i] : 0);
  return v;
}

}  // namespace

int FuzzChatClient(const uint8_t* data, size_t size) {
  ManualClock clock;
  DrivenClient<ChatClient> client(clock);
  client.SetServer("127.0.0.1", 7001, "room-password");
  UserInfo user;
  user.userid = 100;
  user.broadcast_role = size > 0 && data[0] == 1 ? 1 : 0;  // the first packet's sender byte picks the anchor
  std::string_view("小明").copy(user.nickname, sizeof user.nickname - 1);
  client.SetUserInfo(user);
  RoomRecord room;
  room.name = "聊天室1001";
  room.room_id = 1001;
  room.port = 7001;
  room.schedule = Schedule{1700000060, 1700003600, 1700000000, 1699999400, 1700007200, 0};
  client.SetRoomRecord(room);
  client.Connect(true);

  dodori::fuzz::PacketSequence packets(data, size);
  dodori::fuzz::FuzzPacket p;
  ClientEvent event;
  uint32_t len = 0;
  while (packets.Next(&p)) {
    if (p.from & 0x80) {
      clock.Advance(BigEndian(p.bytes, 2));
      ClientPacketDriver::Step(client, nullptr, 0, false, event, len);
    } else if (p.from & 0x40) {
      client.SendText(std::string_view(reinterpret_cast<const char*>(p.bytes.data()), p.bytes.size()));
    } else {
      ClientPacketDriver::Step(client, p.bytes.data(), p.bytes.size(), true, event, len);
    }
  }
  return 0;
}

DODORI_FUZZ_MAIN(FuzzChatClient)
