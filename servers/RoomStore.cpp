/*
 * Keeps rooms in an SQLite database: a row for each room, and one for each of its members and
 * muted users. The constructor opens the file, checks that it is intact and writable, then creates
 * or extends the tables, and throws a one-line reason if any of that fails. Save and Remove change
 * a room's three tables in one transaction, so a failed statement leaves the earlier state. The
 * single connection is opened without SQLite's own mutex, so callers must not use it from two
 * threads at once; RoomRegistry calls it under its lock.
 */
#include "RoomStore.h"

#include <sqlite3.h>

#include <stdexcept>
#include <string_view>

#include "Config.h"
#include "Sqlite.h"

namespace dodori::servers {

namespace {

// These statements leave an existing table as it is, so a column added here must also go into
// kAddedColumns to reach older databases.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS rooms (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  password TEXT NOT NULL,
  anchor INTEGER NOT NULL,
  auto_anchor INTEGER NOT NULL,
  broadcast_begin INTEGER NOT NULL, broadcast_end INTEGER NOT NULL,
  viewer_enter INTEGER NOT NULL, anchor_enter INTEGER NOT NULL,
  close_chatroom INTEGER NOT NULL, adjust INTEGER NOT NULL,
  capacity INTEGER NOT NULL,
  muted INTEGER NOT NULL,
  forbid_mask INTEGER NOT NULL,
  port INTEGER NOT NULL,
  serving INTEGER NOT NULL DEFAULT 0,
  config_schedule TEXT
);
CREATE TABLE IF NOT EXISTS room_members (
  room INTEGER NOT NULL, userid INTEGER NOT NULL, PRIMARY KEY (room, userid));
CREATE TABLE IF NOT EXISTS room_mutes (
  room INTEGER NOT NULL, userid INTEGER NOT NULL, PRIMARY KEY (room, userid));
)sql";

using Statement = SqliteStatement;

// RoomFromRow reads these columns by position, 0 to 16. A column inserted in the middle shifts the
// ones after it, so add new ones at the end.
constexpr const char* kSelectRooms =
    "SELECT id, name, password, anchor, auto_anchor, broadcast_begin, broadcast_end, viewer_enter, anchor_enter, "
    "close_chatroom, adjust, capacity, muted, forbid_mask, port, serving, config_schedule FROM rooms";

// Columns added after the first release, with what a database without them means.
constexpr std::pair<const char*, const char*> kAddedColumns[] = {
    {"serving", "ALTER TABLE rooms ADD COLUMN serving INTEGER NOT NULL DEFAULT 0"},
    {"config_schedule", "ALTER TABLE rooms ADD COLUMN config_schedule TEXT"},
};

std::string ScheduleText(const Schedule& s) {
  std::string t;
  // The order must match the one in which ScheduleFromText fills Schedule, because the text
  // carries no names: six values 1 to 6 become "1,2,3,4,5,6".
  for (uint32_t v : {s.broadcast_begin, s.broadcast_end, s.viewer_enter, s.anchor_enter, s.close_chatroom, s.adjust})
    t += (t.empty() ? "" : ",") + std::to_string(v);
  return t;
}

// The six numbers ScheduleText wrote; nullopt for anything else.
std::optional<Schedule> ScheduleFromText(const std::string& text) {
  uint32_t v[6];
  size_t start = 0;
  for (int i = 0; i < 6; ++i) {
    // The first five parts end at a comma and the sixth at the end of the text. For "10,20,..."
    // the first comma is at 2, so the next part starts at 3; a missing comma ends in nullopt.
    const size_t comma = i < 5 ? text.find(',', start) : text.size();
    if (comma == std::string::npos) return std::nullopt;
    uint64_t n;
    if (!ParseNumber(text.substr(start, comma - start), 0xFFFFFFFFu, &n)) return std::nullopt;
    v[i] = uint32_t(n);
    start = comma + 1;
  }
  return Schedule{v[0], v[1], v[2], v[3], v[4], v[5]};
}

