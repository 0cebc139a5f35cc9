/*
 * Keeps one entry per user and room; Entered() opens a visit and Left() closes it. One mutex
 * guards the whole map, and Room() hands out copies.
 */
#include "Attendance.h"

#include <algorithm>

namespace dodori::servers {

void AttendanceBook::Entered(uint32_t room, uint32_t userid, const std::string& nickname, uint8_t role, int64_t now) {
  std::lock_guard lock(mutex_);
  auto& users = rooms_[room];
  auto it = users.find(userid);
  if (it == users.end()) {
    // A full room turns away new userids only; those already recorded are still updated.
    if (users.size() >= kMaxUsersPerRoom) return;
    AttendanceEntry e;
    e.userid = userid;
    e.first_enter = now;
    it = users.emplace(userid, e).first;
  }
  AttendanceEntry& e = it->second;
  e.nickname = nickname;
  e.role = role;
  // Entering again from a second session continues the visit that is on.
  if (!e.present) {
    e.present = true;
    e.last_enter = now;
    ++e.visits;
  }
}

void AttendanceBook::Left(uint32_t room, uint32_t userid, int64_t now) {
  std::lock_guard lock(mutex_);
  auto r = rooms_.find(room);
  if (r == rooms_.end()) return;
  auto it = r->second.find(userid);
  // Without an open visit there is nothing to close, so a repeated leave adds no time.
  if (it == r->second.end() || !it->second.present) return;
  AttendanceEntry& e = it->second;
  e.present = false;
  e.last_leave = now;
  // Entered at 100 and left at 160 adds 60; a clock set back to 90 adds 0.
  e.stayed += std::max<int64_t>(0, now - e.last_enter);
}

std::vector<AttendanceEntry> AttendanceBook::Room(uint32_t room) const {
  std::vector<AttendanceEntry> out;
  {
    std::lock_guard lock(mutex_);
    auto r = rooms_.find(room);
    if (r == rooms_.end()) return out;
    out.reserve(r->second.size());
    for (const auto& [userid, e] : r->second) out.push_back(e);
  }
  // Equal arrival times keep the map's userid order.
  std::stable_sort(out.begin(), out.end(),
                   [](const AttendanceEntry& a, const AttendanceEntry& b) { return a.first_enter < b.first_enter; });
  return out;
}

}  // namespace dodori::servers
