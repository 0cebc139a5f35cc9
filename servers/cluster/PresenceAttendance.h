#pragma once
// The roll call of a room served by several nodes: a centre's AttendanceBook
// follows the presence bucket (see RoomState.h), where every node notes who
// entered and left its copy of the room, so the statistics service sees the
// whole room.

#include <cstdint>
#include <functional>
#include <memory>

#include "Attendance.h"
#include "NatsBus.h"

namespace dodori::servers::cluster {

class PresenceAttendance {
public:
  // `clock`: seconds since 1970, for the leave time (a removal carries none).
  PresenceAttendance(KvBucket& presence, std::shared_ptr<AttendanceBook> book, std::function<int64_t()> clock);
  // Starts watching; false when the bucket cannot be watched.
  bool Start();
  void Stop();

private:
  void OnEntry(const KvEntry& e);

  KvBucket& presence_;
  const std::shared_ptr<AttendanceBook> book_;
  const std::function<int64_t()> clock_;
  std::unique_ptr<KvWatch> watch_;
};

}  // namespace dodori::servers::cluster
