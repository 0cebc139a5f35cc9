// The one rule a room's state changes by: a member's mute or permission request,
// a schedule reset, an anchor taken, and the same change relayed from another node.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Permission.h"
#include "RoomChange.h"
#include "Rules.h"

namespace dodori::servers {
namespace {

// Puts a value into each field a change can touch, apart from the room-wide mute, so a change that
// also disturbs a neighbouring field makes the comparison of whole rooms fail.
Room Sample() {
  Room r;
  r.id = 1001;
  r.anchor = 1;
  r.muted_users = {100, 101};
  r.forbid_mask = FORBID_SEND_PICTURE;
  r.schedule = Schedule{10, 20, 5, 4, 30, 1};
  return r;
}

// Fills the list with ids 1001 up to 1000 + kMaxMutedUsers. User 7 is therefore not on it and 1001
// is, which the two full-list cases depend on.
Room FullMuteList() {
  Room r = Sample();
  r.muted_users.clear();
  for (uint32_t u = 1; u <= kMaxMutedUsers; ++u) r.muted_users.insert(1000 + u);
  return r;
}

struct Case {
  std::string what;
  Room start;
  RoomChange change;
  std::function<void(Room&)> expected;  // what the change does to `start`
};

TEST(ApplyRoomChange, ChangesExactlyWhatTheChangeNames) {
  // A user id of 0 in a MuteChange stands for the whole room, another id for that one user.
  const std::vector<Case> cases = {
      {"the whole room muted", Sample(), MuteChange{true, 0}, [](Room& r) { r.muted = true; }},
      {"the room mute lifted",
       [] {
         Room r = Sample();
         r.muted = true;
         return r;
       }(),
       MuteChange{false, 0}, [](Room& r) { r.muted = false; }},
      {"a user muted", Sample(), MuteChange{true, 7}, [](Room& r) { r.muted_users.insert(7); }},
      {"a muted user muted again", Sample(), MuteChange{true, 100}, [](Room&) {}},
      {"a user's mute lifted", Sample(), MuteChange{false, 100}, [](Room& r) { r.muted_users.erase(100); }},
      {"an unmuted user's mute lifted", Sample(), MuteChange{false, 7}, [](Room&) {}},
      {"a user muted on a full list stays unmuted", FullMuteList(), MuteChange{true, 7}, [](Room&) {}},
      {"a mute lifted on a full list", FullMuteList(), MuteChange{false, 1001},
       [](Room& r) { r.muted_users.erase(1001); }},
      {"an item set", Sample(), PermissionChange{PERMISSION_HIDE_TEXTS, 1},
       [](Room& r) { r.forbid_mask |= HIDE_VIEWER_TEXTS; }},
      {"an item cleared", Sample(), PermissionChange{PERMISSION_FORBID_PICTURE, 0}, [](Room& r) { r.forbid_mask = 0; }},
      {"the whole mask replaced", Sample(), PermissionChange{PERMISSION_WHOLE_MASK, 0xF0F0},
       [](Room& r) { r.forbid_mask = 0xF0F0; }},
      {"an unknown item", Sample(), PermissionChange{5, 1}, [](Room&) {}},
      {"a schedule reset", Sample(), ScheduleChange{Schedule{100, 200, 50, 40, 300, 0}},
       [](Room& r) { r.schedule = Schedule{100, 200, 50, 40, 300, 0}; }},
      {"an anchor taken", Sample(), AnchorChange{9}, [](Room& r) { r.anchor = 9; }},
  };
  for (const Case& c : cases) {
    // The expectation starts as a copy of the starting room and gets just the named edit, so
    // whatever else ApplyRoomChange alters counts as a failure too.
    Room expected = c.start;
    c.expected(expected);
    EXPECT_EQ(ApplyRoomChange(c.start, c.change), expected) << c.what;
  }
}

TEST(ApplyRoomChange, TheChangesBetweenTwoCopiesTurnOneIntoTheOther) {
  const Room before = Sample();
  Room after = before;
  after.muted = true;
  // From {100, 101} to {101, 7, 8}: the difference has to lift the mute of 100, add 7 and 8, and
  // leave 101 as it is.
  after.muted_users = {101, 7, 8};
  after.forbid_mask = HIDE_VIEWER_DOCS | FORBID_SEND_AUDIO;
  after.schedule.close_chatroom = 99;
  after.anchor = 2;
  Room replayed = before;
  // The changes are applied one on top of another, in the order RoomChangesBetween returns them;
  // the result must match in all fields, not just the five edited above.
  for (const RoomChange& c : RoomChangesBetween(before, after)) replayed = ApplyRoomChange(replayed, c);
  EXPECT_EQ(replayed, after);
  EXPECT_TRUE(RoomChangesBetween(after, after).empty());
}

}  // namespace
}  // namespace dodori::servers
