#pragma once
// The attendance in the server's database, so that a restart in the middle of a
// class changes nothing in its roll call: every changed entry is written at
// once, and the entries of recent classes are read back at start.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Attendance.h"

struct sqlite3;

namespace dodori::servers {

class AttendanceStore {
public:
  // Entries untouched for longer than this are not read back (their classes are over).
  static constexpr int64_t kKeptSeconds = 7 * 86400;

  // Opens (creating when needed) the table in the database at `path`; throws
  // std::runtime_error with SQLite's message when it cannot.
  explicit AttendanceStore(const std::string& path);
  ~AttendanceStore();
  AttendanceStore(const AttendanceStore&) = delete;
  AttendanceStore& operator=(const AttendanceStore&) = delete;

  // Entries of rooms used within kKeptSeconds before `now`, by room.
  std::vector<std::pair<uint32_t, AttendanceEntry>> LoadRecent(int64_t now);
  bool Save(uint32_t room, const AttendanceEntry& e);
  // When the server stopped in order; nullopt after a crash or on a first start.
  std::optional<int64_t> StopTime();
  void SetStopTime(std::optional<int64_t> t);

private:
  std::mutex mutex_;
  sqlite3* db_ = nullptr;
};

// Connects a book to a store: puts back the recent entries, holds over who was
// present (for `grace` seconds after `now`; who does not return by then left when
// the server stopped, or at `now` when that is unknown), and keeps every change.
void KeepAttendance(AttendanceBook& book, std::shared_ptr<AttendanceStore> store, int64_t now, int64_t grace);

}  // namespace dodori::servers
