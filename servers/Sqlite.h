#pragma once
// What every SQLite user of the servers needs: a connection opened the same way
// and a prepared statement that is finalised on every path out. Values are
// always bound; nothing received is ever spliced into SQL text.

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <system_error>

namespace dodori::servers {

// Creates the database file at `path` with mode 0600 when there is none: it holds
// passwords, and SQLite gives its journals (-journal, -wal, -shm) the database's
// own mode. An existing file keeps the mode its owner gave it. "" when done (or
// nothing to do: "" and ":memory:" name no file), else the system's reason.
inline std::string CreateOwnerOnlyFile(const std::string& path) {
  if (path.empty() || path == ":memory:") return {};
  const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return errno == EEXIST ? std::string() : std::error_code(errno, std::generic_category()).message();
  // Exactly 0600, whatever the umask took away.
  const int chmod_errno = ::fchmod(fd, 0600) == 0 ? 0 : errno;
  ::close(fd);
  return chmod_errno == 0 ? std::string() : std::error_code(chmod_errno, std::generic_category()).message();
}

// Write-ahead logging: the rooms, the store's records, the attendance and the
// statistics service write one file, each through a connection of its own, and
// a reader then never waits for a writer. Durable across a crash of the process
// (synchronous=NORMAL loses nothing to a kill, only perhaps to a power cut).
// Nothing to do for a database in memory.
inline void UseWriteAheadLog(sqlite3* db) {
  sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
}

// Opens (creating when needed, see CreateOwnerOnlyFile) the database at `path`
// ("" for one in memory) and runs `schema`. Throws std::runtime_error naming
// `what` and the reason. Several parts of a server write one file through
// connections of their own, so each waits up to two seconds for another's write.
inline sqlite3* OpenSqlite(const std::string& path, const char* schema, const std::string& what) {
  const std::string where = path.empty() ? std::string(":memory:") : path;
  if (const std::string why = CreateOwnerOnlyFile(path); !why.empty())
    throw std::runtime_error("cannot create the " + what + " in " + where + ": " + why);
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(where.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK) {
    const std::string msg = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    throw std::runtime_error("cannot open the " + what + " in " + where + ": " + msg);
  }
  sqlite3_busy_timeout(db, 2000);
  if (!path.empty()) UseWriteAheadLog(db);
  if (sqlite3_exec(db, schema, nullptr, nullptr, nullptr) != SQLITE_OK) {
    const std::string msg = sqlite3_errmsg(db);
    sqlite3_close(db);
    throw std::runtime_error("cannot prepare the " + what + " in " + where + ": " + msg);
  }
  return db;
}

class SqliteStatement {
public:
  SqliteStatement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &st_, nullptr) != SQLITE_OK) st_ = nullptr;
  }
  ~SqliteStatement() { sqlite3_finalize(st_); }
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;
  explicit operator bool() const { return st_ != nullptr; }
  sqlite3_stmt* get() const { return st_; }
  void Bind(int i, int64_t v) { sqlite3_bind_int64(st_, i, v); }
  void Bind(int i, const std::string& v) { sqlite3_bind_text(st_, i, v.data(), int(v.size()), SQLITE_TRANSIENT); }
  int Step() { return sqlite3_step(st_); }
  int64_t Int(int col) const { return sqlite3_column_int64(st_, col); }
  std::string Text(int col) const {
    const unsigned char* p = sqlite3_column_text(st_, col);
    return p ? std::string(reinterpret_cast<const char*>(p), size_t(sqlite3_column_bytes(st_, col))) : std::string();
  }

private:
  sqlite3_stmt* st_ = nullptr;
};

}  // namespace dodori::servers
