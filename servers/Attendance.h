#pragma once
// Who came to each room and when: the chat-room servers note every enter and
// leave, the statistics service composes the roll call from it. Thread-safe.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace dodori::servers {

struct AttendanceEntry {
  uint32_t userid = 0;
  std::string nickname;  // as last entered
  uint8_t role = 0;      // broadcast role of the last enter
  bool present = false;
  int64_t first_enter = 0;  // server clock, seconds since 1970
  int64_t last_enter = 0;
  int64_t last_leave = 0;  // 0 while never left
  int64_t stayed = 0;      // seconds of the visits that have ended
  uint32_t visits = 0;
  // Present when the server last stopped, and not back since: the visit goes
  // on if the user returns soon, as clients reconnect by themselves (not stored).
  bool held_over = false;
};

class AttendanceBook {
public:
  // Users remembered per room; later newcomers are not recorded.
  static constexpr size_t kMaxUsersPerRoom = 10000;

  // Told of every changed entry, under the book's lock, so that a store keeps it.
  using ChangeHook = std::function<void(uint32_t room, const AttendanceEntry&)>;

  void Entered(uint32_t room, uint32_t userid, const std::string& nickname, uint8_t role, int64_t now);
  void Left(uint32_t room, uint32_t userid, int64_t now);
  // The room's entries in order of first arrival; empty when nobody came.
  std::vector<AttendanceEntry> Room(uint32_t room) const;
  // The same at `now`, once the visits of members who did not come back after a
  // restart are closed when their time is up (see HoldOver).
  std::vector<AttendanceEntry> Room(uint32_t room, int64_t now);

  void SetChangeHook(ChangeHook hook);
  // Puts back an entry kept from before a restart; a present one is held over.
  void Restore(uint32_t room, AttendanceEntry entry);
  // Members held over that have not entered again by `deadline` left at `left_at`
  // (when the server stopped); applied by Entered, Left and Room(room, now).
  void HoldOver(int64_t deadline, int64_t left_at);

private:
  void EndHeldOverLocked(int64_t now);
  void Changed(uint32_t room, const AttendanceEntry& e) const {
    if (hook_) hook_(room, e);
  }

  mutable std::mutex mutex_;
  std::map<uint32_t, std::map<uint32_t, AttendanceEntry>> rooms_;
  ChangeHook hook_;
  int64_t hold_deadline_ = 0;  // 0: nobody is held over
  int64_t hold_left_at_ = 0;
};

}  // namespace dodori::servers
