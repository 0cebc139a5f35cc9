/*
 * Puts schedules and room records on the wire field by field, and turns a stored IPv4 address into
 * dotted text and back. The order of the calls is the format: a field moved in one Read or Write
 * must move in its counterpart too.
 */
#include "Types.h"

#include <cstdio>

#include "Wire.h"

namespace dodori {

void Schedule::Write(PacketWriter& w) const {
  w.U32(broadcast_begin).U32(broadcast_end).U32(viewer_enter).U32(anchor_enter).U32(close_chatroom).U32(adjust);
}

Schedule Schedule::Read(PacketReader& r) {
  Schedule s;
  s.broadcast_begin = r.U32();
  s.broadcast_end = r.U32();
  s.viewer_enter = r.U32();
  s.anchor_enter = r.U32();
  s.close_chatroom = r.U32();
  s.adjust = r.U32();
  return s;
}

void RoomRecord::Write(PacketWriter& w) const {
  w.String(name).String(password).U32(room_id).U32(address).U16(port).U32(pid);
  schedule.Write(w);
  w.U32(max_connections);
}

RoomRecord RoomRecord::Read(PacketReader& r) {
  RoomRecord rec;
  rec.name = r.String(kMaxName);
  rec.password = r.String(kMaxPassword);
  rec.room_id = r.U32();
  rec.address = r.U32();
  rec.port = r.U16();
  rec.pid = r.U32();
  rec.schedule = Schedule::Read(r);
  rec.max_connections = r.U32();
  return rec;
}

std::string RoomRecord::DottedAddress() const {
  // The u32 was read big-endian, so wire byte b0 is its top byte and b3 its lowest.
  char buf[16];
  std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", address & 0xFF, (address >> 8) & 0xFF, (address >> 16) & 0xFF,
                address >> 24);
  return buf;
}

uint32_t RoomRecord::AddressFromDotted(const std::string& dotted) {
  unsigned a, b, c, d;
  char tail;
  if (std::sscanf(dotted.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) != 4) return 0;
  if (a > 255 || b > 255 || c > 255 || d > 255) return 0;
  return d << 24 | c << 16 | b << 8 | a;
}

}  // namespace dodori
