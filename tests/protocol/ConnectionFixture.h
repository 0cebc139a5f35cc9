#pragma once
// A coordinator wired to a scripted centre server and a scripted chat-room server.

#include "ChatRoomFixture.h"

using namespace dodori;

namespace testkit {

inline constexpr uint32_t kMaxConnections = 300;
inline constexpr uint32_t kPid = 4321;
inline constexpr char kChatPassword[] = "room-password";
inline const Schedule kStartSchedule{1700000000, 1700007200, 1699999400, 1699998800, 1700010800, 0};
inline const Schedule kRoomSchedule{1700000100, 1700007300, 1699999500, 1699998900, 1700010900, 5};

// The room record as the centre server sends it; the address bytes 1 0 0 127 mean 127.0.0.1.
inline Bytes& RoomRecordBytes(Bytes& b, std::string_view name, uint16_t port) {
  return b.str(name)
      .str(kChatPassword)
      .u32(kRoomId)
      .raw(std::string("\x01\x00\x00\x7f", 4))
      .u16(port)
      .u32(kPid)
      .schedule(kRoomSchedule)
      .u32(kMaxConnections);
}

struct Connection : ::testing::Test {
  ManualClock clock;
  ScriptedServer centre;
  ScriptedServer room{4, kChatPassword};
  ChatConnection conn{clock};

  // What the chat window does: set_svr_info, set_userinfo, set_schedule, then start the centre client.
  void Start(uint8_t broadcast_role = 0) {
    conn.SetSvrInfo("127.0.0.1", centre.Port(), kRoomId, kMaxConnections);
    conn.SetUserInfo(kNick, kUserId, kUserRole, broadcast_role);
    conn.Centre().SetSchedule(kStartSchedule);
    ASSERT_TRUE(conn.Centre().SetServer(conn.Centre().CentreHost(), conn.Centre().CentrePort(), kPassword));
    ASSERT_TRUE(conn.Centre().Connect(false));
    ShortenTimeout(conn.Centre());
  }
  // Polls until the centre client reaches `state`; returns that poll's result.
  Seen UntilCentreState(int32_t state) {
    return PollConnectionUntil(conn, [&](const Seen&) { return conn.Centre().State() == state; });
  }
  // Polls until a poll yields an event.
  Seen NextEvent() {
    return PollConnectionUntil(conn, [](const Seen& s) { return s.len != 0; });
  }
  // Runs the centre side up to the lookup request, checking its bytes.
  void UpToLookup(uint8_t broadcast_role = 0) {
    Start(broadcast_role);
    UntilCentreState(STATE_CENT_ROLE_SENT);
    ASSERT_EQ(centre.NextPacket(), std::string(Bytes(SUB_SET_ROLE).u8(broadcast_role)));
    centre.Send(Bytes(SUB_SET_ROLE_REPLY).u8(0));
    UntilCentreState(STATE_CENT_LOOKUP_SENT);
    ASSERT_EQ(centre.NextPacket(),
              std::string(Bytes(SUB_LOOKUP_ROOM).u32(kRoomId).schedule(kStartSchedule).u32(kMaxConnections)));
  }
  // Answers the lookup and returns the poll that handled the answer.
  Seen AnswerLookup(std::string_view name = "数学课") {
    Bytes answer(SUB_ROOM_INFO_A);
    answer.u8(0);
    centre.Send(RoomRecordBytes(answer, name, room.Port()));
    return UntilCentreState(STATE_CLOSED);
  }
  // The chat client's handshake with the chat-room server, up to the room.
  void EnterRoom(uint8_t broadcast_role = 0) {
    ShortenTimeout(conn.Chat());
    PollConnectionUntil(conn, [&](const Seen&) { return conn.Chat().State() == STATE_CHAT_ROLE_SENT; });
    ASSERT_EQ(room.NextPacket(), std::string(Bytes(SUB_SET_ROLE).u8(broadcast_role)));
    room.Send(Bytes(SUB_SET_ROLE_REPLY).u8(0));
    PollConnectionUntil(conn, [&](const Seen&) { return conn.Chat().State() == STATE_CHAT_ENTER_SENT; });
    ASSERT_EQ(room.NextPacket(),
              std::string(Bytes(SUB_ENTER_ROOM).u32(kUserId).str(kNick).str("").u32(ChatClient::CLIENT_VERSION)));
    room.Send(Bytes(SUB_ENTER_ROOM_REPLY).u8(0));
    ASSERT_EQ(NextEvent().text, "现在可以尽情聊天了 :)");
  }
  // The whole road: lookup, hand-over, room.
  void JoinRoom(uint8_t broadcast_role = 0) {
    UpToLookup(broadcast_role);
    AnswerLookup();
    EnterRoom(broadcast_role);
  }
};

}  // namespace testkit
