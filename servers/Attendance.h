#pragma once
// Who came to each room and when: the chat-room servers note every enter and
// leave, the statistics service composes the roll call from it. Thread-safe.

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace dodori::servers {

struct AttendanceEntry {
  uint32_t userid = 0;
  std::string nickname;     // as last entered
  uint8_t role = 0;         // broadcast role of the last enter
  bool present = false;
  int64_t first_enter = 0;  // server clock, seconds since 1970
  int64_t last_enter = 0;
  int64_t last_leave = 0;   // 0 while never left
  int64_t stayed = 0;       // seconds of the visits that have ended
  uint32_t visits = 0;
};

class AttendanceBook {
public:
  // Users remembered per room; later newcomers are not recorded.
  static constexpr size_t kMaxUsersPerRoom = 10000;

  void Entered(uint32_t room, uint32_t userid, const std::string& nickname, uint8_t role, int64_t now);
  void Left(uint32_t room, uint32_t userid, int64_t now);
  // The room's entries in order of first arrival; empty when nobody came.
  std::vector<AttendanceEntry> Room(uint32_t room) const;

private:
  mutable std::mutex mutex_;
  std::map<uint32_t, std::map<uint32_t, AttendanceEntry>> rooms_;
};

}  // namespace dodori::servers