Room RoomFromRow(const Statement& st) {
  Room r;
  r.id = uint32_t(st.Int(0));
  r.name = st.Text(1);
  r.password = st.Text(2);
  r.anchor = uint32_t(st.Int(3));
  r.auto_anchor = st.Int(4) != 0;
  r.schedule = {uint32_t(st.Int(5)), uint32_t(st.Int(6)), uint32_t(st.Int(7)),
                uint32_t(st.Int(8)), uint32_t(st.Int(9)), uint32_t(st.Int(10))};
  r.capacity = uint32_t(st.Int(11));
  r.muted = st.Int(12) != 0;
  r.forbid_mask = uint32_t(st.Int(13));
  r.port = uint16_t(st.Int(14));
  r.serving = st.Int(15) != 0;
  // NULL means that no schedule was configured, and stays apart from a schedule of zeros.
  if (sqlite3_column_type(st.get(), 16) != SQLITE_NULL) r.config_schedule = ScheduleFromText(st.Text(16));
  return r;
}

// The low byte of an extended result code is its primary code, so the mask recognises the finer
// variants too: 267 & 0xFF is 11, SQLITE_CORRUPT.
bool Damaged(int code) { return (code & 0xFF) == SQLITE_CORRUPT || (code & 0xFF) == SQLITE_NOTADB; }

// One line, whatever SQLite's text holds (quick_check's first answer starts on a line of its own).
std::string OneLine(std::string text) {
  // Must come before the prefix test, because the prefix ends in a space that was a line break in
  // SQLite's text. The cast keeps UTF-8 bytes above 0x7F from counting as negative and being
  // blanked.
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  constexpr std::string_view kPrefix = "*** in database main *** ";
  if (text.starts_with(kPrefix)) text.erase(0, kPrefix.size());
  if (text.size() > 200) text = text.substr(0, 200) + "...";
  return text;
}

std::string DamagedText(const std::string& where, const std::string& why) {
  return "database " + where + " is damaged (" + OneLine(why) + "); restore it from a backup";
}

std::string UnwritableText(const std::string& where, const std::string& why) {
  return "cannot write database " + where + " (" + OneLine(why) +
         "); the server must be able to write the file and its folder";
}

}  // namespace

