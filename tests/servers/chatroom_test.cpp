// The chat-room server over the wire, with raw peers that skip every check of
// the clients, so that each rule is seen enforced by the server itself.
#include <algorithm>

#include "Rules.h"
#include "ServerFixture.h"

namespace dodori::test {
namespace {

std::string NoticeText(const std::optional<Received>& r) { return r ? r->Body().String() : std::string("<none>"); }

TEST_F(ServersTest, TextsReachTheOthersNotTheSenderWithTheSessionsIdentity) {
  auto anchor = Member(kDemo, 1, "老师", 1);
  auto a = Member(kDemo, 100, "小明", 0);
  auto b = Member(kDemo, 101, "小红", 0);

  // The sender claims another userid, nickname and role; the relay carries the session's.
  a->Send(Text(SUB_TEXT, "大家好", "冒名", 1, 1));
  for (RawPeer* receiver : {anchor.get(), b.get()}) {
    auto got = receiver->WaitApp(SUB_TEXT);
    ASSERT_TRUE(got);
    // The fields have to be read in wire order: text, nickname, userid, user_role, role.
    PacketReader r = got->Body();
    EXPECT_EQ(r.String(), "大家好");
    EXPECT_EQ(r.String(), "小明");
    EXPECT_EQ(r.U32(), 100u);
    EXPECT_EQ(r.U32(), 7u);  // user_role passes as sent
    EXPECT_EQ(r.U8(), 0);    // the role the room accepted, not the claimed 1
  }
  anchor->Send(Text(SUB_EXT_TEXT, "<zt_chat_ext>{\"Type\":\"gift\",\"Name\":\"花\"}"));
  EXPECT_TRUE(a->WaitApp(SUB_EXT_TEXT));
  EXPECT_TRUE(b->WaitApp(SUB_EXT_TEXT));
  EXPECT_TRUE(Texts(a->Collect(300ms)).empty()) << "the sender's own text came back";
  // No further wait is needed, since the 300 ms spent on the other peer gave an echo time to
  // arrive here too.
  EXPECT_TRUE(Texts(anchor->Collect(0ms)).empty());
}

TEST_F(ServersTest, NewcomerLearnsTheRoomsState) {
  auto anchor = Member(kDemo, 1, "老师", 1);
  RakNet::BitStream perm, mute_all, mute_one;
  // Item 255 carries a whole mask, here 2 + 2048 = 2050. In a mute, target 0 means the whole room,
  // and another target is followed by a nickname.
  PacketWriter(perm, SUB_PERMISSION).U8(255).U32(2 | 2048);
  PacketWriter(mute_all, SUB_MUTE).U8(1).U32(0);
  PacketWriter(mute_one, SUB_MUTE).U8(1).U32(300).String("捣蛋鬼");
  anchor->Send(perm);
  anchor->Send(mute_all);
  anchor->Send(mute_one);
  // Applied and announced to everyone, the sender included.
  EXPECT_TRUE(anchor->WaitApp(SUB_PERMISSION));
  // Both mutes must be announced before the newcomer joins; otherwise it could enter ahead of them
  // and get them as ordinary announcements, which would not test the state sent on entering.
  ASSERT_TRUE(anchor->WaitApp(SUB_MUTE));
  ASSERT_TRUE(anchor->WaitApp(SUB_MUTE));

  auto [result, rec] = LookupRoom(kDemo);
  RawPeer late;
  // Userid 300 was muted before it ever entered, so the mute has to be kept by userid and not by
  // connection.
  ASSERT_EQ(Join(late, rec, 300, "捣蛋鬼", 0), 0);
  auto p = late.WaitApp(SUB_PERMISSION);
  ASSERT_TRUE(p);
  PacketReader pr = p->Body();
  EXPECT_EQ(pr.U8(), 255);
  EXPECT_EQ(pr.U32(), 2u | 2048u);
  // The room's mute comes before the member's own. Both have the same sub-id, so the order of
  // these two waits matters.
  auto room_mute = late.WaitApp(SUB_MUTE);
  ASSERT_TRUE(room_mute);
  PacketReader rm = room_mute->Body();
  EXPECT_EQ(rm.U8(), 1);
  EXPECT_EQ(rm.U32(), 0u);
  auto own_mute = late.WaitApp(SUB_MUTE);
  ASSERT_TRUE(own_mute);
  PacketReader om = own_mute->Body();
  EXPECT_EQ(om.U8(), 1);
  EXPECT_EQ(om.U32(), 300u);
  EXPECT_EQ(om.String(), "捣蛋鬼");
}

TEST_F(ServersTest, RoomMuteStopsViewersPlainTextsOnly) {
  auto anchor = Member(kDemo, 1, "老师", 1);
  auto a = Member(kDemo, 100, "小明", 0);
  auto b = Member(kDemo, 101, "小红", 0);
  RakNet::BitStream mute;
  PacketWriter(mute, SUB_MUTE).U8(1).U32(0);
  anchor->Send(mute);
  // Once each peer has the announcement the mute is in force, so the text sent next cannot slip in
  // ahead of it.
  for (RawPeer* p : {anchor.get(), a.get(), b.get()}) ASSERT_TRUE(p->WaitApp(SUB_MUTE));

  a->Send(Text(SUB_TEXT, "我偏要说"));
  EXPECT_NE(NoticeText(a->WaitApp(SUB_NOTICE)).find("禁言"), std::string::npos);
  // Payloads and the anchor's texts still go; the muted plain text never arrives.
  a->Send(Text(SUB_EXT_TEXT, "<zt_chat_ext>{\"Type\":\"gift\"}"));
  anchor->Send(Text(SUB_TEXT, "安静"));
  auto texts = Texts(b->Collect(400ms));
  // Strings compare by unsigned bytes, so the payload starting with '<' (0x3C) sorts before the
  // Chinese text, whose first byte is above 0x7F. The expected list is written in that order.
  std::sort(texts.begin(), texts.end());  // two senders: no order between them
  EXPECT_EQ(texts, (std::vector<std::string>{"<zt_chat_ext>{\"Type\":\"gift\"}", "安静"}));

  // Lifting the mute lets the viewer talk again.
  RakNet::BitStream unmute;
  PacketWriter(unmute, SUB_MUTE).U8(0).U32(0);
  anchor->Send(unmute);
  // The viewer must see the mute lifted before it talks, because its text and the anchor's packet
  // travel on different connections.
  ASSERT_TRUE(a->WaitApp(SUB_MUTE));
  a->Send(Text(SUB_TEXT, "谢谢"));
  auto got = b->WaitApp(SUB_TEXT);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->Body().String(), "谢谢");
}

TEST_F(ServersTest, UserMuteStopsOnlyThatViewer) {
  auto anchor = Member(kDemo, 1, "老师", 1);
  auto a = Member(kDemo, 100, "小明", 0);
  auto b = Member(kDemo, 101, "小红", 0);
  RakNet::BitStream mute;
  PacketWriter(mute, SUB_MUTE).U8(1).U32(100).String("小明");
  anchor->Send(mute);
  // The announcement at another peer shows that the mute is applied before the muted viewer sends.
  ASSERT_TRUE(b->WaitApp(SUB_MUTE));
  a->Send(Text(SUB_TEXT, "一"));
  b->Send(Text(SUB_TEXT, "二"));
  EXPECT_NE(NoticeText(a->WaitApp(SUB_NOTICE)).find("禁言"), std::string::npos);
  EXPECT_EQ(Texts(anchor->Collect(400ms)), (std::vector<std::string>{"二"}));
}

TEST_F(ServersTest, TheListOfMutedUsersIsBounded) {
  // Each change rewrites the list to the database, so a flood of mutes must stop growing it.
  auto anchor = Member(kDemo, 1, "老师", 1);
  auto mute = [&](uint8_t on, uint32_t userid) {
    RakNet::BitStream bs;
    PacketWriter(bs, SUB_MUTE).U8(on).U32(userid).String("某人");
    anchor->Send(bs);
  };
  // Fills the list exactly, with userids from 10000 up to 10000 + kMaxMutedUsers - 1.
  for (uint32_t i = 0; i < servers::kMaxMutedUsers; ++i) mute(1, 10'000 + i);
  // Counting also takes these announcements off the queue. Any left over would satisfy the later
  // waits for SUB_MUTE. The count is tested first, so the loop ends at the limit without waiting
  // for one more.
  size_t announced = 0;
  while (announced < servers::kMaxMutedUsers && anchor->WaitApp(SUB_MUTE)) ++announced;
  ASSERT_EQ(announced, servers::kMaxMutedUsers);

  mute(1, 99'999);
  EXPECT_NE(NoticeText(anchor->WaitApp(SUB_NOTICE)).find("禁言"), std::string::npos);
  EXPECT_EQ(servers_.FindRoom(kDemo)->muted_users.size(), servers::kMaxMutedUsers);
  EXPECT_FALSE(servers_.FindRoom(kDemo)->muted_users.count(99'999));
  // Muting one already on the list, lifting a mute and muting the whole room still work.
  mute(1, 10'000);
  // Muting 10000 again adds no entry, while lifting 10001 frees one place. The list goes from full
  // to one below and back to full when 99999 is muted again, this time with success.
  mute(0, 10'001);
  EXPECT_TRUE(anchor->WaitApp(SUB_MUTE));
  EXPECT_TRUE(anchor->WaitApp(SUB_MUTE));
  mute(1, 99'999);
  EXPECT_TRUE(anchor->WaitApp(SUB_MUTE));
  EXPECT_TRUE(servers_.FindRoom(kDemo)->muted_users.count(99'999));
}

TEST_F(ServersTest, ViewersCannotAdministerTheRoom) {
  auto a = Member(kDemo, 100, "小明", 0);
  auto b = Member(kDemo, 101, "小红", 0);
  RakNet::BitStream mute, perm;
  PacketWriter(mute, SUB_MUTE).U8(1).U32(0);
  // A value of 0 would clear the mask, so an accepted packet would show up as a difference from
  // kInitialForbidMask below.
  PacketWriter(perm, SUB_PERMISSION).U8(255).U32(0);
  a->Send(mute);
  a->Send(perm);
  // One notice is expected for each of the two refused packets.
  EXPECT_TRUE(a->WaitApp(SUB_NOTICE));
  EXPECT_TRUE(a->WaitApp(SUB_NOTICE));
  EXPECT_TRUE(b->Collect(300ms).empty());
  EXPECT_FALSE(servers_.FindRoom(kDemo)->muted);
  EXPECT_EQ(servers_.FindRoom(kDemo)->forbid_mask, servers::kInitialForbidMask);
}

TEST_F(ServersTest, OnlyKnownPermissionItemsAreRelayed) {
  auto anchor = Member(kDemo, 1, "老师", 1);
  auto a = Member(kDemo, 100, "小明", 0);
  // Items every client would show as unreadable data: the sender is told, nobody else hears of it.
  for (uint8_t item : {0, 4, 7, 12, 33, 254}) {
    RakNet::BitStream perm;
    PacketWriter(perm, SUB_PERMISSION).U8(item).U32(1);
    anchor->Send(perm);
    // The notice names the refused item in brackets, for example "(4)". std::to_string gives its
    // digits, since the uint8_t is promoted to an integer and not taken as a character.
    const std::string notice = NoticeText(anchor->WaitApp(SUB_NOTICE));
    EXPECT_NE(notice.find("(" + std::to_string(item) + ")"), std::string::npos) << notice;
  }
  EXPECT_TRUE(a->Collect(300ms).empty());
  // The notices were taken off in the loop, so anything left here would be an announcement that
  // should not have been made.
  EXPECT_TRUE(anchor->Collect(0ms).empty());
  EXPECT_EQ(servers_.FindRoom(kDemo)->forbid_mask, servers::kInitialForbidMask);

  RakNet::BitStream known;
  // An accepted item, to show that the refusals above depend on the item and not on the sender.
  PacketWriter(known, SUB_PERMISSION).U8(11).U32(1);
  anchor->Send(known);
  auto relayed = a->WaitApp(SUB_PERMISSION);
  ASSERT_TRUE(relayed);
  EXPECT_EQ(relayed->Body().U8(), 11);
  EXPECT_TRUE(anchor->WaitApp(SUB_PERMISSION));
}

TEST_F(ServersTest, ForbiddenPayloadsOfViewersAreRefused) {
  auto anchor = Member(kDemo, 1, "老师", 1);
  auto a = Member(kDemo, 100, "小明", 0);
  auto b = Member(kDemo, 101, "小红", 0);
  // The initial mask forbids pictures, audio and documents; gifts go.
  for (const char* type : {"image", "voice", "doc"}) {
    a->Send(Text(SUB_EXT_TEXT, std::string("<zt_chat_ext>{\"Type\":\"") + type + "\",\"Name\":\"x\"}"));
    EXPECT_TRUE(a->WaitApp(SUB_NOTICE)) << type;
  }
  // Spacing the client would never write does not slip past the server.
  a->Send(Text(SUB_TEXT, "<zt_chat_ext>{ \"Type\" : \"image\" }"));
  // This payload went out as SUB_TEXT, so the server has to judge the content and not trust the
  // sub-id.
  EXPECT_TRUE(a->WaitApp(SUB_NOTICE));
  a->Send(Text(SUB_EXT_TEXT, "<zt_chat_ext>{\"Type\":\"gift\"}"));
  // The gift is the only thing the other viewer gets, which shows that the four refused payloads
  // were not relayed along with their notices.
  EXPECT_EQ(Texts(b->Collect(400ms)), (std::vector<std::string>{"<zt_chat_ext>{\"Type\":\"gift\"}"}));
  // The anchor is exempt.
  anchor->Send(Text(SUB_EXT_TEXT, "<zt_chat_ext>{\"Type\":\"image\",\"Name\":\"p.jpg\"}"));
  EXPECT_TRUE(b->WaitApp(SUB_EXT_TEXT));
}

TEST_F(ServersTest, RoleClaimsAreChecked) {
  auto [result, rec] = LookupRoom(kStaffed);
  ASSERT_EQ(result, 0);
  struct Case {
    uint32_t userid;
    uint8_t role;
    bool accepted;
  };
  // Roles belong to userids: 20 may enter as 2 but not as 1, and 10 may enter as 1 while 11 may
  // not.
  for (const Case& c :
       {Case{10, 1, true}, Case{11, 1, false}, Case{20, 2, true}, Case{20, 1, false}, Case{99, 3, false}}) {
    // A new connection for each row, so no row inherits a session from the one before.
    RawPeer p;
    // Acceptance is 0 and a refusal is positive; a negative result would fail the row instead of
    // passing as a refusal.
    const int got = Join(p, rec, c.userid, "某人", c.role);
    if (c.accepted) EXPECT_EQ(got, 0) << c.userid << " as " << int(c.role);
    else EXPECT_GT(got, 0) << c.userid << " as " << int(c.role);
  }
}

TEST_F(ServersTest, AFalseAnchorCannotSendAsAnchor) {
  auto [result, rec] = LookupRoom(kDemo);
  RawPeer impostor;
  ASSERT_GT(Join(impostor, rec, 2, "假老师", 1), 0);
  auto viewer = Member(kDemo, 100, "小明", 0);
  // The refused peer is still connected, so its text does reach the server, which must tie the
  // right to send to having entered the room.
  impostor.Send(Text(SUB_TEXT, "我是老师"));
  EXPECT_TRUE(impostor.WaitApp(SUB_NOTICE));  // not in the room
  EXPECT_TRUE(Texts(viewer->Collect(300ms)).empty());
}

TEST_F(ServersTest, OnlyTheAnchorResetsTheRoomsSchedule) {
  auto anchor = Member(kDemo, 1, "老师", 1);
  auto a = Member(kDemo, 100, "小明", 0);
  const Schedule before = servers_.FindRoom(kDemo)->schedule;
  const Schedule s{1'800'000'600, 1'800'004'200, 0, 0, 0, 0};
  struct Case {
    RawPeer* from;
    uint32_t room;
    Schedule schedule;
  };
  // Each row breaks one rule: a viewer sends a valid schedule, the anchor names another room, and
  // the anchor gives an end of 4 before a begin of 5.
  for (const Case& c : {Case{a.get(), kDemo, s}, Case{anchor.get(), kStaffed, s},
                        Case{anchor.get(), kDemo, Schedule{5, 4, 0, 0, 0, 0}}}) {
    c.from->Send(ResetSchedule(c.room, c.schedule));
    auto refused = c.from->WaitApp(SUB_RESET_SCHEDULE_REPLY);
    ASSERT_TRUE(refused);
    EXPECT_GT(refused->Body().U8(), 0);
  }
  // Refusals go to the sender alone and change nothing.
  EXPECT_TRUE(a->Collect(300ms).empty());
  EXPECT_EQ(servers_.FindRoom(kDemo)->schedule, before);
}

TEST_F(ServersTest, AClosedRoomRefusesToEnter) {
  auto anchor = Member(kDemo, 1, "老师", 1);
  // The fifth value, 1800000060, is the closing time. It lies ten seconds after the end at
  // 1800000050.
  anchor->Send(ResetSchedule(kDemo, Schedule{1'800'000'000, 1'800'000'050, 0, 0, 1'800'000'060, 0}));
  ASSERT_TRUE(anchor->WaitApp(SUB_RESET_SCHEDULE_REPLY));
  auto [result, rec] = LookupRoom(kDemo);
  RawPeer before_close;
  EXPECT_EQ(Join(before_close, rec, 102, "准时", 0), 0);
  // Moves the servers' clock instead of sleeping. The closing second itself already counts as
  // closed.
  now_ = 1'800'000'060;
  // Waiting for the broadcast makes sure the room has closed before the late peer tries to enter.
  EXPECT_TRUE(anchor->WaitApp(SUB_ROOM_CLOSED));
  RawPeer late;
  EXPECT_GT(Join(late, rec, 103, "迟到", 0), 0);
  EXPECT_NE(NoticeText(late.WaitApp(SUB_NOTICE)).find("关闭"), std::string::npos);
}

TEST_F(ServersTest, CommandsAreAnsweredToTheSenderOnly) {
  auto anchor = Member(kDemo, 1, "老师", 1);
  auto a = Member(kDemo, 100, "小明", 0);
  a->Send(Text(SUB_COMMAND, "`user_count"));
  const std::string count = NoticeText(a->WaitApp(SUB_NOTICE));
  // rfind with position 0 looks only at the start, so this checks that the answer begins with a
  // backquote.
  EXPECT_EQ(count.rfind("`", 0), 0u);
  // The two members are the anchor and the viewer who asks.
  EXPECT_NE(count.find(" user_count=2"), std::string::npos) << count;
  a->Send(Text(SUB_COMMAND, "`user_list"));
  const std::string list = NoticeText(a->WaitApp(SUB_NOTICE));
  EXPECT_NE(list.find(" user_list="), std::string::npos) << list;
  EXPECT_NE(list.find("老师"), std::string::npos);
  EXPECT_NE(list.find("小明"), std::string::npos);
  a->Send(Text(SUB_COMMAND, "`rm -rf"));
  const std::string other = NoticeText(a->WaitApp(SUB_NOTICE));
  // An unknown command still gets an answer in the same form, but without either result field.
  EXPECT_EQ(other.rfind("`", 0), 0u);
  EXPECT_EQ(other.find(" user_count="), std::string::npos);
  EXPECT_EQ(other.find(" user_list="), std::string::npos);
  EXPECT_TRUE(anchor->Collect(300ms).empty());
}

TEST_F(ServersTest, ExcessTextsAreDroppedWithOneNotice) {
  auto a = Member(kDemo, 100, "小明", 0);
  auto b = Member(kDemo, 101, "小红", 0);
  // Sent without a pause to run into the rate limit. How many pass may depend on timing, so the
  // checks below only require from 10 to 24, with the first text among them.
  for (int i = 0; i < 25; ++i) a->Send(Text(SUB_TEXT, "刷屏" + std::to_string(i)));
  const auto relayed = Texts(b->Collect(500ms));
  EXPECT_GE(relayed.size(), 10u);
  EXPECT_LT(relayed.size(), 25u);
  EXPECT_EQ(relayed.front(), "刷屏0");
  int notices = 0;
  for (const Received& r : a->Collect(0ms)) notices += r.sub() == SUB_NOTICE;
  // The sender is told once for the whole burst; a notice for each dropped text would add to the
  // flood.
  EXPECT_EQ(notices, 1);
}

std::vector<uint8_t> Bytes(std::initializer_list<uint8_t> b) { return b; }

// [135][sub] then a body as given.
std::vector<uint8_t> App(uint8_t sub, std::vector<uint8_t> body) {
  // Nothing is checked or padded here, so a broken body reaches the server exactly as written in
  // the table.
  body.insert(body.begin(), {ID_APP_PACKET, sub});
  return body;
}

TEST_F(ServersTest, MalformedPacketsAreDroppedAndTheRoomKeepsServing) {
  auto anchor = Member(kDemo, 1, "老师", 1);
  auto a = Member(kDemo, 100, "小明", 0);
  auto b = Member(kDemo, 101, "小红", 0);
  const std::string huge(5000, 'x');
  const std::vector<uint8_t> oversized_bytes = Text(SUB_TEXT, huge);
  // String counts are two bytes, high byte first: 0x00 0x05 promises 5 bytes where 2 follow, and
  // 0x00 0x0D promises 13 where 3 follow. The enter packet names userid 200 before its broken
  // nickname, so applying it halfway would change who the sender is.
  const std::vector<std::vector<uint8_t>> table = {
      Bytes({ID_APP_PACKET}),                           // no sub-id
      App(SUB_TEXT, {}),                                // no body
      App(SUB_TEXT, {0x00, 0x05, 'a', 'b'}),            // string count past the end
      App(SUB_TEXT, {0xFF, 0xFF, 'a'}),                 // largest count, nothing behind it
      App(SUB_TEXT, {0x00, 0x01, 'a', 0x00, 0x00}),     // nickname present, ids missing
      App(SUB_EXT_TEXT, {0x00, 0x0D, '<', 'z', 't'}),   // truncated payload
      App(SUB_MUTE, {1}),                               // target missing
      App(SUB_PERMISSION, {255, 0, 0}),                 // value cut short
      App(SUB_RESET_SCHEDULE, {0, 0, 3, 0xE9, 1, 2}),   // schedule cut short
      App(SUB_ENTER_ROOM, {0, 0, 0, 200, 0xFF, 0xFF}),  // nickname count past the end
      App(SUB_SET_ROLE, {}),                            // role missing
      App(0, {1, 2, 3}),                                // unknown sub-ids
      App(99, {}),
      App(255, std::vector<uint8_t>(3000, 0xAB)),
      oversized_bytes,  // a text over 4095 bytes
  };
  for (const auto& bytes : table) a->Send(bytes);
  EXPECT_TRUE(Texts(b->Collect(400ms)).empty());

  // Uses the connection that sent the whole table, so it also shows that the sender was not
  // dropped for it.
  a->Send(Text(SUB_TEXT, "还活着"));
  auto got = b->WaitApp(SUB_TEXT);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->Body().String(), "还活着");
  // The malformed enter changed nothing about who the sender is.
  PacketReader r = got->Body();
  // Skips text and nickname to reach the userid, which must still be 100 and not the 200 from the
  // broken enter packet.
  r.String();
  r.String();
  EXPECT_EQ(r.U32(), 100u);
  EXPECT_FALSE(servers_.FindRoom(kDemo)->muted);
}

TEST_F(ServersTest, LogsNeverShowPasswords) {
  auto [result, rec] = LookupRoom(kDemo);
  RawPeer wrong;
  // A refused login and a successful entry both handle passwords, so the log gets lines from each
  // path.
  wrong.Connect(servers_.centre_port(), "wrong");
  auto anchor = Member(kDemo, 1, "老师", 1);
  anchor->Send(Text(SUB_TEXT, "hello"));
  // Stopping first means that whatever is logged during shutdown is searched as well.
  servers_.Stop();
  const auto lines = LogLines();
  // With an empty log the loop below would check nothing and still pass.
  ASSERT_FALSE(lines.empty());
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find(servers::kLocalCentrePassword), std::string::npos) << line;
    EXPECT_EQ(line.find(rec.password), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace dodori::test
