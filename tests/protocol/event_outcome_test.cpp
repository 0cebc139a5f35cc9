// What the readers of the event stream make of each event: a row, a payload to
// read, the room configuration to apply, or nothing; and what it says of the session.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "EventOutcome.h"
#include "Wire.h"

using namespace dodori;

namespace {

using Kind = EventOutcome::Kind;
using Action = EventOutcome::Action;

// One event as a client hands it out, followed by what DecideEvent must make of it. A null name
// and an empty one are different inputs, and the table uses both.
struct Case {
  const char* label;
  uint8_t sub_id;
  std::string text;
  const char* name;
  uint32_t number1;
  uint8_t flag;
  Kind kind;
  Action action;
  std::string outcome_text;  // what the window works with
  // Set only for a mute of the whole room, where room_muted carries the new value of the box; the
  // other rows leave both at their defaults.
  bool room_mute = false;
  uint8_t room_muted = 0;
};

// GoogleTest prints a failing parameter through this operator; without it the output would be a
// dump of the struct's bytes.
std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.label; }

// The two tags at the start tell a payload from a configuration. Both strings must stay above
// kCases, which copies them while the file's globals are initialized in order.
const std::string kPayload = R"(<zt_chat_ext>{"Type":"gift","Name":"鲜花"})";
const std::string kConfig = R"(<zt_chat_cfg>{"all":14})";

// Some rows differ in one input only. A mute with number1 0 is for the room and one with 9 for
// that user. A notice starting with a grave accent is a command reply, shown with a space in its
// place if it holds a user count or list, otherwise dropped. That check sees the finished row:
// "`x" from a nameless sender is dropped, but as "[小红]:`x" it no longer starts with the accent and
// stays.
const Case kCases[] = {
    {"chat_text_with_its_sender", SUB_TEXT, "大家好", "小红", 7, 0, Kind::kChatText, Action::kRow, "[小红]:大家好"},
    {"chat_text_without_a_name_as_it_came", SUB_TEXT, "大家好", "", 7, 0, Kind::kChatText, Action::kRow, "大家好"},
    {"payload_goes_to_its_reader_whole", SUB_EXT_TEXT, kPayload, "小明", 8, 0, Kind::kPayload, Action::kPayload,
     kPayload},
    {"payload_without_a_name_is_a_row", SUB_EXT_TEXT, kPayload, nullptr, 8, 0, Kind::kPayload, Action::kRow, kPayload},
    {"schedule_confirmed_shows_nothing", SUB_RESET_SCHEDULE_REPLY, "1,2,3,4,5,6", "reset_schedule", 0, 0,
     Kind::kScheduleConfirmed, Action::kDrop, ""},
    {"schedule_refused_is_a_row", SUB_RESET_SCHEDULE_REPLY, "重设直播时间失败！", nullptr, 0, 0, Kind::kNotice,
     Action::kRow, "重设直播时间失败！"},
    {"room_mute_sets_the_box_and_is_a_row", SUB_MUTE, "[管理员]：暂时禁言!", nullptr, 0, 1, Kind::kNotice, Action::kRow,
     "[管理员]：暂时禁言!", true, 1},
    {"room_unmute_clears_the_box", SUB_MUTE, "[管理员]：禁言解除，大家可以说话了!", nullptr, 0, 0, Kind::kNotice,
     Action::kRow, "[管理员]：禁言解除，大家可以说话了!", true, 0},
    {"mute_of_one_user_leaves_the_box", SUB_MUTE, "[李雷]已经被管理员禁言!", nullptr, 9, 1, Kind::kNotice, Action::kRow,
     "[李雷]已经被管理员禁言!"},
    {"room_config_is_applied_without_a_row", SUB_PERMISSION, kConfig, nullptr, 0, 0, Kind::kRoomConfig,
     Action::kRoomConfig, kConfig},
    {"command_reply_with_user_count", SUB_NOTICE, "`room=1 user_count=3", nullptr, 0, 0, Kind::kCommandReply,
     Action::kRow, " room=1 user_count=3"},
    {"command_reply_with_user_list", SUB_NOTICE, "`room=1 user_list=a,b", nullptr, 0, 0, Kind::kCommandReply,
     Action::kRow, " room=1 user_list=a,b"},
    {"other_command_reply_shows_nothing", SUB_NOTICE, "`room=1 ok", nullptr, 0, 0, Kind::kCommandReply, Action::kDrop,
     ""},
    {"unnamed_chat_text_with_a_grave_accent_reads_as_a_reply", SUB_TEXT, "`x", "", 5, 0, Kind::kChatText, Action::kDrop,
     ""},
    {"named_chat_text_with_a_grave_accent_is_a_chat_row", SUB_TEXT, "`x", "小红", 5, 0, Kind::kChatText, Action::kRow,
     "[小红]:`x"},
    {"status_text_is_a_row", 0, "连接中断(21),正在重连...", nullptr, 0, 0, Kind::kNotice, Action::kRow,
     "连接中断(21),正在重连..."},
};

