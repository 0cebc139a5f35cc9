#include "UploadRecords.h"

#include <sqlite3.h>

#include <algorithm>
#include <stdexcept>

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

// One prepared statement, finalised on every path out.
class Statement {
public:
  Statement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &st_, nullptr) != SQLITE_OK) st_ = nullptr;
  }
  ~Statement() { sqlite3_finalize(st_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  explicit operator bool() const { return st_ != nullptr; }
  sqlite3_stmt* get() const { return st_; }

private:
  sqlite3_stmt* st_ = nullptr;
};

}  // namespace

UploadRecords::UploadRecords(const std::string& db_path, uint64_t user_limit) : user_limit_(user_limit) {
  const std::string where = db_path.empty() ? std::string(":memory:") : db_path;
  if (sqlite3_open_v2(where.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    const std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    db_ = nullptr;
    throw std::runtime_error("cannot open the upload records in " + where + ": " + msg);
  }
  // The rooms and the statistics service write the same file through connections of their own.
  sqlite3_busy_timeout(db_, 2000);
  if (sqlite3_exec(db_, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
    const std::string msg = sqlite3_errmsg(db_);
    sqlite3_close(db_);
    db_ = nullptr;
    throw std::runtime_error("cannot prepare the upload records in " + where + ": " + msg);
  }
}

UploadRecords::~UploadRecords() { sqlite3_close(db_); }

bool UploadRecords::Hold(uint32_t userid, uint64_t bytes, int64_t now) {
  std::lock_guard lock(mutex_);
  Statement st(db_, "SELECT COALESCE(SUM(size), 0) FROM store_uploads WHERE userid = ? AND at > ?");
  if (!st) return false;
  sqlite3_bind_int64(st.get(), 1, userid);
  sqlite3_bind_int64(st.get(), 2, now - kUploadQuotaWindow);
  if (sqlite3_step(st.get()) != SQLITE_ROW) return false;
  const uint64_t recorded = uint64_t(std::max<sqlite3_int64>(0, sqlite3_column_int64(st.get(), 0)));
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
  Statement st(db_, "INSERT INTO store_uploads (userid, room, name, size, at) VALUES (?, ?, ?, ?, ?)");
  if (!st || record.size > uint64_t(INT64_MAX)) return false;
  sqlite3_bind_int64(st.get(), 1, record.userid);
  sqlite3_bind_int64(st.get(), 2, record.room);
  sqlite3_bind_text(st.get(), 3, record.name.data(), int(record.name.size()), SQLITE_TRANSIENT);
  sqlite3_bind_int64(st.get(), 4, sqlite3_int64(record.size));
  sqlite3_bind_int64(st.get(), 5, record.at);
  return sqlite3_step(st.get()) == SQLITE_DONE;
}

}  // namespace dodori::servers
