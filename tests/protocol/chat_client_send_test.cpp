// What the chat client sends, and what it refuses to send.
#include <functional>

#include "ChatRoomFixture.h"

using namespace dodori;

namespace {

using namespace testkit;

// Builds the bytes expected for a chat message. The layout is the same for text, command and
// payload; only the sub-id differs. The user role takes four bytes, the broadcast role one.
std::string TextPacket(uint8_t sub_id, std::string_view text, uint8_t broadcast_role = 0) {
  return Bytes(sub_id).str(text).str(kNick).u32(kUserId).u32(kUserRole).u8(broadcast_role);
}

// One call on the client and the exact bytes that the server should get. The call checks its own
// return value, because SendText reports success as 0 while the mute and permission calls report
// it as non-zero.
struct Outgoing {
  const char* label;
  std::function<void(ChatClient&)> act;
  std::string bytes;
};

std::ostream& operator<<(std::ostream& os, const Outgoing& c) { return os << c.label; }

// Six different times, so a swapped pair of fields would change the expected bytes.
const Schedule kNew{1700000000, 1700003600, 1699999000, 1699998000, 1700007200, 60};

const Outgoing kOutgoing[] = {
    {"plain_text", [](ChatClient& c) { EXPECT_EQ(c.SendText("你好"), 0); }, TextPacket(SUB_TEXT, "你好")},
    {"command", [](ChatClient& c) { EXPECT_EQ(c.SendText("`roll"), 0); }, TextPacket(SUB_COMMAND, "`roll")},
    {"payload", [](ChatClient& c) { EXPECT_EQ(c.SendText("<zt_chat_ext>{\"Type\":\"gift\"}"), 0); },
     TextPacket(SUB_EXT_TEXT, "<zt_chat_ext>{\"Type\":\"gift\"}")},
    {"long_text_goes_as_first_4095_bytes", [](ChatClient& c) { EXPECT_EQ(c.SendText(std::string(5000, 'x')), 0); },
     TextPacket(SUB_TEXT, std::string(4095, 'x'))},
    {"mute_room_carries_no_nickname", [](ChatClient& c) { EXPECT_NE(c.SendMute(1, 0, "ignored"), 0u); },
     Bytes(SUB_MUTE).u8(1).u32(0)},
    {"unmute_user", [](ChatClient& c) { EXPECT_NE(c.SendMute(0, 7, "小红"), 0u); },
     Bytes(SUB_MUTE).u8(0).u32(7).str("小红")},
    {"permission", [](ChatClient& c) { EXPECT_NE(c.SendPermission(11, 1), 0u); }, Bytes(SUB_PERMISSION).u8(11).u32(1)},
    {"permission_all", [](ChatClient& c) { EXPECT_NE(c.SendPermission(255, 0x80000000u), 0u); },
     Bytes(SUB_PERMISSION).u8(255).u32(0x80000000u)},
    {"schedule_reset", [](ChatClient& c) { EXPECT_TRUE(c.BeginScheduleReset(kNew)); },
     Bytes(SUB_RESET_SCHEDULE).u32(kRoomId).schedule(kNew)},
};

struct ClientToServer : ChatRoom, ::testing::WithParamInterface<Outgoing> {};

// NextPacket returns packets in order of arrival, so those of entering the room must have been
// read before the call under test.
TEST_P(ClientToServer, ExactBytes) {
  ConnectAndEnter();
  GetParam().act(chat);
  EXPECT_EQ(server.NextPacket(), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(Catalogue, ClientToServer, ::testing::ValuesIn(kOutgoing),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(ChatRoom, CallerTextIsLeftWholeWhenCut) {
  ConnectAndEnter();
  const std::string text(5000, 'y');
  chat.SendText(text);
  EXPECT_EQ(text.size(), 5000u);
  // Two header bytes, a two-byte count and the cut text, then the counted nickname, two four-byte
  // numbers and the one-byte role.
  EXPECT_EQ(server.NextPacket().size(), 2 + 2 + 4095 + 2 + std::strlen(kNick) + 4 + 4 + 1);
}

// Room state that a case needs before it sends: packets from the server.
struct Refusal {
  const char* label;
  uint8_t broadcast_role;
  // Delivered in this order before the text is sent; the row with both mutes shows that the room's
  // refusal is the one reported.
  std::vector<std::string> before;
  std::string text;
  std::string status;  // "" means the text is sent
};

std::ostream& operator<<(std::ostream& os, const Refusal& c) { return os << c.label; }

// User id 0 addresses the whole room. Both mutes are defined above kRefusals because the table
// copies them while it is being initialised.
const std::string kMuteRoom = Bytes(SUB_MUTE).u8(1).u32(0);
const std::string kMuteMe = Bytes(SUB_MUTE).u8(1).u32(kUserId).str(kNick);

const Refusal kRefusals[] = {
    {"room_mute_blocks_plain_text", 0, {kMuteRoom}, "hi", "现在是全员禁言状态，等解禁后再发消息..."},
    {"room_mute_lets_commands_through", 0, {kMuteRoom}, "`cmd", ""},
    {"room_mute_lets_payloads_through", 0, {kMuteRoom}, "<zt_chat_ext>{\"Type\":\"gift\"}", ""},
    {"user_mute_blocks_plain_text", 0, {kMuteMe}, "hi", "您已被管理员禁言..."},
    {"room_mute_wins_over_user_mute", 0, {kMuteMe, kMuteRoom}, "hi", "现在是全员禁言状态，等解禁后再发消息..."},
    {"anchor_is_never_muted", 1, {kMuteRoom, kMuteMe}, "hi", ""},
    {"other_member_is_never_muted", 2, {kMuteRoom}, "hi", ""},
    {"initial_mask_forbids_voice", 0, {}, "<zt_chat_ext>{\"Type\":\"voice\"}", "主播禁止了本聊天室发音频..."},
    {"initial_mask_forbids_image", 0, {}, "<zt_chat_ext>{\"Type\":\"image\"}", "主播禁止了本聊天室发图片..."},
    {"initial_mask_forbids_doc", 0, {}, "<zt_chat_ext>{\"Type\":\"doc\"}", "主播禁止了本聊天室发文档..."},
    {"initial_mask_allows_gift", 0, {}, "<zt_chat_ext>{\"Type\":\"gift\"}", ""},
    {"gift_forbidden_by_item_4",
     0,
     {Bytes(SUB_PERMISSION).u8(4).u32(1)},
     "<zt_chat_ext>{\"Type\":\"gift\"}",
     "主播禁止了本聊天室发礼物..."},
    {"image_allowed_once_mask_cleared",
     0,
     {Bytes(SUB_PERMISSION).u8(255).u32(0)},
     "<zt_chat_ext>{\"Type\":\"image\"}",
     ""},
    {"only_the_first_matching_pattern_counts",
     0,
     {Bytes(SUB_PERMISSION).u8(2).u32(0)},
     "<zt_chat_ext>{\"Type\":\"voice\",\"Type\":\"image\"}",
     ""},
    {"voice_checked_before_image",
     0,
     {Bytes(SUB_PERMISSION).u8(1).u32(0)},
     "<zt_chat_ext>{\"Type\":\"image\",\"Type\":\"voice\"}",
     "主播禁止了本聊天室发音频..."},
    {"pattern_outside_payload_is_plain_text", 0, {}, "{\"Type\":\"voice\"}", ""},
    {"anchor_may_send_forbidden_content", 1, {}, "<zt_chat_ext>{\"Type\":\"voice\"}", ""},
};

struct SendRefusal : ChatRoom, ::testing::WithParamInterface<Refusal> {};

TEST_P(SendRefusal, StatusOrPacket) {
  const Refusal& c = GetParam();
  ConnectAndEnter(c.broadcast_role);
  for (const std::string& p : c.before) Deliver(p);
  // Throws away the statuses that the setup packets caused, so that the one read later can only
  // come from SendText.
  while (!NextStatus().empty()) {
  }
  const int result = chat.SendText(c.text);
  if (c.status.empty()) {
    EXPECT_EQ(result, 0);
    // Repeats the choice of sub-id by prefix, so that an accepted text is compared byte for byte.
    const uint8_t sub = c.text[0] == '`' ? SUB_COMMAND : c.text.starts_with("<zt_chat_ext>") ? SUB_EXT_TEXT : SUB_TEXT;
    EXPECT_EQ(server.NextPacket(), TextPacket(sub, c.text, c.broadcast_role));
  } else {
    EXPECT_EQ(result, 1);
    EXPECT_EQ(NextStatus(), c.status);
    chat.SendText("`marker");  // the refused text must not reach the server before it
    // Packets arrive in order, so finding the marker first proves that the refused text was not
    // sent. The marker is a command because neither mute holds commands back.
    EXPECT_EQ(server.NextPacket(), TextPacket(SUB_COMMAND, "`marker", c.broadcast_role));
  }
}

INSTANTIATE_TEST_SUITE_P(RoomRules, SendRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(ChatRoom, ABlankTextIsNotSent) {
  ConnectAndEnter(1);
  for (const char* blank : {"", "   ", "\t\r\n", "\xE3\x80\x80"}) {
    EXPECT_EQ(chat.SendText(blank), 1) << blank;
    chat.SendText("`marker");  // the blank text must not reach the server before it
    EXPECT_EQ(server.NextPacket(), TextPacket(SUB_COMMAND, "`marker", 1)) << blank;
  }
  EXPECT_EQ(chat.SendText(" 你好 "), 0);
  EXPECT_EQ(server.NextPacket(), TextPacket(SUB_TEXT, " 你好 ", 1));
}

// Sending while not connected.
struct Offline : ::testing::Test {
  // Declared before the client, which is constructed with it.
  ManualClock clock;
  ChatClient chat{clock};
};

// Without SetServer there is nothing to connect to. SendText returns 1 at once, and the next poll
// hands out the reason.
TEST_F(Offline, NoChatServerKnownMeansTheRoomIsOver) {
  EXPECT_EQ(chat.SendText("hi"), 1);
  EXPECT_EQ(PollOnce(chat).text, "直播已结束，聊天室已经关闭了。");
}

TEST_F(Offline, ServerKnownButNotEnteredAsksToWait) {
  // Nothing has to listen on this port, as SendText does not try to connect here.
  chat.SetServer("127.0.0.1", 9, kPassword);
  EXPECT_EQ(chat.SendText("hi"), 1);
  EXPECT_EQ(PollOnce(chat).text, "还没有进入聊天室，稍后再发消息...");
  EXPECT_EQ(chat.Peer(), nullptr) << "no reconnection before the room was entered";
}

// Having been in the room once is what allows the reconnection. SendText starts it and counts one
// retry, but this call still returns 1.
TEST_F(ChatRoom, SendingAfterTheLinkDroppedReconnects) {
  ConnectAndEnter();
  chat.Disconnect();
  EXPECT_EQ(chat.SendText("hi"), 1);
  EXPECT_EQ(chat.State(), STATE_CONNECTING);
  EXPECT_TRUE(chat.Active());
  EXPECT_EQ(chat.RetryCount(), 1);
  EXPECT_EQ(NextStatus(), "正在重连，稍后再发消息...");
}

TEST_F(ChatRoom, AfterTheHostsCloseATextStartsNoReconnection) {
  ConnectAndEnter();
  chat.Close();
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(chat.SendText("hi"), 1) << i;
    EXPECT_FALSE(chat.Active()) << i;
    EXPECT_EQ(NextStatus(), "还没有进入聊天室，稍后再发消息...") << i;
  }
  EXPECT_FALSE(chat.InRoom());
}

TEST_F(ChatRoom, ClosedRoomAndRemovalStopSending) {
  ConnectAndEnter();
  Deliver(Bytes(SUB_ROOM_CLOSED));
  EXPECT_EQ(chat.SendText("hi"), 1);
  EXPECT_EQ(NextStatus(), "直播已结束，聊天室已经关闭");
  Deliver(Bytes(SUB_KICKED).str("bye"));
  EXPECT_EQ(chat.SendText("hi"), 1);
  EXPECT_EQ(NextStatus(), "直播已结束，聊天室已经关闭") << "room closed is checked first";
}

TEST_F(ChatRoom, RemovedUserIsToldToReenter) {
  ConnectAndEnter();
  Deliver(Bytes(SUB_KICKED).str("bye"));
  // The removal has a status of its own, nearly the same as the one SendText gives. Reading it
  // first keeps the two apart.
  EXPECT_EQ(NextStatus(), "请退出后重新进入...");
  EXPECT_EQ(chat.SendText("hi"), 1);
  EXPECT_EQ(NextStatus(), "请退出后再重新进入...");
  EXPECT_EQ(chat.Peer(), nullptr) << "a removed user does not reconnect";
}

// Both calls return 0 when they cannot send, the opposite of SendText, where 0 is success.
TEST_F(ChatRoom, MuteAndPermissionNeedAnActiveClient) {
  ConnectAndEnter();
  chat.Disconnect();
  EXPECT_EQ(chat.SendMute(1, 0, ""), 0u);
  EXPECT_EQ(chat.SendPermission(1, 1), 0u);
}

}  // namespace
