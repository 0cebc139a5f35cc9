// What the chat client makes of each packet of the chat-room server, once in the room.
#include <functional>

#include "ChatRoomFixture.h"

using namespace dodori;

namespace {

using namespace testkit;

// One packet and all that the client should make of it. The defaults let a row stop after its
// text. The name is optional because a null name and an empty one are different results.
struct Incoming {
  const char* label;
  std::string packet;
  std::string text = {};  // event text; "" means no event
  std::optional<std::string> name = std::nullopt;
  uint32_t number1 = 0, number2 = 0;
  uint8_t flag = 0;
  std::string status = {};  // status handed out by the following poll; "" means none
  std::function<void(const ChatClient&)> then = nullptr;
};

// Lets GoogleTest name the failing row by its label instead of dumping the object's bytes.
std::ostream& operator<<(std::ostream& os, const Incoming& c) { return os << c.label; }

// Six different values, so a field read out of order would change the text "1,2,3,4,5,6".
const Schedule kSchedule{1, 2, 3, 4, 5, 6};
// Must stay above kIncoming: objects at namespace scope are initialised in the order of their
// definitions, and the table copies this string.
const std::string kAllCancelled =
    "[管理员]：主播取消了禁止发音频功能\r\n[管理员]：主播取消了禁止发图片功能\r\n[管理员]：主播取消了禁止发文档功能";

const Incoming kIncoming[] = {
    {"text", Bytes(SUB_TEXT).str("大家好").str("小红").u32(7).u32(2).u8(0), "大家好", "小红", 7, 2, 0},
    {"ext_text", Bytes(SUB_EXT_TEXT).str("<zt_chat_ext>{}").str("老师").u32(8).u32(5).u8(1), "<zt_chat_ext>{}", "老师",
     8, 5, 1},
    {"mute_room", Bytes(SUB_MUTE).u8(1).u32(0), "[管理员]：暂时禁言!", std::nullopt, 0, 0, 1, "",
     [](const ChatClient& c) { EXPECT_EQ(c.RoomFlags(), ChatClient::ROOM_MUTED); }},
    {"unmute_room_with_any_value_but_1", Bytes(SUB_MUTE).u8(2).u32(0), "[管理员]：禁言解除，大家可以说话了!",
     std::nullopt, 0, 0, 2, "", [](const ChatClient& c) { EXPECT_EQ(c.RoomFlags(), 0u); }},
    {"mute_me", Bytes(SUB_MUTE).u8(1).u32(kUserId).str(kNick), "您已经被管理员禁言!", std::nullopt, kUserId, 0, 1, "",
     [](const ChatClient& c) { EXPECT_EQ(c.RoomFlags(), ChatClient::USER_MUTED); }},
    {"unmute_me", Bytes(SUB_MUTE).u8(0).u32(kUserId).str(kNick), "您已经给解禁，可以发言了！", std::nullopt, kUserId, 0,
     0},
    {"mute_other", Bytes(SUB_MUTE).u8(1).u32(9).str("李雷😀"), "[李雷😀]已经被管理员禁言!", std::nullopt, 9, 0, 1},
    {"unmute_other_reads_unmuted", Bytes(SUB_MUTE).u8(0).u32(9).str("李雷😀"), "[李雷😀]已经被管理员解除禁言!",
     std::nullopt, 9, 0, 0, "", [](const ChatClient& c) { EXPECT_EQ(c.RoomFlags(), 0u); }},
    {"notice", Bytes(SUB_NOTICE).str("公告"), "公告"},
    {"notice_whose_count_overruns_reads_empty", Bytes(SUB_NOTICE).u16(100).raw("abc"), ""},
    {"kicked", Bytes(SUB_KICKED).str("你被请出了房间"), "你被请出了房间", std::nullopt, 0, 0, 0, "请退出后重新进入...",
     [](const ChatClient& c) {
       EXPECT_TRUE(c.Kicked());
       EXPECT_FALSE(c.Active());
       EXPECT_EQ(c.State(), STATE_CLOSED);
       EXPECT_EQ(c.Peer(), nullptr);
     }},
    {"room_closed", Bytes(SUB_ROOM_CLOSED), "", std::nullopt, 0, 0, 0, "",
     [](const ChatClient& c) { EXPECT_TRUE(c.RoomClosed()); }},
    {"room_notice_58", Bytes(SUB_ROOM_NOTICE_58).str("五十八"), "五十八"},
    {"room_notice_59", Bytes(SUB_ROOM_NOTICE_59).str("五十九"), "五十九"},
    {"flagged_179", Bytes(SUB_FLAGGED_TEXT_179).u8(9).str("一七九"), "一七九"},
    {"flagged_188", Bytes(SUB_FLAGGED_TEXT_188).u8(0).str("一八八"), "一八八"},
    {"permission_picture_on", Bytes(SUB_PERMISSION).u8(1).u32(1), "<zt_chat_cfg>{\"all\":14}", std::nullopt, 0, 0, 0,
     "[管理员]：主播开启了禁止发图片功能"},
    {"permission_audio_off", Bytes(SUB_PERMISSION).u8(2).u32(0), "<zt_chat_cfg>{\"all\":10}", std::nullopt, 0, 0, 0,
     "[管理员]：主播关闭了禁止发音频功能"},
    {"permission_doc_off", Bytes(SUB_PERMISSION).u8(3).u32(0), "<zt_chat_cfg>{\"all\":6}", std::nullopt, 0, 0, 0,
     "[管理员]：主播关闭了禁止发文档功能"},
    {"permission_hide_pictures", Bytes(SUB_PERMISSION).u8(8).u32(1), "<zt_chat_cfg>{\"all\":270}", std::nullopt, 0, 0,
     0, "[管理员]：主播已设置观看人员发送图片内容互不可见"},
    {"permission_show_docs", Bytes(SUB_PERMISSION).u8(9).u32(0), "<zt_chat_cfg>{\"all\":14}", std::nullopt, 0, 0, 0,
     "[管理员]：主播已取消观看人员发送文档内容互不可见"},
    {"permission_hide_audio", Bytes(SUB_PERMISSION).u8(10).u32(7), "<zt_chat_cfg>{\"all\":1038}", std::nullopt, 0, 0, 0,
     "[管理员]：主播已设置观看人员发送音频内容互不可见"},
    {"permission_hide_texts", Bytes(SUB_PERMISSION).u8(11).u32(1), "<zt_chat_cfg>{\"all\":2062}", std::nullopt, 0, 0, 0,
     "[管理员]：主播已设置观看人员发送文字内容互不可见"},
    {"permission_gift_item_is_unparsed_but_applied", Bytes(SUB_PERMISSION).u8(4).u32(1), "<zt_chat_cfg>{\"all\":30}",
     std::nullopt, 0, 0, 0, "[系统提示]：收到了不能解析的数据(4)，可能是客户端版本太旧了，建议升级一下。"},
    {"permission_item_wraps_at_32", Bytes(SUB_PERMISSION).u8(32).u32(1), "<zt_chat_cfg>{\"all\":15}", std::nullopt, 0,
     0, 0, "[系统提示]：收到了不能解析的数据(32)，可能是客户端版本太旧了，建议升级一下。"},
    {"permission_all_zero", Bytes(SUB_PERMISSION).u8(255).u32(0), "<zt_chat_cfg>{\"all\":0}", std::nullopt, 0, 0, 0,
     kAllCancelled},
    {"permission_all_mixed", Bytes(SUB_PERMISSION).u8(255).u32(2 | 256 | 1024 | 2048), "<zt_chat_cfg>{\"all\":3330}",
     std::nullopt, 0, 0, 0,
     "[管理员]：主播取消了禁止发音频功能\r\n[管理员]：主播取消了禁止发文档功能\r\n"
     "[管理员]：主播已设置观看人员发送音频内容互不可见\r\n[管理员]：主播已设置观看人员发送图片内容互不可见\r\n"
     "[管理员]：主播已设置观看人员发送文本内容互不可见"},
    {"permission_all_with_nothing_to_say", Bytes(SUB_PERMISSION).u8(255).u32(14), "<zt_chat_cfg>{\"all\":14}",
     std::nullopt, 0, 0, 0, ""},
    {"schedule_confirmed", Bytes(SUB_RESET_SCHEDULE_REPLY).u8(0).schedule(kSchedule), "1,2,3,4,5,6", "reset_schedule",
     0, 0, 0, "", [](const ChatClient& c) { EXPECT_EQ(c.Room().schedule, kSchedule); }},
    {"schedule_refused", Bytes(SUB_RESET_SCHEDULE_REPLY).u8(1), "重设直播时间失败！"},
    {"role_refused", Bytes(SUB_SET_ROLE_REPLY).u8(1), "设置直播权限失败"},
    {"role_accepted_in_room_does_not_enter_again", Bytes(SUB_SET_ROLE_REPLY).u8(0), "", std::nullopt, 0, 0, 0, "",
     [](const ChatClient& c) { EXPECT_EQ(c.State(), STATE_CHAT_IN_ROOM); }},
    {"enter_refused", Bytes(SUB_ENTER_ROOM_REPLY).u8(3), "进入聊天室失败"},
    {"unknown_sub_id", Bytes(99).u32(1), "", std::nullopt, 0, 0, 0,
     "[系统提示]：收到了未知格式的消息(99)，可能是客户端版本太旧了，建议升级一下。"},
    {"client_only_sub_id_is_unknown", Bytes(SUB_COMMAND).str("`x"), "", std::nullopt, 0, 0, 0,
     "[系统提示]：收到了未知格式的消息(57)，可能是客户端版本太旧了，建议升级一下。"},
};

struct ServerToClient : ChatRoom, ::testing::WithParamInterface<Incoming> {};

// Delivers one packet in the room, then compares the event, the status that follows it and the
// client's state. The state is checked last, after the status has been taken.
TEST_P(ServerToClient, EventStatusAndState) {
  const Incoming& c = GetParam();
  ConnectAndEnter();
  const Seen e = Deliver(c.packet);
  ASSERT_TRUE(e.handled);
  EXPECT_EQ(e.text, c.text);
  // The length counts bytes, not characters: "大家好" is 9.
  EXPECT_EQ(e.len, c.text.size());
  EXPECT_EQ(e.sub_id, uint8_t(c.packet[1]));
  // Compares optionals, so a missing name does not pass for an empty one.
  EXPECT_EQ(e.name, c.name);
  EXPECT_EQ(e.number1, c.number1);
  EXPECT_EQ(e.number2, c.number2);
  EXPECT_EQ(e.flag, c.flag);
  EXPECT_EQ(NextStatus(), c.status);
  EXPECT_EQ(NextStatus(), "") << "a status is handed out once";
  // Rows without a check leave this empty, and calling an empty std::function would throw.
  if (c.then) c.then(chat);
}

// The label ends up in the test name, so it must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Catalogue, ServerToClient, ::testing::ValuesIn(kIncoming),
                         [](const auto& info) { return std::string(info.param.label); });

