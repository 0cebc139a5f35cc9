#include "UploadRecords.h"

#include <algorithm>

#include "Sqlite.h"

namespace dodori::servers {

namespace {

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS store_uploads (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  userid INTEGER NOT NULL,
  room INTEGER NOT NULL,
  name TEXT NOT NULL,
  size INTEGER NOT NULL,
  at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS store_uploads_by_user ON store_uploads (userid, at);
)sql";

}  // namespace

// The rooms and the statistics service write the same file through connections of their own.
UploadRecords::UploadRecords(const std::string& db_path, uint64_t user_limit)
    : db_(OpenSqlite(db_path, kSchema, "upload records")), user_limit_(user_limit) {}

UploadRecords::~UploadRecords() { sqlite3_close(db_); }

bool UploadRecords::Hold(uint32_t userid, uint64_t bytes, int64_t now) {
  std::lock_guard lock(mutex_);
  SqliteStatement st(db_, "SELECT COALESCE(SUM(size), 0) FROM store_uploads WHERE userid = ? AND at > ?");
  if (!st) return false;
  st.Bind(1, userid);
  st.Bind(2, now - kUploadQuotaWindow);
  if (st.Step() != SQLITE_ROW) return false;
  const uint64_t recorded = uint64_t(std::max<int64_t>(0, st.Int(0)));
  const auto it = held_.find(userid);
  const uint64_t held = it == held_.end() ? 0 : it->second;
  // Each term alone may already be past the limit (a lowered limit, records of an earlier run).
  if (recorded > user_limit_ || held > user_limit_ - recorded || bytes > user_limit_ - recorded - held) return false;
  if (bytes > 0) held_[userid] = held + bytes;
  return true;
}

void UploadRecords::Release(uint32_t userid, uint64_t bytes) {
  std::lock_guard lock(mutex_);
  ReleaseLocked(userid, bytes);
}

void UploadRecords::ReleaseLocked(uint32_t userid, uint64_t bytes) {
  const auto it = held_.find(userid);
  if (it == held_.end()) return;
  it->second -= std::min(bytes, it->second);
  if (it->second == 0) held_.erase(it);
}

bool UploadRecords::Add(const UploadRecord& record, uint64_t held) {
  std::lock_guard lock(mutex_);
  // Under the one lock: no Hold sees the bytes neither held nor recorded.
  ReleaseLocked(record.userid, held);
  SqliteStatement st(db_, "INSERT INTO store_uploads (userid, room, name, size, at) VALUES (?, ?, ?, ?, ?)");
  if (!st || record.size > uint64_t(INT64_MAX)) return false;
  st.Bind(1, record.userid);
  st.Bind(2, record.room);
  st.Bind(3, record.name);
  st.Bind(4, int64_t(record.size));
  st.Bind(5, record.at);
  return st.Step() == SQLITE_DONE;
}

}  // namespace dodori::servers
