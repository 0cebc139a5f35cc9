#pragma once
// The administrator's room listing (SUB_ROOM_LIST) and its report text.

#include <cstdint>
#include <string>
#include <vector>

#include "Types.h"

namespace dodori {

class PacketReader;

// One room of the listing: a RoomRecord and the load of its server process.
struct RoomStatus {
  RoomRecord room;
  uint32_t usr_cnt = 0;  // users in the room
  uint32_t cpu = 0;      // percent
  uint32_t mem = 0;      // percent
  uint32_t vmem = 0;     // megabytes
  std::string rectm;     // at most 23 bytes kept
  uint32_t group_cnt = 0;

  static constexpr size_t kMaxRectm = 23;
  // The fewest bytes one room can take on the wire (all strings empty).
  static constexpr size_t kMinWireSize = 68;

  static RoomStatus Read(PacketReader& r);
  void Write(PacketWriter& w) const;
};

struct RoomListing {
  std::vector<RoomStatus> rooms;
  std::string report;  // UTF-8, at most kMaxReport bytes

  static constexpr size_t kMaxReport = 64 * 1024 - 1;  // 64 KiB with the terminator

  // Reads the count and the rooms that follow it. The count comes from the
  // server: only as many rooms are read as the packet's bytes can hold.
  static RoomListing Read(PacketReader& r);
};

// The report of a listing: one block per room, then "<count> rooms running.",
// times in local time; cut to max_bytes between characters.
std::string RoomListReport(const std::vector<RoomStatus>& rooms, size_t max_bytes);

}  // namespace dodori
