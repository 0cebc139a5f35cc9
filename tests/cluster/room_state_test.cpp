// The room's shared state, presences and relay frames as they travel through NATS.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "Rules.h"
#include "Wire.h"
#include "cluster/PresenceAttendance.h"
#include "cluster/RoomRelay.h"
#include "cluster/RoomState.h"
#include "support/NatsServerProcess.h"

namespace dodori::servers::cluster {
namespace {

using namespace std::chrono_literals;

// A room with its lists filled and its flags set, so a field the codec drops or swaps shows up in
// the comparison.
Room SampleRoom() {
  Room r;
  r.id = 1001;
  r.name = "数学课";
  r.password = "pw";
  r.anchor = 1;
  r.members = {7, 8};
  r.capacity = 200;
  r.schedule = Schedule{10, 20, 5, 4, 30, 1};
  r.muted = true;
  r.muted_users = {100, 101};
  r.forbid_mask = 14 | (1u << 11);
  r.auto_anchor = true;
  return r;
}

TEST(RoomStateCodec, KeepsEverySharedField) {
  const Room r = SampleRoom();
  const auto back = DecodeRoomState(EncodeRoomState(r));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, r);
}

TEST(RoomStateCodec, RefusesValuesThatBreakTheFormat) {
  const std::string good = EncodeRoomState(SampleRoom());
  // Swaps the first occurrence of a piece of valid JSON. If the encoder's spelling changes and the
  // piece is not found, replace() throws, so a case cannot pass by testing unaltered text.
  auto with = [&](const std::string& from, const std::string& to) {
    std::string s = good;
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  // After the first two, each case breaks one field and leaves the rest valid, so the refusal can
  // be put down to that field.
  const std::vector<std::pair<const char*, std::string>> cases{
      {"not json", "{\"id\":"},
      {"not an object", "[1,2]"},
      {"id 0", with("\"id\":1001", "\"id\":0")},
      {"id negative", with("\"id\":1001", "\"id\":-1")},
      {"id missing", with("\"id\":1001,", "")},
      {"empty name", with("\"name\":\"数学课\"", "\"name\":\"\"")},
      {"name too long", with("\"name\":\"数学课\"", "\"name\":\"" + std::string(64, 'x') + "\"")},
      {"empty password", with("\"password\":\"pw\"", "\"password\":\"\"")},
      {"capacity 0", with("\"capacity\":200", "\"capacity\":0")},
      {"capacity over 65535", with("\"capacity\":200", "\"capacity\":65536")},
      {"member 0", with("\"members\":[7,8]", "\"members\":[0]")},
      {"member a string", with("\"members\":[7,8]", "\"members\":[\"7\"]")},
      {"schedule short", with("\"schedule\":[10,20,5,4,30,1]", "\"schedule\":[10,20]")},
      {"muted a number", with("\"muted\":true", "\"muted\":1")},
  };
  for (const auto& [what, json] : cases) EXPECT_FALSE(DecodeRoomState(json)) << what;

  std::string many = "[";
  // Builds the ids 1 to kMaxMutedUsers + 1: each valid and distinct, with the list just one too
  // long.
  for (size_t i = 1; i <= kMaxMutedUsers + 1; ++i) many += (i > 1 ? "," : "") + std::to_string(i);
  EXPECT_FALSE(DecodeRoomState(with("\"muted_users\":[100,101]", "\"muted_users\":" + many + "]")))
      << "more muted users than a room keeps";
}

TEST(RoomChange, TakesOnlyWhatTheNodeChangedSoConcurrentChangesBothSurvive) {
  const Room start = SampleRoom();
  // Node A mutes 200 while node B unmutes 100 and lifts the room mute.
  Room a = start;
  a.muted_users.insert(200);
  Room b = start;
  b.muted_users.erase(100);
  b.muted = false;

  // The arguments are the stored room, the node's copy before its change and the copy after it;
  // only the difference between the last two is applied. Muted users go from {100, 101} to {101}
  // by B, then to {101, 200} by A, whose copy still had 100 but did not add it.
  const Room after_b = ApplyRoomChange(start, start, b);
  const Room both = ApplyRoomChange(after_b, start, a);  // A wrote second, from its older copy
  EXPECT_EQ(both.muted_users, (std::set<uint32_t>{101, 200}));
  EXPECT_FALSE(both.muted) << "A did not touch the room mute; B's change must stay";

  Room c = start;
  c.forbid_mask = 0;
  c.schedule.close_chatroom = 99;
  c.anchor = 5;
  // c differs from start in the mask, the closing time and the anchor, so those are taken over,
  // while its unchanged list of muted users must not bring 100 back.
  const Room applied = ApplyRoomChange(both, start, c);
  EXPECT_EQ(applied.forbid_mask, 0u);
  EXPECT_EQ(applied.schedule.close_chatroom, 99u);
  EXPECT_EQ(applied.anchor, 5u);
  EXPECT_EQ(applied.muted_users, both.muted_users);
}

TEST(PresenceCodec, KeyNamesRoomAndUserAndValueIsChecked) {
  Presence p{1001, 100, "n1", "abc", 42, "小明", 0, 1700000000};
  const auto back = DecodePresence(PresenceKey(1001, 100), EncodePresence(p));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, p);

  // 4294967296 is 2^32, one more than a 32-bit id can hold. "01" is refused because a leading zero
  // would give one room a second key.
  for (const char* key : {"room.1001", "room.1001.user.", "room.x.user.1", "room.1001.user.0",
                          "room.1001.user.4294967296", "room.01.user.1", "other.1.user.2"})
    EXPECT_FALSE(PresenceOfKey(key)) << key;
  EXPECT_FALSE(DecodePresence(PresenceKey(1, 2), "{\"node\":\"n1\"}"));
  // One byte above the limit.
  EXPECT_FALSE(DecodePresence(PresenceKey(1, 2), std::string(kMaxPresenceBytes + 1, ' ')));
}

// Two header bytes and then the body: with the default "x" a packet is 3 bytes long.
std::string Packet(uint8_t sub, const std::string& rest = "x") {
  return std::string(1, char(ID_APP_PACKET)) + char(sub) + rest;
}

TEST(RelayFrameCodec, CarriesWhatTheRoomBroadcastsAndNothingElse) {
  for (uint8_t sub : {SUB_TEXT, SUB_EXT_TEXT, SUB_MUTE, SUB_PERMISSION, SUB_RESET_SCHEDULE_REPLY}) {
    // The flag is true for SUB_TEXT alone, so the loop carries both of its values through the
    // codec.
    const RelayFrame f{sub == SUB_TEXT, "n1-run", 7, Packet(sub)};
    const auto back = DecodeRelayFrame(EncodeRelayFrame(f));
    ASSERT_TRUE(back) << int(sub);
    EXPECT_EQ(*back, f);
  }
  // A frame forged on NATS must not make members see a removal, a closing or a notice.
  for (uint8_t sub : {SUB_KICKED, SUB_ROOM_CLOSED, SUB_NOTICE, SUB_ENTER_ROOM_REPLY})
    EXPECT_FALSE(DecodeRelayFrame(EncodeRelayFrame({false, "n1", 1, Packet(sub)}))) << int(sub);

  // In this frame byte 0 is the version, byte 1 the flags and byte 2 the length of the run, here 2
  // for "n1". The cases below overwrite one of these at a time.
  const std::string good = EncodeRelayFrame({false, "n1", 1, Packet(SUB_TEXT)});
  auto changed = [&](size_t at, char c) {
    std::string s = good;
    s[at] = c;
    return s;
  };
  EXPECT_FALSE(DecodeRelayFrame(changed(0, 2))) << "version";
  EXPECT_FALSE(DecodeRelayFrame(changed(1, 2))) << "unknown flag";
  EXPECT_FALSE(DecodeRelayFrame(changed(2, 0))) << "no run";
  EXPECT_FALSE(DecodeRelayFrame(changed(2, 100))) << "run longer than the frame";
  EXPECT_FALSE(DecodeRelayFrame(EncodeRelayFrame({false, "n1", 0, Packet(SUB_TEXT)}))) << "sequence 0";
  // Taking 2 of the packet's 3 bytes leaves its first byte without the sub-type that the check
  // needs.
  EXPECT_FALSE(DecodeRelayFrame(good.substr(0, good.size() - 2))) << "no packet";
  EXPECT_FALSE(DecodeRelayFrame(EncodeRelayFrame({false, "n1", 1, Packet(SUB_TEXT, std::string(kMaxRelayFrame, 'x'))})))
      << "oversized";
}

// Each test gets its own server, so its buckets start empty. The bus is declared after the server
// and is therefore closed before the server goes.
class WithNats : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(nats_.Start());
    NatsBusOptions o;
    o.url = nats_.url();
    std::string error;
    bus_ = NatsBus::Connect(o, &error);
    ASSERT_TRUE(bus_) << error;
  }
  test::NatsServerProcess nats_;
  std::unique_ptr<NatsBus> bus_;
};

