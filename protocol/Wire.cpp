/*
 * Encodes packet fields high byte first and holds the reader calls that are not inline.
 */
#include "Wire.h"

#include <BitStream.h>

namespace dodori {

PacketWriter::PacketWriter(RakNet::BitStream& out, uint8_t sub_id) : out_(out) {
  U8(ID_APP_PACKET);
  U8(sub_id);
}

PacketWriter& PacketWriter::U8(uint8_t v) {
  out_.WriteAlignedBytes(&v, 1);
  return *this;
}

PacketWriter& PacketWriter::U16(uint16_t v) {
  // Shifting makes the order independent of the host's: 0x1234 goes out as 12 34.
  const unsigned char b[2] = {static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
  out_.WriteAlignedBytes(b, 2);
  return *this;
}

PacketWriter& PacketWriter::U32(uint32_t v) {
  const unsigned char b[4] = {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
                              static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
  out_.WriteAlignedBytes(b, 4);
  return *this;
}

PacketWriter& PacketWriter::String(std::string_view text) {
  // Cut before the count is written, because 65536 would wrap to 0 in the u16.
  if (text.size() > 0xFFFF) text = text.substr(0, 0xFFFF);
  U16(static_cast<uint16_t>(text.size()));
  if (!text.empty()) out_.WriteAlignedBytes(reinterpret_cast<const unsigned char*>(text.data()), text.size());
  return *this;
}

std::string PacketReader::String(size_t max_keep) { return CutUtf8(StringView(), max_keep); }

void PacketReader::Skip(size_t n) {
  // When n does not fit, Take() has already moved the reader to its end.
  if (Take(n)) pos_ += n;
}

}  // namespace dodori
