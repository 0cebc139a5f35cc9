// The roll call across a restart: the attendance kept in the database, a visit
// that goes on when its member is back soon, and one that ended at the stop.
#include <gtest/gtest.h>

#include "AttendanceStore.h"
#include "support/TempFolder.h"

namespace dodori::servers {
namespace {

constexpr uint32_t kRoom = 1001;

const AttendanceEntry* Find(const std::vector<AttendanceEntry>& entries, uint32_t userid) {
  for (const AttendanceEntry& e : entries)
    if (e.userid == userid) return &e;
  return nullptr;
}

class AttendanceAcrossRestart : public testing::Test {
protected:
  std::string Db() const { return folder_.path() + "/rooms.db"; }
  // The first run: 1 and 3 are in when it stops at t=300, 2 came and went.
  void FirstRun(bool stops_in_order) {
    AttendanceBook book;
    KeepAttendance(book, std::make_shared<AttendanceStore>(Db()), 50, 60);
    book.Entered(kRoom, 1, "王老师", 1, 100);
    book.Entered(kRoom, 2, "小红", 0, 100);
    book.Left(kRoom, 2, 200);
    book.Entered(kRoom, 3, "小明", 0, 150);
    if (stops_in_order) AttendanceStore(Db()).SetStopTime(300);
  }
  test::TempFolder folder_{"attendance"};
};

TEST_F(AttendanceAcrossRestart, AMemberBackSoonIsOneStayAndOneNotBackLeftAtTheStop) {
  FirstRun(true);
  AttendanceBook book;
  KeepAttendance(book, std::make_shared<AttendanceStore>(Db()), 310, 60);
  // Right after the restart the roll call reads as before it.
  std::vector<AttendanceEntry> now = book.Room(kRoom, 312);
  ASSERT_EQ(now.size(), 3u);
  EXPECT_TRUE(Find(now, 1)->present);
  EXPECT_TRUE(Find(now, 3)->present);
  EXPECT_FALSE(Find(now, 2)->present);
  EXPECT_EQ(Find(now, 2)->stayed, 100);
  EXPECT_EQ(Find(now, 1)->first_enter, 100);

  book.Entered(kRoom, 1, "王老师", 1, 315);  // reconnected by itself
  now = book.Room(kRoom, 371);               // the grace is over: 3 did not come back
  const AttendanceEntry* teacher = Find(now, 1);
  EXPECT_TRUE(teacher->present);
  EXPECT_EQ(teacher->visits, 1u);
  EXPECT_EQ(teacher->last_enter, 100);
  const AttendanceEntry* gone = Find(now, 3);
  EXPECT_FALSE(gone->present);
  EXPECT_EQ(gone->last_leave, 300);
  EXPECT_EQ(gone->stayed, 150);

  // And what the second run changed is what a third one finds.
  AttendanceBook third;
  KeepAttendance(third, std::make_shared<AttendanceStore>(Db()), 400, 60);
  const std::vector<AttendanceEntry> entries = third.Room(kRoom);
  const AttendanceEntry* kept = Find(entries, 3);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->last_leave, 300);
}

TEST_F(AttendanceAcrossRestart, AfterACrashTheMembersNotBackLeftAtTheRestart) {
  FirstRun(false);
  AttendanceBook book;
  KeepAttendance(book, std::make_shared<AttendanceStore>(Db()), 500, 60);
  const std::vector<AttendanceEntry> entries = book.Room(kRoom, 560);
  const AttendanceEntry* gone = Find(entries, 3);
  ASSERT_NE(gone, nullptr);
  EXPECT_FALSE(gone->present);
  EXPECT_EQ(gone->last_leave, 500);
  EXPECT_EQ(gone->stayed, 350);
}

TEST_F(AttendanceAcrossRestart, ClassesOverLongAgoAreNotReadBack) {
  FirstRun(true);
  AttendanceBook book;
  KeepAttendance(book, std::make_shared<AttendanceStore>(Db()), 300 + AttendanceStore::kKeptSeconds + 1, 60);
  EXPECT_TRUE(book.Room(kRoom).empty());
}

}  // namespace
}  // namespace dodori::servers
