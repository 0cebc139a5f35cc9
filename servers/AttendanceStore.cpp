/*
 * Keeps the attendance book in SQLite: one row per room and user, and a single row for the time of
 * the last orderly stop. KeepAttendance is the start sequence that loads the rows into a book and
 * then has each change written back. Calls are serialised by the store's own mutex, taken while
 * the book's is held when a change is saved; the store never calls the book, so the two cannot
 * deadlock.
 */
#include "AttendanceStore.h"

#include "Sqlite.h"

namespace dodori::servers {

namespace {

// The check on id allows one row in attendance_stops, so a new stop time replaces the former one.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS attendance (
  room INTEGER NOT NULL, userid INTEGER NOT NULL,
  nickname TEXT NOT NULL, role INTEGER NOT NULL, present INTEGER NOT NULL,
  first_enter INTEGER NOT NULL, last_enter INTEGER NOT NULL, last_leave INTEGER NOT NULL,
  stayed INTEGER NOT NULL, visits INTEGER NOT NULL,
  PRIMARY KEY (room, userid));
CREATE TABLE IF NOT EXISTS attendance_stops (id INTEGER PRIMARY KEY CHECK (id = 1), stopped_at INTEGER NOT NULL);
)sql";

}  // namespace

AttendanceStore::AttendanceStore(const std::string& path) : db_(OpenSqlite(path, kSchema, "attendance")) {}

AttendanceStore::~AttendanceStore() { sqlite3_close(db_); }

std::vector<std::pair<uint32_t, AttendanceEntry>> AttendanceStore::LoadRecent(int64_t now) {
  std::lock_guard lock(mutex_);
  std::vector<std::pair<uint32_t, AttendanceEntry>> out;
  // Rooms are chosen whole: one recent enter or leave brings back all of a room's rows, also those
  // of members long gone. The inner MAX compares two columns of a row, the outer one runs over the
  // room.
  SqliteStatement st(
      db_,
      "SELECT room, userid, nickname, role, present, first_enter, last_enter, last_leave, stayed, visits "
      "FROM attendance WHERE room IN (SELECT room FROM attendance GROUP BY room "
      "HAVING MAX(MAX(last_enter, last_leave)) >= ?) ORDER BY room, first_enter");
  if (!st) return out;
  // At now 1000000 the cutoff is 395200, seven days earlier.
  st.Bind(1, now - kKeptSeconds);
  while (st.Step() == SQLITE_ROW) {
    AttendanceEntry e;
    // Result columns count from 0, while bound parameters count from 1.
    e.userid = uint32_t(st.Int(1));
    e.nickname = st.Text(2);
    e.role = uint8_t(st.Int(3));
    e.present = st.Int(4) != 0;
    e.first_enter = st.Int(5);
    e.last_enter = st.Int(6);
    e.last_leave = st.Int(7);
    e.stayed = st.Int(8);
    e.visits = uint32_t(st.Int(9));
    out.emplace_back(uint32_t(st.Int(0)), std::move(e));
  }
  return out;
}

bool AttendanceStore::Save(uint32_t room, const AttendanceEntry& e) {
  std::lock_guard lock(mutex_);
  // The primary key makes this overwrite the user's former row in the room. The whole row is
  // replaced, so a new column must be added here and in LoadRecent.
  SqliteStatement st(
      db_,
      "INSERT OR REPLACE INTO attendance (room, userid, nickname, role, present, first_enter, last_enter, "
      "last_leave, stayed, visits) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  if (!st) return false;
  st.Bind(1, room);
  st.Bind(2, e.userid);
  st.Bind(3, e.nickname);
  st.Bind(4, e.role);
  st.Bind(5, e.present ? 1 : 0);
  st.Bind(6, e.first_enter);
  st.Bind(7, e.last_enter);
  st.Bind(8, e.last_leave);
  st.Bind(9, e.stayed);
  st.Bind(10, e.visits);
  return st.Step() == SQLITE_DONE;
}

std::optional<int64_t> AttendanceStore::StopTime() {
  std::lock_guard lock(mutex_);
  SqliteStatement st(db_, "SELECT stopped_at FROM attendance_stops WHERE id = 1");
  if (!st || st.Step() != SQLITE_ROW) return std::nullopt;
  return st.Int(0);
}

// Passing nullopt deletes the row, and StopTime then reports that no orderly stop is known.
void AttendanceStore::SetStopTime(std::optional<int64_t> t) {
  std::lock_guard lock(mutex_);
  SqliteStatement st(db_, t ? "INSERT OR REPLACE INTO attendance_stops (id, stopped_at) VALUES (1, ?)"
                            : "DELETE FROM attendance_stops");
  if (!st) return;
  if (t) st.Bind(1, *t);
  st.Step();
}

void KeepAttendance(AttendanceBook& book, std::shared_ptr<AttendanceStore> store, int64_t now, int64_t grace) {
  for (auto& [room, entry] : store->LoadRecent(now)) book.Restore(room, std::move(entry));
  // A crash leaves no stop time: the members then count as present until the restart.
  book.HoldOver(now + grace, store->StopTime().value_or(now));
  // Must come after StopTime was read above, or every restart would look like a crash.
  store->SetStopTime(std::nullopt);  // until this run stops in order
  // The hook owns a share of the store, which therefore lives as long as the book may call it.
  book.SetChangeHook([store](uint32_t room, const AttendanceEntry& e) { store->Save(room, e); });
}

}  // namespace dodori::servers