TEST_F(WithNats, SeedingFillsAnEmptyClusterOnly) {
  auto rooms = bus_->Bucket(kRoomsBucket, RoomsBucketOptions());
  ASSERT_TRUE(rooms);
  Room a = SampleRoom();
  Room b = SampleRoom();
  b.id = 1002;
  std::string error;
  // The result is the number of rooms written. An optional 0 is still a success and means the
  // cluster already had rooms.
  EXPECT_EQ(SeedRoomState(*rooms, {a, b}, &error), std::optional<size_t>(2));
  EXPECT_EQ(DecodeRoomState(rooms->Get(RoomKey(1002))->value), b);

  // A centre started later, or a second centre, keeps what the cluster has.
  Room changed = a;
  changed.name = "changed";
  Room c = SampleRoom();
  c.id = 1003;
  // It is all or nothing: with rooms present, even the unknown room 1003 is not added, and the
  // changed name of 1001 is ignored.
  EXPECT_EQ(SeedRoomState(*rooms, {changed, c}, &error), std::optional<size_t>(0));
  EXPECT_EQ(DecodeRoomState(rooms->Get(RoomKey(1001))->value)->name, "数学课");
  EXPECT_FALSE(rooms->Get(RoomKey(1003)));

  // The callback edits a decoded copy, which is then written back. It may run again when another
  // writer got in between, so it should do nothing but change the room.
  EXPECT_TRUE(UpdateRoomState(*rooms, 1001, [](Room& r) { r.muted = false; }));
  EXPECT_FALSE(DecodeRoomState(rooms->Get(RoomKey(1001))->value)->muted);
  EXPECT_FALSE(UpdateRoomState(*rooms, 4242, [](Room&) {})) << "no such room";
}