// The room announces its whole mask at every entry: only what changed is news.
TEST_F(ChatRoom, AWholeMaskSaysOnlyWhatChanged) {
  ConnectAndEnter();
  struct Step {
    uint32_t mask;
    std::string status;
  };
  for (const Step& step : std::vector<Step>{
           {12, "[管理员]：主播取消了禁止发图片功能"},
           {12, ""},  // the same again, as after a reconnection
           {2 | 256,
            "[管理员]：主播取消了禁止发音频功能\r\n[管理员]：主播开启了禁止发图片功能\r\n"
            "[管理员]：主播取消了禁止发文档功能\r\n[管理员]：主播已设置观看人员发送图片内容互不可见"},
           {2, "[管理员]：主播已取消观看人员发送图片内容互不可见"},
       }) {
    Deliver(Bytes(SUB_PERMISSION).u8(255).u32(step.mask));
    EXPECT_EQ(NextStatus(), step.status) << step.mask;
    EXPECT_EQ(chat.ForbidMask(), step.mask);
  }
}

TEST_F(ChatRoom, ReceivedStringsAreCutToTheirBuffersBetweenCharacters) {
  ConnectAndEnter();
  // The single "a" makes the limit fall inside a character. Without it 1365 characters of 3 bytes
  // would fill exactly 4095, and a plain byte cut would pass as well.
  std::string text = "a";
  for (int i = 0; i < 2000; ++i) text += "直";  // 6001 bytes
  const std::string nick(100, 'n');
  const Seen e = Deliver(Bytes(SUB_TEXT).str(text).str(nick).u32(7).u32(2).u8(0));
  EXPECT_EQ(e.len, 4093u);  // 1 + 3 * 1364: the next character would pass 4095 bytes
  EXPECT_EQ(e.text, text.substr(0, 4093));
  // The nickname has a smaller limit of its own: 63 of the 100 bytes are kept.
  EXPECT_EQ(e.name, std::string(63, 'n'));
  EXPECT_EQ(e.number1, 7u) << "fields after a cut string are still read in place";
}

