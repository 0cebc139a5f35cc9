// The chat-room server's handling of what its members send: connections,
// enters, texts, mutes, permissions and schedule resets from four senders, with
// the clock moving between them, so the room's state carries from one to the next.
//
// Each packet of the sequence: sender byte 0-3 delivers its bytes from that
// member (the first byte is RakNet's message id: 19 connected, 21 left, 22 lost,
// 135 an application packet); bit 7 set moves the clock on by the first two
// bytes (seconds) and runs the room's periodic work; bit 6 set posts the bytes
// as a schedule from the centre.

#include <memory>

#include "Attendance.h"
#include "ChatRoom.h"
#include "FuzzTarget.h"
#include "FuzzTargets.h"
#include "PacketDriver.h"
#include "RoomStore.h"
#include "Rules.h"
#include "ServerFuzzLog.h"
#include "Wire.h"

using namespace dodori;

namespace {

using dodori::servers::PacketDriver;

constexpr int64_t kStart = 1700000000;

dodori::servers::Room TestRoom() {
  dodori::servers::Room room;
  room.id = 1001;
  room.name = "聊天室1001";
  room.password = "room-password";
  room.anchor = 1;
  room.members = {2, 3};
  room.capacity = 8;
  room.schedule.broadcast_begin = kStart + 60;
  room.schedule.broadcast_end = kStart + 3600;
  room.schedule.viewer_enter = kStart;
  room.schedule.anchor_enter = kStart - 600;
  room.schedule.close_chatroom = kStart + 7200;
  return room;
}

// What the room persists must come back from the database unchanged.
void CheckPersisted(dodori::servers::RoomStore& store, const dodori::servers::Room& room) {
  FUZZ_REQUIRE(room.muted_users.size() <= dodori::servers::kMaxMutedUsers);
  FUZZ_REQUIRE(store.Save(room));
  const auto loaded = store.Load(room.id);
  FUZZ_REQUIRE(loaded && *loaded == room);
}

uint32_t BigEndian(std::span<const uint8_t> b, size_t at, size_t n) {
  uint32_t v = 0;
  for (size_t i = at; i < at + n; ++i) v = v << 8 | (i < b.size() ? b[i] : 0);
  return v;
}

}  // namespace

int FuzzChatRoomServer(const uint8_t* data, size_t size) {
  static dodori::servers::RoomStore store("");
  auto now = std::make_shared<int64_t>(kStart);
  dodori::servers::ServerLog log(dodori::fuzz::CheckLogLine);
  dodori::servers::ChatRoomSettings settings;
  settings.bind = "127.0.0.1";
  settings.clock = [now] { return *now; };
  settings.persist = [](const dodori::servers::Room& room) { CheckPersisted(store, room); };
  settings.attendance = std::make_shared<dodori::servers::AttendanceBook>();
  dodori::servers::ChatRoom room(TestRoom(), settings, log);
  PacketDriver::Attach(room);

  dodori::fuzz::PacketSequence packets(data, size);
  dodori::fuzz::FuzzPacket p;
  while (packets.Next(&p)) {
    if (p.from & 0x80) {
      *now += BigEndian(p.bytes, 0, 2);
      PacketDriver::Tick(room);
    } else if (p.from & 0x40) {
      PacketReader r(p.bytes.data(), p.bytes.size());
      room.PostSchedule(Schedule::Read(r));
    } else {
      PacketDriver::Deliver(room, p.from & 3, p.bytes);
    }
  }
  PacketDriver::Detach(room);
  return 0;
}

DODORI_FUZZ_MAIN(FuzzChatRoomServer)
