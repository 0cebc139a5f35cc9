#pragma once
// A chat client that has entered a room on a scripted chat-room server.

#include <cstring>

#include "ChatClient.h"
#include "ScriptedServer.h"

using namespace dodori;

namespace testkit {

inline constexpr uint32_t kUserId = 42;
inline constexpr uint32_t kUserRole = 3;
inline constexpr char kNick[] = "小明";
inline constexpr uint32_t kRoomId = 777;

inline UserInfo Viewer(uint8_t broadcast_role = 0) {
  UserInfo u;
  u.userid = kUserId;
  u.user_role = kUserRole;
  u.broadcast_role = broadcast_role;
  std::strcpy(u.nickname, kNick);
  return u;
}

struct ChatRoom : ::testing::Test {
  ManualClock clock;
  ScriptedServer server;
  Counting<ChatClient> chat{clock};

  // Connects and runs the handshake up to the room, checking each request's bytes.
  void ConnectAndEnter(uint8_t broadcast_role = 0) {
    chat.SetUserInfo(Viewer(broadcast_role));
    RoomRecord room;
    room.room_id = kRoomId;
    chat.SetRoomRecord(room);
    ASSERT_TRUE(chat.SetServer("127.0.0.1", server.Port(), kPassword));
    ASSERT_TRUE(chat.Connect(false));
    ShortenTimeout(chat);
    PollUntilHandled(chat);  // connection accepted: the role goes out
    ASSERT_EQ(chat.State(), STATE_CHAT_ROLE_SENT);
    ASSERT_EQ(server.NextPacket(), std::string(Bytes(SUB_SET_ROLE).u8(broadcast_role)));
    server.Send(Bytes(SUB_SET_ROLE_REPLY).u8(0));
    PollUntilHandled(chat);
    ASSERT_EQ(chat.State(), STATE_CHAT_ENTER_SENT);
    ASSERT_EQ(server.NextPacket(),
              std::string(Bytes(SUB_ENTER_ROOM).u32(kUserId).str(kNick).str("").u32(ChatClient::CLIENT_VERSION)));
    server.Send(Bytes(SUB_ENTER_ROOM_REPLY).u8(0));
    const Seen entered = PollUntilHandled(chat);
    ASSERT_EQ(entered.text, "现在可以尽情聊天了 :)");
    ASSERT_TRUE(chat.InRoom());
    ASSERT_EQ(chat.State(), STATE_CHAT_IN_ROOM);
    ASSERT_EQ(chat.RequestTime(), 0);
  }

  // Delivers one packet from the server: the event of the poll that handles it.
  Seen Deliver(const std::string& packet) {
    server.Send(packet);
    return PollUntilHandled(chat);
  }
  // The status text the next poll hands out, "" when none.
  std::string NextStatus() {
    const Seen s = PollOnce(chat);
    EXPECT_FALSE(s.handled) << "a packet arrived where a status was expected";
    return s.text;
  }
};

}  // namespace testkit
