/*
 * Decodes and encodes the per-room status records of a listing and renders them as one plain-text
 * report. RoomListing::Read takes the announced count, decodes rooms until the count or the packet
 * runs out, then builds the report from the rooms it kept. The wire carries no field tags, so
 * RoomStatus::Read and Write must name the fields in the same order.
 */
#include "RoomList.h"

#include <cstdio>
#include <ctime>

#include "Wire.h"

namespace dodori {

RoomStatus RoomStatus::Read(PacketReader& r) {
  RoomStatus s;
  s.room = RoomRecord::Read(r);
  s.usr_cnt = r.U32();
  s.cpu = r.U32();
  s.mem = r.U32();
  s.vmem = r.U32();
  s.rectm = r.String(kMaxRectm);
  s.group_cnt = r.U32();
  return s;
}

void RoomStatus::Write(PacketWriter& w) const {
  room.Write(w);
  w.U32(usr_cnt).U32(cpu).U32(mem).U32(vmem).String(rectm).U32(group_cnt);
}

RoomListing RoomListing::Read(PacketReader& r) {
  RoomListing listing;
  const uint32_t count = r.U32();
  const size_t fits = r.Remaining() / RoomStatus::kMinWireSize;
  // A count of 1000000 with 680 bytes left gives 680 / 68 = 10, so neither the reserve nor the
  // loop follows the announced number.
  const size_t n = count < fits ? count : fits;
  listing.rooms.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    RoomStatus s = RoomStatus::Read(r);
    if (r.Exhausted()) break;  // a truncated room is no room
    listing.rooms.push_back(std::move(s));
  }
  listing.report = RoomListReport(listing.rooms, kMaxReport);
  return listing;
}

namespace {

std::string LocalTime(uint32_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  // Starts empty, so a time that localtime_r cannot convert prints as nothing.
  char buf[32] = "";
  if (localtime_r(&t, &tm)) std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

void AppendRoom(std::string& report, const RoomStatus& s) {
  const RoomRecord& r = s.room;
  char line[640];
  // The limits Read sets, 63 bytes of name and 23 of rectm, keep a block below 640 bytes; snprintf
  // would cut a longer one.
  std::snprintf(line, sizeof line,
                "\n[%s]\t%s:%d  pid=%d\tmax_connections=%d\n  usr_cnt = %d\t group_cnt=%d\tcpu = %d%% \tmem = %d%% "
                "\tvmem = %dMB\n  [begin] : %s  [end] : %s  [close] : %s\n  [rectm] : %s\n",
                r.name.c_str(), r.DottedAddress().c_str(), r.port, static_cast<int>(r.pid),
                static_cast<int>(r.max_connections), static_cast<int>(s.usr_cnt), static_cast<int>(s.group_cnt),
                static_cast<int>(s.cpu), static_cast<int>(s.mem), static_cast<int>(s.vmem),
                LocalTime(r.schedule.broadcast_begin).c_str(), LocalTime(r.schedule.broadcast_end).c_str(),
                LocalTime(r.schedule.close_chatroom).c_str(), s.rectm.c_str());
  report += line;
}

}  // namespace

std::string RoomListReport(const std::vector<RoomStatus>& rooms, size_t max_bytes) {
  std::string report;
  for (const RoomStatus& s : rooms) {
    if (report.size() > max_bytes) break;  // the rest would be cut anyway
    AppendRoom(report, s);
  }
  char tail[48];
  // Counts every room passed in, also those whose blocks the loop skipped; once the blocks exceed
  // max_bytes, the final cut removes this line too.
  std::snprintf(tail, sizeof tail, "\n%d rooms running.\n", static_cast<int>(rooms.size()));
  report += tail;
  return CutUtf8(report, max_bytes);
}

}  // namespace dodori
