// The room's rules without the network: tables of inputs and what the room decides.
#include <gtest/gtest.h>

#include "RoomLookup.h"
#include "Rules.h"
#include "Wire.h"

namespace dodori::servers {
namespace {

TEST(ClassifyText, ByContentNotBySubId) {
  struct Case {
    uint8_t sub;
    std::string text;
    TextKind kind;
  };
  for (const Case& c : std::vector<Case>{
           {SUB_TEXT, "你好", TextKind::Plain},
           {SUB_COMMAND, "`user_count", TextKind::Command},
           {SUB_EXT_TEXT, "<zt_chat_ext>{\"Type\":\"image\",\"Name\":\"a.jpg\"}", TextKind::Picture},
           {SUB_EXT_TEXT, "<zt_chat_ext>{\"Type\":\"voice\"}", TextKind::Audio},
           {SUB_EXT_TEXT, "<zt_chat_ext>{\"Type\":\"doc\"}", TextKind::Document},
           {SUB_EXT_TEXT, "<zt_chat_ext>{\"Type\":\"gift\"}", TextKind::Gift},
           {SUB_EXT_TEXT, "<zt_chat_ext>{\"Type\":\"answer\"}", TextKind::OtherPayload},
           // A payload under the plain sub-id is still a payload.
           {SUB_TEXT, "<zt_chat_ext>{\"Type\":\"image\"}", TextKind::Picture},
           // Spacing the JSON allows but the sending client's pattern would miss.
           {SUB_EXT_TEXT, "<zt_chat_ext>{ \"Type\" : \"voice\" }", TextKind::Audio},
           // Not JSON: the client's patterns decide.
           {SUB_EXT_TEXT, "<zt_chat_ext>{\"Type\":\"doc\",", TextKind::Document},
           {SUB_EXT_TEXT, "<zt_chat_ext>[[[[[[[[", TextKind::OtherPayload},
           // An ext sub-id without the tag is a plain text: mutes apply to it.
           {SUB_EXT_TEXT, "没有标签", TextKind::Plain},
       }) {
    EXPECT_EQ(ClassifyText(c.sub, c.text), c.kind) << c.text;
  }
}

TEST(ClassifyText, DeepNestingDoesNotExhaustTheStack) {
  // A parser that recurses would need a stack frame for each of the 200000 brackets. The tag in
  // front makes the text a payload, so the outcome must be the same as for the short run of
  // brackets in the table above.
  const std::string deep = "<zt_chat_ext>" + std::string(200000, '[');
  EXPECT_EQ(ClassifyText(SUB_EXT_TEXT, deep), TextKind::OtherPayload);
}

// The second field of Sender is the role: 0 is a viewer, and the roles 1 and 2 used here pass both
// mutes and bans. RefuseText returns an optional, empty when the text may go out.
TEST(RefuseText, MutesAndBansApplyToViewersOnly) {
  Room room;
  // User 7 stays on the list for the whole table, while the room mute and the mask are set anew
  // for each row.
  room.muted_users = {7};
  struct Case {
    bool muted;
    uint32_t mask;
    Sender sender;
    TextKind kind;
    bool refused;
  };
  const Sender viewer{5, 0}, muted_viewer{7, 0}, anchor{1, 1}, member{9, 2};
  // The mask bits that refuse a viewer are 2 for a picture, 4 for audio, 8 for a document and 16
  // for a gift. With all four set, which is 30, an OtherPayload still passes because no bit stands
  // for it.
  for (const Case& c : std::vector<Case>{
           {false, 0, viewer, TextKind::Plain, false},
           {true, 0, viewer, TextKind::Plain, true},
           {true, 0, anchor, TextKind::Plain, false},
           {true, 0, member, TextKind::Plain, false},
           {true, 0, viewer, TextKind::Gift, false},  // payloads are not texts to mute
           {true, 0, viewer, TextKind::Command, false},
           {false, 0, muted_viewer, TextKind::Plain, true},
           {false, 0, muted_viewer, TextKind::Picture, false},
           {false, 2, viewer, TextKind::Picture, true},
           {false, 4, viewer, TextKind::Audio, true},
           {false, 8, viewer, TextKind::Document, true},
           {false, 16, viewer, TextKind::Gift, true},
           {false, 2 | 4 | 8 | 16, viewer, TextKind::OtherPayload, false},
           {false, 2 | 4 | 8 | 16, anchor, TextKind::Picture, false},
           {false, 4, viewer, TextKind::Picture, false},
       }) {
    room.muted = c.muted;
    room.forbid_mask = c.mask;
    EXPECT_EQ(RefuseText(room, c.sender, c.kind).has_value(), c.refused)
        << "muted " << c.muted << " mask " << c.mask << " user " << c.sender.userid << " kind " << int(c.kind);
  }
}

TEST(ViewersSeeEachOther, InvisibilityBitsByKind) {
  struct Case {
    uint32_t mask;
    TextKind kind;
    bool visible;
  };
  // Here 2048 hides plain texts, 256 pictures, 512 documents and 1024 audio. The bits are
  // independent: 256 | 512 | 1024 leaves a plain text visible, and a gift stays visible even with
  // all 32 bits set.
  for (const Case& c : std::vector<Case>{{0, TextKind::Plain, true},
                                         {2048, TextKind::Plain, false},
                                         {256, TextKind::Picture, false},
                                         {512, TextKind::Document, false},
                                         {1024, TextKind::Audio, false},
                                         {256 | 512 | 1024, TextKind::Plain, true},
                                         {0xFFFFFFFF, TextKind::Gift, true},
                                         {2048, TextKind::Picture, true}}) {
    EXPECT_EQ(ViewersSeeEachOther(c.mask, c.kind), c.visible) << c.mask << " " << int(c.kind);
  }
}

TEST(CheckEnter, RolesClosingAndAutoAnchor) {
  Room room;
  room.anchor = 1;
  room.members = {2};
  // The closing time itself already counts as closed: at 999 the anchor gets in, at 1000 the same
  // anchor is refused.
  room.schedule.close_chatroom = 1000;
  struct Case {
    uint32_t userid;
    uint8_t role;
    int64_t now;
    bool auto_anchor;
    uint32_t anchor;
    EnterResult result;
  };
  // User 2 is on the member list and may enter as 2 or 5, but not as anchor. User 3 is not listed
  // and gets in just as a viewer. Closing comes before roles: it turns away the rightful anchor as
  // well.
  for (const Case& c : std::vector<Case>{
           {1, 1, 999, false, 1, EnterResult::Ok},
           {3, 1, 999, false, 1, EnterResult::RoleRefused},
           {2, 2, 999, false, 1, EnterResult::Ok},
           {2, 5, 999, false, 1, EnterResult::Ok},
           {3, 2, 999, false, 1, EnterResult::RoleRefused},
           {2, 1, 999, false, 1, EnterResult::RoleRefused},
           {3, 0, 999, false, 1, EnterResult::Ok},
           {1, 1, 1000, false, 1, EnterResult::RoomClosed},
           {3, 0, 5000, false, 1, EnterResult::RoomClosed},
           // A room without an anchor accepts the first claim only when it was auto-created.
           {8, 1, 999, true, 0, EnterResult::Ok},
           {8, 1, 999, false, 0, EnterResult::RoleRefused},
           {8, 1, 999, true, 1, EnterResult::RoleRefused},
       }) {
    // Both fields are overwritten for each row, since the last three rows differ in nothing else:
    // user 8 gets the anchor role with auto_anchor set and anchor 0, and loses it when either
    // condition is missing.
    room.auto_anchor = c.auto_anchor;
    room.anchor = c.anchor;
    EXPECT_EQ(CheckEnter(room, c.userid, c.role, c.now), c.result)
        << c.userid << " as " << int(c.role) << " at " << c.now;
  }
  room.schedule.close_chatroom = 0;  // 0: never closes
  EXPECT_EQ(CheckEnter(room, 3, 0, 0xFFFFFFFFLL), EnterResult::Ok);
}

TEST(ApplyPermission, ItemsAsTheClientsApplyThem) {
  struct Case {
    uint32_t mask;
    uint8_t item;
    uint32_t value;
    uint32_t result;
  };
  // Item 255 replaces the whole mask with the value. Other items name a bit, set by a nonzero
  // value and cleared by 0: 14 is 2 + 4 + 8, so clearing item 1 leaves 12, and item 4 with value
  // 99 sets bit 4, giving 16 and not 99.
  for (const Case& c : std::vector<Case>{{14, 255, 0, 0},
                                         {14, 255, 4095, 4095},
                                         {14, 1, 0, 12},
                                         {0, 11, 1, 2048},
                                         {2048, 11, 0, 0},
                                         {0, 4, 99, 16},
                                         {0, 33, 1, 2},  // item mod 32
                                         {0, 31, 1, 0x80000000u}}) {
    EXPECT_EQ(ApplyPermission(c.mask, c.item, c.value), c.result) << int(c.item);
  }
}

TEST(PermissionItemKnown, OnlyTheItemsTheClientsAnnounce) {
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
  // Being known is a question apart from ApplyPermission, which turns item 4 into a bit although
  // it is not announced.
  for (int item = 0; item < 256; ++item) {
    const bool announced = (item >= 1 && item <= 3) || (item >= 8 && item <= 11) || item == 255;
    EXPECT_EQ(PermissionItemKnown(uint8_t(item)), announced) << item;
  }
}

TEST(CommandReply, MarkersOnlyForKnownCommands) {
  const std::vector<std::string> names{"老师", "小明"};
  const std::string count = CommandReply("`user_count", 1001, names);
  // rfind with position 0 can match at the very start and nowhere else, so this reads as "starts
  // with a backquote".
  EXPECT_EQ(count.rfind('`', 0), 0u);
  EXPECT_NE(count.find(" user_count=2"), std::string::npos);
  const std::string list = CommandReply("`user_list", 1001, names);
  EXPECT_NE(list.find(" user_list=老师,小明"), std::string::npos);
  // The request itself contains " user_count=", so a reply that echoed it would look like an
  // answer to a known command. The two searches below rule that out.
  const std::string other = CommandReply("`whatever user_count=", 1001, names);
  EXPECT_EQ(other.rfind('`', 0), 0u);
  EXPECT_EQ(other.find(" user_count="), std::string::npos);
  EXPECT_EQ(other.find(" user_list="), std::string::npos);
}

TEST(CommandReply, LongListsStayWithinOneText) {
  // Each nickname is five characters of three UTF-8 bytes, so the names alone come to 30000 bytes
  // before the commas between them.
  std::vector<std::string> names(2000, "很长的昵称");
  const std::string list = CommandReply("`user_list", 1, names);
  EXPECT_LE(list.size(), kMaxText);
  EXPECT_EQ(CutUtf8(list, list.size()), list);  // not cut inside a character
}

// One notice a flood: a sender at 20 texts a second hears it once, however long
// it keeps on; again only after five seconds without a refused text.
TEST(RateLimiter, WarnsOncePerFlood) {
  struct Case {
    int64_t quiet_ms;  // time at 1 text a second between the two floods; the
                       // second flood drains the bucket within another second
    int expected_warnings;
  };
  // A worked row: after 3000 ms of quiet the bucket is full again, and the second flood needs
  // about another second to empty it. The next refusal comes some four seconds after the last one,
  // under the five needed, so there is no second warning. With 5000 ms the gap is about six
  // seconds and the sender is warned again.
  for (const Case& c : {Case{0, 1}, Case{2000, 1}, Case{3000, 1}, Case{5000, 2}, Case{8000, 2}}) {
    RateLimiter limiter(10);
    int warnings = 0;
    int64_t now = 0;
    // The lambda advances the shared now, so the quiet spell and the second flood carry on from
    // where the first flood ended, ten seconds later.
    const auto flood = [&] {
      for (int i = 0; i < 200; ++i, now += 50) {  // ten seconds at 20 a second
        bool warn = false;
        limiter.Allow(now, &warn);
        warnings += warn;
      }
    };
    flood();
    EXPECT_EQ(warnings, 1) << c.quiet_ms;
    // Passing nullptr says the caller does not want the warning, and Allow has to accept that.
    // With quiet_ms 0 the loop body does not run and the two floods join into one.
    for (const int64_t end = now + c.quiet_ms; now < end; now += 1000) EXPECT_TRUE(limiter.Allow(now, nullptr));
    flood();
    EXPECT_EQ(warnings, c.expected_warnings) << c.quiet_ms;
  }
}

TEST(RateLimiter, BurstThenRefill) {
  RateLimiter limiter(10);
  bool warn = false;
  int allowed = 0, warnings = 0;
  for (int i = 0; i < 25; ++i) {
    allowed += limiter.Allow(1000, &warn);
    // The flag lives outside the loop, so the total is 1 only if Allow also writes false. Left
    // standing after the eleventh call, it would be counted 15 times.
    warnings += warn;
  }
  EXPECT_EQ(allowed, 10);
  EXPECT_EQ(warnings, 1);
  // A tenth of a second buys one more text; the flood goes on, unwarned.
  EXPECT_TRUE(limiter.Allow(1100, &warn));
  EXPECT_FALSE(limiter.Allow(1100, &warn));
  EXPECT_FALSE(warn);
  // A steady 10 a second always goes.
  RateLimiter steady(10);
  // At 10 a second, 100 ms buy back exactly the one text just spent, so the bucket does not run
  // down however long this goes on.
  for (int i = 0; i < 100; ++i) EXPECT_TRUE(steady.Allow(5000 + i * 100, &warn)) << i;
  // A clock that steps back neither refills nor breaks the bucket.
  RateLimiter back(2);
  // A limit of 2 makes the bucket two deep, and these two calls empty it. The third has a time
  // 5000 ms earlier, and that negative span must not earn a text.
  EXPECT_TRUE(back.Allow(10000, &warn));
  EXPECT_TRUE(back.Allow(10000, &warn));
  EXPECT_FALSE(back.Allow(5000, &warn));
}

// One process and every node of a cluster serve a room with the same capacity.
TEST(ServedCapacity, OwnOrDefaultAtLeastOneCappedAndAutoRoomsCappedMore) {
  ServerOptions o;
  o.default_capacity = 200;
  o.max_room_capacity = 3000;
  o.auto_room_capacity = 500;
  struct Case {
    uint32_t capacity;
    bool auto_room;
    uint32_t served;
  };
  // A capacity of 0 takes the default first, then the caps apply: 4000 becomes 3000 in an ordinary
  // room and 500 in an automatic one, while 300 and the default 200 are below 500 and stay.
  for (const Case& c : std::vector<Case>{{0, false, 200},
                                         {50, false, 50},
                                         {4000, false, 3000},
                                         {4000, true, 500},
                                         {300, true, 300},
                                         {0, true, 200}}) {
    Room room;
    room.capacity = c.capacity;
    // auto_anchor is what marks a room as automatic for the capacity rule.
    room.auto_anchor = c.auto_room;
    EXPECT_EQ(ServedCapacity(room, o), c.served) << c.capacity << (c.auto_room ? " auto" : "");
  }
  // Raises the configured cap out of the way, so that 90000 meets the limit of 65535 and nothing
  // smaller.
  o.max_room_capacity = 100000;
  Room huge;
  huge.capacity = 90000;
  EXPECT_EQ(ServedCapacity(huge, o), 65535u) << "a peer takes at most 65535";
}

}  // namespace
}  // namespace dodori::servers
