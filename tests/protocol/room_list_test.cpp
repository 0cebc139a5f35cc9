// The room listing trusts no count from the wire.
#include <BitStream.h>
#include <gtest/gtest.h>

#include "RoomList.h"
#include "Wire.h"

using namespace dodori;

namespace {

RoomStatus Room(const char* name) {
  RoomStatus s;
  s.room.name = name;
  s.rectm = "r";
  return s;
}

TEST(RoomListing, CountBeyondTheBytesCostsNothing) {
  const uint8_t data[] = {0xEE, 0x6B, 0x28, 0x00};  // 4 000 000 000
  PacketReader r(data, sizeof data);
  const RoomListing l = RoomListing::Read(r);
  EXPECT_TRUE(l.rooms.empty());
  // Zero capacity shows that no memory was reserved on the count's word; the report likewise gives
  // the rooms read, not the number announced.
  EXPECT_EQ(l.rooms.capacity(), 0u);
  EXPECT_EQ(l.report, "\n0 rooms running.\n");
}

TEST(RoomListing, ReadsOnlyTheRoomsThatArrivedWhole) {
  RakNet::BitStream bs;
  PacketWriter w(bs, 0);
  w.U32(3);
  Room("a").Write(w);
  Room("b").Write(w);
  w.U16(9);  // a third room that breaks off
  PacketReader r(bs.GetData(), bs.GetNumberOfBytesUsed());
  // Passes the two header bytes the writer puts first, since Read starts at the count.
  r.Skip(2);
  const RoomListing l = RoomListing::Read(r);
  ASSERT_EQ(l.rooms.size(), 2u);
  EXPECT_EQ(l.rooms[1].room.name, "b");
  EXPECT_TRUE(l.report.ends_with("\n2 rooms running.\n"));
}

TEST(RoomListing, SmallestRoomIsTheDeclaredMinimum) {
  RakNet::BitStream bs;
  PacketWriter w(bs, 0);
  RoomStatus{}.Write(w);
  // Leaves out the two header bytes. A field added to what RoomStatus::Write sends has to be
  // matched in kMinWireSize.
  EXPECT_EQ(bs.GetNumberOfBytesUsed() - 2, RoomStatus::kMinWireSize);
}

}  // namespace