TEST_F(WithNats, ChangesWrittenAtOnceByTwoNodesAreAllKept) {
  auto rooms = bus_->Bucket(kRoomsBucket, RoomsBucketOptions());
  ASSERT_TRUE(rooms);
  Room r = SampleRoom();
  r.muted_users.clear();
  std::string error;
  ASSERT_EQ(SeedRoomState(*rooms, {r}, &error), std::optional<size_t>(1));

  std::atomic<int> failed{0};
  // The ranges 1000 to 1039 and 2000 to 2039 do not overlap, so 80 ids must remain; a write based
  // on an outdated copy would show up as fewer.
  auto node = [&](uint32_t first) {
    for (uint32_t u = first; u < first + 40; ++u)
      if (!UpdateRoomState(*rooms, r.id, [u](Room& room) { room.muted_users.insert(u); })) ++failed;
  };
  std::thread a(node, 1000), b(node, 2000);
  a.join();
  b.join();
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(DecodeRoomState(rooms->Get(RoomKey(r.id))->value)->muted_users.size(), 80u) << "no write lost another";
}

TEST_F(WithNats, RollCallFollowsThePresencesOfEveryNode) {
  auto presence = bus_->Bucket(kPresenceBucket, PresenceBucketOptions());
  ASSERT_TRUE(presence);
  auto book = std::make_shared<AttendanceBook>();
  // A clock that stands still, so the time noted for a departure can be compared exactly. It is
  // later than the entry times used below.
  int64_t now = 1700000100;
  PresenceAttendance roll(*presence, book, [&] { return now; });
  ASSERT_TRUE(roll.Start());

  // The book is filled from the watch's callbacks, so conditions are polled for up to 5 seconds
  // and tested once more at the end.
  auto wait = [&](auto pred) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!pred() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    return pred();
  };
  // Returns a copy of the entry, or nothing while the user is not in the book, so callers check it
  // before reading fields.
  auto entry = [&](uint32_t user) {
    for (const auto& e : book->Room(1001))
      if (e.userid == user) return std::optional<AttendanceEntry>(e);
    return std::optional<AttendanceEntry>();
  };
  presence->Put(PresenceKey(1001, 100), EncodePresence({1001, 100, "n1", "r1", 5, "小明", 0, 1700000000}));
  presence->Put(PresenceKey(1001, 101), EncodePresence({1001, 101, "n2", "r2", 6, "小红", 0, 1700000010}));
  ASSERT_TRUE(wait([&] { return book->Room(1001).size() == 2; }));
  EXPECT_EQ(entry(100)->nickname, "小明");
  // The entry time comes from the presence itself, not from the clock above.
  EXPECT_EQ(entry(101)->first_enter, 1700000010);

  // 100 moves to node 3 (the older session is removed there): one visit goes on.
  presence->Put(PresenceKey(1001, 100), EncodePresence({1001, 100, "n3", "r3", 9, "小明", 0, 1700000050}));
  presence->Delete(PresenceKey(1001, 101));
  // The deletion was written after user 100's move, so once it has been seen the move has been
  // handled too, and the checks on 100 need no wait of their own.
  ASSERT_TRUE(wait([&] { return entry(101) && !entry(101)->present; }));
  EXPECT_EQ(entry(101)->last_leave, now);
  EXPECT_TRUE(entry(100)->present);
  // Overwriting a presence is neither a departure nor a new entry, so changing nodes leaves the
  // visit count at 1.
  EXPECT_EQ(entry(100)->visits, 1u);
}

}  // namespace
}  // namespace dodori::servers::cluster