// A string count of 50 with nothing behind it gives an empty name, not a null one, and the numbers
// that should follow read as 0. The text before the gap is still delivered.
TEST_F(ChatRoom, ShortPacketReadsMissingFieldsAsZero) {
  ConnectAndEnter();
  const Seen e = Deliver(Bytes(SUB_TEXT).str("hi").u16(50));
  EXPECT_EQ(e.text, "hi");
  EXPECT_EQ(e.name, "");
  EXPECT_EQ(e.number1, 0u);
}

// Entering is left half done on purpose, with the role sent and unanswered. In this state chat
// text, payloads and room notice 58 yield no event, while a notice and a room mute do. Reading the
// role packet also gives the server the address that Deliver sends to.
TEST_F(ChatRoom, BeforeEnteringOnlyAlwaysAcceptedPacketsShow) {
  chat.SetUserInfo(Viewer());
  ASSERT_TRUE(chat.SetServer("127.0.0.1", server.Port(), kPassword));
  ASSERT_TRUE(chat.Connect(false));
  PollUntilHandled(chat);
  ASSERT_FALSE(server.NextPacket().empty());  // the role; the server does not answer it
  EXPECT_EQ(Deliver(Bytes(SUB_TEXT).str("早到的").str("x").u32(1).u32(0).u8(0)).len, 0u);
  EXPECT_EQ(Deliver(Bytes(SUB_EXT_TEXT).str("<zt_chat_ext>{}").str("x").u32(1).u32(0).u8(0)).len, 0u);
  EXPECT_EQ(Deliver(Bytes(SUB_ROOM_NOTICE_58).str("早")).len, 0u);
  EXPECT_EQ(Deliver(Bytes(SUB_NOTICE).str("公告")).text, "公告");
  EXPECT_EQ(Deliver(Bytes(SUB_MUTE).u8(1).u32(0)).text, "[管理员]：暂时禁言!");
}

// There is room for one waiting status only. Both packets are handled before the status is read,
// so the sentence about audio is left and the one about pictures is gone.
TEST_F(ChatRoom, NewerStatusReplacesOneNotYetHandedOut) {
  ConnectAndEnter();
  server.Send(Bytes(SUB_PERMISSION).u8(1).u32(1));
  server.Send(Bytes(SUB_PERMISSION).u8(2).u32(1));
  // One call per packet, since each returns as soon as one has been handled.
  PollUntilHandled(chat);
  PollUntilHandled(chat);
  EXPECT_EQ(NextStatus(), "[管理员]：主播开启了禁止发音频功能");
  EXPECT_EQ(NextStatus(), "");
}

}  // namespace
