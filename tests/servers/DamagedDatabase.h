#pragma once
// Damage as a disk or a careless copy leaves it: one page of a real database
// overwritten with garbage.

#include <sqlite3.h>

#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace dodori::test {

struct DatabasePage {
  int64_t number = 0;  // from 1; 0 when the table or the file was not found
  int64_t size = 0;    // bytes of every page
};

// The first page of `table` in the database at `path`.
inline DatabasePage RootPageOf(const std::string& path, const std::string& table) {
  DatabasePage page;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    constexpr const char* kSql =
        "SELECT rootpage, (SELECT page_size FROM pragma_page_size) FROM sqlite_master WHERE name = ?1";
    if (sqlite3_prepare_v2(db, kSql, -1, &st, nullptr) == SQLITE_OK) {
      sqlite3_bind_text(st, 1, table.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(st) == SQLITE_ROW) page = {sqlite3_column_int64(st, 0), sqlite3_column_int64(st, 1)};
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return page;
}

// Writes the same pseudo-random bytes over the whole of `page`; false when it could not.
inline bool OverwritePage(const std::string& path, const DatabasePage& page) {
  if (page.number < 1 || page.size < 512) return false;
  std::mt19937 random(20240611);
  std::vector<char> garbage(size_t(page.size));
  for (char& c : garbage) c = char(random());
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp((page.number - 1) * page.size);
  file.write(garbage.data(), std::streamsize(garbage.size()));
  return bool(file.flush());
}

}  // namespace dodori::test
