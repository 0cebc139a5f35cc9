/*
 * Keeps one entry per room and user, with the visit that is on and the sum of those that ended.
 * Entered opens a visit and Left closes it; visits left open by a restart come in through Restore
 * and HoldOver. No timer closes those: the next call that brings a time does, through
 * EndHeldOverLocked. The change hook runs with mutex_ held, so it must not call back into the
 * book.
 */
#include "Attendance.h"

#include <algorithm>

namespace dodori::servers {

void AttendanceBook::Entered(uint32_t room, uint32_t userid, const std::string& nickname, uint8_t role, int64_t now) {
  std::lock_guard lock(mutex_);
  EndHeldOverLocked(now);
  auto& users = rooms_[room];
  auto it = users.find(userid);
  if (it == users.end()) {
    // A full room still updates the users it already knows.
    if (users.size() >= kMaxUsersPerRoom) return;
    AttendanceEntry e;
    e.userid = userid;
    e.first_enter = now;
    it = users.emplace(userid, e).first;
  }
  AttendanceEntry& e = it->second;
  e.nickname = nickname;
  e.role = role;
  e.held_over = false;
  // Entering again from a second session, or back after a restart, continues the visit that is on.
  if (!e.present) {
    // Only a new visit moves last_enter; moving it on a repeated enter would lose the time already
    // spent.
    e.present = true;
    e.last_enter = now;
    ++e.visits;
  }
  Changed(room, e);
}

void AttendanceBook::Left(uint32_t room, uint32_t userid, int64_t now) {
  std::lock_guard lock(mutex_);
  EndHeldOverLocked(now);
  auto r = rooms_.find(room);
  if (r == rooms_.end()) return;
  auto it = r->second.find(userid);
  if (it == r->second.end() || !it->second.present) return;
  AttendanceEntry& e = it->second;
  e.present = false;
  e.held_over = false;
  e.last_leave = now;
  // Entering at 100 and leaving at 160 adds 60; a clock set back to 90 adds 0 instead of a
  // negative stay.
  e.stayed += std::max<int64_t>(0, now - e.last_enter);
  Changed(room, e);
}

std::vector<AttendanceEntry> AttendanceBook::Room(uint32_t room, int64_t now) {
  {
    // Released before the other overload locks it again, as std::mutex is not recursive.
    std::lock_guard lock(mutex_);
    EndHeldOverLocked(now);
  }
  return Room(room);
}

void AttendanceBook::SetChangeHook(ChangeHook hook) {
  std::lock_guard lock(mutex_);
  hook_ = std::move(hook);
}

void AttendanceBook::Restore(uint32_t room, AttendanceEntry entry) {
  std::lock_guard lock(mutex_);
  auto& users = rooms_[room];
  if (users.size() >= kMaxUsersPerRoom && !users.count(entry.userid)) return;
  entry.held_over = entry.present;
  users[entry.userid] = std::move(entry);
}

void AttendanceBook::HoldOver(int64_t deadline, int64_t left_at) {
  std::lock_guard lock(mutex_);
  hold_deadline_ = deadline;
  hold_left_at_ = left_at;
}

void AttendanceBook::EndHeldOverLocked(int64_t now) {
  if (hold_deadline_ == 0 || now < hold_deadline_) return;
  // Cleared first, so the scan of all rooms runs once for each HoldOver.
  hold_deadline_ = 0;
  for (auto& [room, users] : rooms_) {
    for (auto& [userid, e] : users) {
      if (!e.held_over) continue;
      e.held_over = false;
      e.present = false;
      // If the stop time is 480 but the last enter 500, the visit ends at 500 with a length of 0.
      e.last_leave = std::max(hold_left_at_, e.last_enter);
      e.stayed += e.last_leave - e.last_enter;
      Changed(room, e);
    }
  }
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
  // Users who arrived in the same second stay in userid order, the order of the map.
  std::stable_sort(out.begin(), out.end(),
                   [](const AttendanceEntry& a, const AttendanceEntry& b) { return a.first_enter < b.first_enter; });
  return out;
}

}  // namespace dodori::servers
