// The centre client's handling of what arrives, one packet after another from
// the first connection call on: the role reply, the room record, the schedule
// reset's answer, the administrator replies and RakNet's notifications.
// Packets as in the chat-client target; bit 6 set starts a room lookup.

#include <string_view>

#include "CentClient.h"
#include "ClientPacketDriver.h"
#include "Clock.h"
#include "FuzzTarget.h"
#include "FuzzTargets.h"

using namespace dodori;

int FuzzCentreClient(const uint8_t* data, size_t size) {
  ManualClock clock;
  DrivenClient<CentClient> client(clock);
  client.SetServer("127.0.0.1", 7000, "0123456789abcdefghijkl");
  UserInfo user;
  user.userid = 1;
  user.broadcast_role = 1;
  std::string_view("老师").copy(user.nickname, sizeof user.nickname - 1);
  client.SetUserInfo(user);
  client.SetRoom(1001, 500);
  client.SetCentreAddress("127.0.0.1", 7000);
  client.SetSchedule(Schedule{1700000060, 1700003600, 1700000000, 1699999400, 1700007200, 0});
  client.Connect(true);

  dodori::fuzz::PacketSequence packets(data, size);
  dodori::fuzz::FuzzPacket p;
  ClientEvent event;
  uint32_t len = 0;
  while (packets.Next(&p)) {
    if (p.from & 0x80) {
      clock.Advance(p.bytes.empty() ? 0 : p.bytes[0]);
      ClientPacketDriver::Step(client, nullptr, 0, false, event, len);
    } else if (p.from & 0x40) {
      client.LookupRoom();
    } else {
      ClientPacketDriver::Step(client, p.bytes.data(), p.bytes.size(), true, event, len);
    }
  }
  return 0;
}

DODORI_FUZZ_MAIN(FuzzCentreClient)
