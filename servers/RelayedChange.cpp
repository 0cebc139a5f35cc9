/*
 * Picks the kind of change by the packet's second byte and reads its fields from the bytes after.
 */
#include "RelayedChange.h"

#include <cstdint>

#include "Wire.h"

namespace dodori::servers {

std::optional<RoomChange> RelayedChange(const std::string& packet) {
  // A shorter packet has no data[1], and its size() - 2 would wrap around.
  if (packet.size() < 2) return std::nullopt;
  const auto* data = reinterpret_cast<const uint8_t*>(packet.data());
  PacketReader r(data + 2, packet.size() - 2);
  RoomChange change;
  switch (data[1]) {
    case SUB_MUTE: {
      const uint8_t on = r.U8();
      change = MuteChange{on == 1, r.U32()};
      break;
    }
    case SUB_PERMISSION: {
      const uint8_t item = r.U8();
      change = PermissionChange{item, r.U32()};
      break;
    }
    case SUB_RESET_SCHEDULE_REPLY:
      // A non-zero first byte means no accepted reset, so no change results.
      if (r.U8() != 0) return std::nullopt;
      change = ScheduleChange{Schedule::Read(r)};
      break;
    default:
      return std::nullopt;
  }
  if (r.Exhausted()) return std::nullopt;
  return change;
}

}  // namespace dodori::servers