struct Decide : ::testing::TestWithParam<Case> {};

TEST_P(Decide, KindActionAndText) {
  const Case& c = GetParam();
  ClientEvent event;
  event.sub_id = c.sub_id;
  // The event only borrows this pointer, so the case has to outlive the call and the checks after
  // it.
  event.text = c.text.c_str();
  event.name = c.name;
  event.number1 = c.number1;
  event.flag = c.flag;
  // The length goes in separately from the text, as Poll reports it, and counts bytes, not
  // characters.
  const EventOutcome o = DecideEvent(event, uint32_t(c.text.size()));
  EXPECT_EQ(o.kind, c.kind);
  EXPECT_EQ(o.action, c.action);
  EXPECT_EQ(o.text, c.outcome_text);
  EXPECT_EQ(o.event_text, c.text) << "readers of their own get the event's text as it came";
  EXPECT_EQ(o.sender_id, c.number1);
  EXPECT_EQ(o.sender_name, c.name);
  EXPECT_EQ(o.room_mute, c.room_mute);
  EXPECT_EQ(o.room_muted, c.room_muted);
}

// The label becomes part of the test's name, so it may hold only letters, digits and underscores
// and must be unique in the table.
INSTANTIATE_TEST_SUITE_P(Events, Decide, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.label); });

// What an event says of the session, for a reader that tells why it ended.
struct SessionCase {
  const char* label;
  uint8_t sub_id;
  std::string text;
  uint8_t flag;
  EventOutcome::Session session;
  // True only for chat texts and payloads with flag 1. In a mute event the same flag means muted
  // or not, so it says nothing about the sender.
  bool from_anchor;
};

std::ostream& operator<<(std::ostream& os, const SessionCase& c) { return os << c.label; }

using Session = EventOutcome::Session;

// The two entry replies have the same sub-id, flag and name, so only their wording separates a
// refusal from a granted entry; a change to that text in the client has to be made in DecideEvent
// as well. A command reply, though dropped as a row elsewhere, still counts as a server notice
// here.
const SessionCase kSessionCases[] = {
    {"room_unknown_on_the_centre", SUB_ROOM_INFO_A, "聊天室还没创建，试试退出后重新进入吧", 0, Session::kRoomUnknown,
     false},
    {"lookup_failed", SUB_ROOM_INFO_B, "获取聊天室失败", 0, Session::kLookupFailed, false},
    {"removed_with_the_servers_words", SUB_KICKED, "您的账号在别处登录", 0, Session::kRemoved, false},
    {"server_notice", SUB_NOTICE, "本聊天室只允许学员进入", 0, Session::kServerNotice, false},
    {"command_reply_is_a_notice_too", SUB_NOTICE, "`room=1 ok", 0, Session::kServerNotice, false},
    {"entry_refused", SUB_ENTER_ROOM_REPLY, "进入聊天室失败", 0, Session::kEntryRefused, false},
    {"entry_granted_says_nothing_of_an_end", SUB_ENTER_ROOM_REPLY, "现在可以尽情聊天了 :)", 0, Session::kNone, false},
    {"status_text_is_the_transport", 0, "认证失败", 0, Session::kTransport, false},
    {"anchors_chat_text", SUB_TEXT, "上课了", 1, Session::kNone, true},
    {"anchors_payload", SUB_EXT_TEXT, kPayload, 1, Session::kNone, true},
    {"viewers_chat_text", SUB_TEXT, "老师好", 0, Session::kNone, false},
    {"room_mute_flag_is_no_sender", SUB_MUTE, "[管理员]：暂时禁言!", 1, Session::kNone, false},
};

