/*
 * Pins the bytes PacketWriter produces, how PacketReader handles truncated or overlong fields, and
 * how an address maps to dotted form. Everything runs on memory buffers, without a peer.
 */
#include "Wire.h"
#include "Types.h"

#include <BitStream.h>
#include <gtest/gtest.h>

using namespace dodori;

namespace {

std::string Bytes(RakNet::BitStream& bs) {
  return std::string(reinterpret_cast<const char*>(bs.GetData()), bs.GetNumberOfBytesUsed());
}

TEST(Wire, WritesBigEndianFieldsAfterHeader) {
  RakNet::BitStream bs;
  PacketWriter(bs, SUB_PERMISSION).U8(255).U32(0x01020304).U16(0xA0B0).String("ab");
  // Two header bytes, then 1 + 4 + 2 for the integers and 2 + 2 for the length-prefixed string
  // make 13. The explicit size keeps the embedded zero, and the split literal stops "ab" from
  // extending the \x02 escape.
  EXPECT_EQ(Bytes(bs), std::string("\x87\x3e\xff\x01\x02\x03\x04\xa0\xb0\x00\x02"
                                   "ab",
                                   13));
}

TEST(Wire, ShortPacketNeverReadsPastEnd) {
  const uint8_t data[] = {0x00, 0x01, 0x02};
  PacketReader r(data, sizeof data);
  EXPECT_EQ(r.U32(), 0u);
  EXPECT_TRUE(r.Exhausted());
  EXPECT_EQ(r.U8(), 0u);
}

TEST(Wire, StringLongerThanPacketReadsEmpty) {
  const uint8_t data[] = {0x00, 0x09, 'a', 'b', 'c'};
  PacketReader r(data, sizeof data);
  EXPECT_EQ(r.String(), "");
  EXPECT_TRUE(r.Exhausted());
}

TEST(Wire, StringIsCutBetweenCharacters) {
  // "直播" is six bytes; keeping four must not split the second character.
  RakNet::BitStream bs;
  PacketWriter(bs, SUB_TEXT).String("直播").U8(7);
  PacketReader r(bs.GetData(), bs.GetNumberOfBytesUsed());
  r.Skip(2);
  EXPECT_EQ(r.String(4), "直");
  EXPECT_EQ(r.U8(), 7u);  // the whole string was consumed
}

TEST(Wire, AddressBytesGiveDottedFormInReverse) {
  // The last four bytes read big-endian as 0x0100007F, so the lowest byte, 127, is the first
  // octet.
  const uint8_t data[] = {0, 0, 0, 0, 1, 0, 0, 127};
  PacketReader r(data, sizeof data);
  RoomRecord rec;
  r.Skip(4);
  rec.address = r.U32();
  EXPECT_EQ(rec.DottedAddress(), "127.0.0.1");
  EXPECT_EQ(RoomRecord::AddressFromDotted("127.0.0.1"), rec.address);
  EXPECT_EQ(RoomRecord::AddressFromDotted("localhost"), 0u);
}

}  // namespace