RoomStore::RoomStore(const std::string& path) {
  // An empty path gives a database in memory, which is gone when the store closes; the file checks
  // and write-ahead logging below are skipped for it.
  const std::string where = path.empty() ? std::string(":memory:") : path;
  if (const std::string why = CreateOwnerOnlyFile(path); !why.empty())
    throw std::runtime_error("cannot create database " + where + ": " + why);
  if (sqlite3_open_v2(where.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK) {
    std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
    // SQLite can hand back a handle even when opening fails, and it has to be closed. The
    // destructor does not run for a constructor that throws, so each failing path closes it
    // itself.
    sqlite3_close(db_);
    db_ = nullptr;
    throw std::runtime_error("cannot open database " + where + ": " + msg);
  }
  // A change the teacher saw applied must be stored: the room waits out another
  // part's write rather than lose its own.
  sqlite3_busy_timeout(db_, 10000);
  std::string refusal;
  // Checked before anything is changed for good, so a damaged or read-only file is refused before
  // the schema is touched.
  if (!path.empty()) refusal = FitForUse(where);
  if (!path.empty() && refusal.empty()) UseWriteAheadLog(db_);
  if (refusal.empty() && (!Exec(kSchema) || !AddMissingColumns())) {
    // A database kept with write-ahead logging reads in a read-only folder, and only its first change fails.
    const int rc = sqlite3_extended_errcode(db_);
    // The error is still that of the step that failed, because no other SQLite call on this
    // connection has run since. Damage and a read-only place get a text that tells the
    // administrator what to do.
    refusal =
        Damaged(rc) ? DamagedText(where, sqlite3_errmsg(db_))
        : (rc & 0xFF) == SQLITE_READONLY
            ? UnwritableText(where, rc == SQLITE_READONLY_DIRECTORY ? "its folder is read-only" : sqlite3_errmsg(db_))
            : "cannot prepare database " + where + ": " + sqlite3_errmsg(db_);
  }
  if (!refusal.empty()) {
    sqlite3_close(db_);
    db_ = nullptr;
    throw std::runtime_error(refusal);
  }
}

// Returns an empty string when the file can be used, otherwise the reason for refusing it. It
// tests three things in turn: the read-only flag, the pages, and a real write.
std::string RoomStore::FitForUse(const std::string& where) {
  // SQLite opens a file it may not write read-only without a word; every change
  // shown to a teacher would then be lost at the next start.
  if (sqlite3_db_readonly(db_, "main") == 1) return UnwritableText(where, "the file is read-only");
  {
    // Quick: it walks every page but not the indexes' agreement with their tables.
    Statement check(db_, "PRAGMA quick_check(1)");
    // A check that cannot be prepared for a reason other than damage does not refuse the file; the
    // trial write below decides.
    if (!check) return Damaged(sqlite3_errcode(db_)) ? DamagedText(where, sqlite3_errmsg(db_)) : std::string();
    const int rc = check.Step();
    // quick_check answers with the single row "ok" for an intact file, and with a description of
    // the problem otherwise.
    if (rc == SQLITE_ROW && check.Text(0) != "ok") return DamagedText(where, check.Text(0));
    if (rc != SQLITE_ROW && Damaged(sqlite3_errcode(db_))) return DamagedText(where, sqlite3_errmsg(db_));
  }
  // A change that is rolled back still makes SQLite create its journal next to
  // the file: a read-only folder fails here and not at the first mute.
  const bool wrote = Exec("BEGIN IMMEDIATE") && Exec(
                                                    "CREATE TABLE IF NOT EXISTS dodori_write_check (x); "
                                                    "INSERT INTO dodori_write_check VALUES (1)");
  // Code and text are read before the rollback, which would replace them with its own result.
  const int rc = sqlite3_extended_errcode(db_);
  const std::string msg = sqlite3_errmsg(db_);
  // Autocommit is off only while a transaction is open. If BEGIN failed, or SQLite has already
  // rolled back by itself, there is nothing to undo; otherwise this removes the trial table again.
  if (!sqlite3_get_autocommit(db_)) Exec("ROLLBACK");
  if (wrote) return {};
  if (Damaged(rc)) return DamagedText(where, msg);
  // Another process holding the file is writing it: it can be written.
  if ((rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED) return {};
  // The extended code is compared whole here, as the primary one does not tell a read-only folder
  // from a read-only file.
  return UnwritableText(where, rc == SQLITE_READONLY_DIRECTORY ? "its folder is read-only" : msg);
}

RoomStore::~RoomStore() { sqlite3_close(db_); }

bool RoomStore::Exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// Can run at every start: a column that is already there is found and skipped. It must follow
// kSchema, since ALTER TABLE needs the table to exist.
bool RoomStore::AddMissingColumns() {
  for (auto [column, alter] : kAddedColumns) {
    Statement st(db_, "SELECT 1 FROM pragma_table_info('rooms') WHERE name = ?1");
    if (!st) return false;
    st.Bind(1, std::string(column));
    // No row means that the column is missing.
    if (st.Step() != SQLITE_ROW && !Exec(alter)) return false;
  }
  return true;
}

std::vector<Room> RoomStore::LoadAll() {
  std::vector<Room> rooms;
  {
    Statement st(db_, (std::string(kSelectRooms) + " ORDER BY id").c_str());
    if (!st) return rooms;
    while (st.Step() == SQLITE_ROW) rooms.push_back(RoomFromRow(st));
  }
  // The first query gives just the rows of the rooms table, and Load adds members and mutes. When
  // Load fails, the room stays in the list without those two sets.
  for (Room& r : rooms) {
    if (auto full = Load(r.id)) r = *full;
  }
  return rooms;
}

std::optional<Room> RoomStore::Load(uint32_t id) {
  Statement st(db_, (std::string(kSelectRooms) + " WHERE id = ?1").c_str());
  if (!st) return std::nullopt;
  st.Bind(1, int64_t(id));
  if (st.Step() != SQLITE_ROW) return std::nullopt;
  Room r = RoomFromRow(st);
  // A table name cannot be a bound parameter, so the query is put together from these literals,
  // and the same loop fills both sets.
  for (auto [table, set] : {std::pair{"room_members", &r.members}, std::pair{"room_mutes", &r.muted_users}}) {
    Statement sel(db_, (std::string("SELECT userid FROM ") + table + " WHERE room = ?1").c_str());
    if (!sel) return std::nullopt;
    sel.Bind(1, int64_t(id));
    while (sel.Step() == SQLITE_ROW) set->insert(uint32_t(sel.Int(0)));
  }
  return r;
}

// Writes the room's complete state, not a difference, so the caller must pass the full members and
// muted users: whoever is missing from r is gone from the database afterwards.
bool RoomStore::Save(const Room& r) {
  // IMMEDIATE takes the write lock at the start, so waiting for another writer, up to the busy
  // timeout of 10 seconds, happens here and not halfway through. A failure leaves no transaction
  // to roll back.
  if (!Exec("BEGIN IMMEDIATE")) return false;
  bool ok = true;
  {
    Statement st(
        db_,
        "INSERT OR REPLACE INTO rooms (id, name, password, anchor, auto_anchor, broadcast_begin, broadcast_end, "
        "viewer_enter, anchor_enter, close_chatroom, adjust, capacity, muted, forbid_mask, port, serving, "
        "config_schedule) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)");
    ok = bool(st);
    if (ok) {
      st.Bind(1, int64_t(r.id));
      st.Bind(2, r.name);
      st.Bind(3, r.password);
      st.Bind(4, int64_t(r.anchor));
      st.Bind(5, int64_t(r.auto_anchor));
      const Schedule& s = r.schedule;
      st.Bind(6, int64_t(s.broadcast_begin));
      st.Bind(7, int64_t(s.broadcast_end));
      st.Bind(8, int64_t(s.viewer_enter));
      st.Bind(9, int64_t(s.anchor_enter));
      st.Bind(10, int64_t(s.close_chatroom));
      st.Bind(11, int64_t(s.adjust));
      st.Bind(12, int64_t(r.capacity));
      st.Bind(13, int64_t(r.muted));
      st.Bind(14, int64_t(r.forbid_mask));
      st.Bind(15, int64_t(r.port));
      st.Bind(16, int64_t(r.serving));
      // A parameter left unbound is NULL, which RoomFromRow reads back as no configured schedule.
      if (r.config_schedule) st.Bind(17, ScheduleText(*r.config_schedule));
      ok = st.Step() == SQLITE_DONE;
    }
  }
  // Each set is replaced: the room's old rows are deleted, then the present ones inserted. If 5
  // and 7 were stored and the set is now 5 and 9, the table ends with 5 and 9. After a failure ok
  // stays false and the remaining steps are skipped.
  for (auto [table, set] : {std::pair{"room_members", &r.members}, std::pair{"room_mutes", &r.muted_users}}) {
    if (!ok) break;
    Statement del(db_, (std::string("DELETE FROM ") + table + " WHERE room = ?1").c_str());
    ok = bool(del);
    if (!ok) break;
    del.Bind(1, int64_t(r.id));
    ok = del.Step() == SQLITE_DONE;
    for (uint32_t userid : *set) {
      if (!ok) break;
      Statement ins(db_, (std::string("INSERT INTO ") + table + " (room, userid) VALUES (?1, ?2)").c_str());
      ok = bool(ins);
      if (!ok) break;
      ins.Bind(1, int64_t(r.id));
      ins.Bind(2, int64_t(userid));
      ok = ins.Step() == SQLITE_DONE;
    }
  }
  // The statements above live in inner scopes and are finalized by now, so none is still open when
  // the transaction ends.
  Exec(ok ? "COMMIT" : "ROLLBACK");
  return ok;
}

bool RoomStore::Remove(uint32_t id) {
  if (!Exec("BEGIN IMMEDIATE")) return false;
  bool ok = true;
  // Each piece ends in the name of its key column and the loop adds the comparison, giving "DELETE
  // FROM rooms WHERE id = ?1" first. An id with no rows deletes nothing and still counts as
  // success.
  for (const char* table : {"rooms WHERE id", "room_members WHERE room", "room_mutes WHERE room"}) {
    Statement del(db_, (std::string("DELETE FROM ") + table + " = ?1").c_str());
    ok = ok && bool(del);
    if (!ok) break;
    del.Bind(1, int64_t(id));
    ok = del.Step() == SQLITE_DONE;
  }
  Exec(ok ? "COMMIT" : "ROLLBACK");
  return ok;
}

}  // namespace dodori::servers