struct DecideSession : ::testing::TestWithParam<SessionCase> {};

TEST_P(DecideSession, SessionAndSender) {
  const SessionCase& c = GetParam();
  ClientEvent event;
  event.sub_id = c.sub_id;
  event.text = c.text.c_str();
  // The same name in every case, so none of the expected sessions can depend on it.
  event.name = "小红";
  event.flag = c.flag;
  const EventOutcome o = DecideEvent(event, uint32_t(c.text.size()));
  EXPECT_EQ(o.session, c.session);
  EXPECT_EQ(o.from_anchor, c.from_anchor);
}

INSTANTIATE_TEST_SUITE_P(Events, DecideSession, ::testing::ValuesIn(kSessionCases),
                         [](const auto& info) { return std::string(info.param.label); });

// The user's own text does not come back from the server as an event, so DecideOwnText has to give
// the same kind, action and row that a received one would get.
TEST(DecideOwnText, AsTheOtherMembersGetIt) {
  const EventOutcome payload = DecideOwnText(kPayload, "小红");
  EXPECT_EQ(payload.kind, Kind::kPayload);
  EXPECT_EQ(payload.action, Action::kPayload);
  EXPECT_EQ(payload.text, kPayload);
  const std::string sent = "大家好";
  const EventOutcome text = DecideOwnText(sent, "小红");
  EXPECT_EQ(text.kind, Kind::kChatText);
  EXPECT_EQ(text.action, Action::kRow);
  EXPECT_EQ(text.text, "[小红]:大家好");
}

TEST(DecideEvent, NoTextOrNoLengthStopsTheDrain) {
  ClientEvent event;
  // A length without a text must stop too, before anything reads through the null pointer.
  EXPECT_EQ(DecideEvent(event, 5).action, Action::kStop);
  event.text = "x";
  EXPECT_EQ(DecideEvent(event, 0).action, Action::kStop);
}

TEST(DecideEvent, NamedRowIsCutToTheWindowBufferBetweenCharacters) {
  // The leading single byte puts the character borders at 1 + 3n. After the 6-byte prefix 4089
  // bytes are left, and a plain cut there would split a character; the last border that fits is 1
  // + 1362 * 3 = 4087.
  std::string text = "a";
  for (int i = 0; i < 1364; ++i) text += "直";  // 4093 bytes, the most a client hands out
  ClientEvent event;
  event.sub_id = SUB_TEXT;
  event.text = text.c_str();
  event.name = "名";
  const EventOutcome o = DecideEvent(event, uint32_t(text.size()));
  // "[名]:" is 6 bytes; one more character would pass 4095.
  EXPECT_EQ(o.text, "[名]:" + text.substr(0, 4087));
}

// The two texts have different limits: the window's row ends at kMaxTextBytes, while event_text
// keeps all 5000 bytes. A reader that needs the full list must take event_text.
TEST(DecideEvent, LongTextIsCutForTheWindowButWholeForOtherReaders) {
  const std::string report(5000, 'r');  // the centre's room list may be this long
  ClientEvent event;
  event.sub_id = SUB_ROOM_LIST;
  event.text = report.c_str();
  const EventOutcome o = DecideEvent(event, uint32_t(report.size()));
  EXPECT_EQ(o.text, report.substr(0, EventOutcome::kMaxTextBytes));
  EXPECT_EQ(o.event_text.size(), report.size());
}

TEST(DecideEvent, LengthIsNotTrustedPastTheTerminator) {
  // An array and not a pointer, so that sizeof counts the bytes behind the inner terminator: the
  // length passed is 11, while the text ends after 3.
  const char text[] = "abc\0garbage";
  ClientEvent event;
  event.text = text;
  const EventOutcome o = DecideEvent(event, sizeof text - 1);
  EXPECT_EQ(o.text, "abc");
  EXPECT_EQ(o.event_text, "abc");
}

}  // namespace
