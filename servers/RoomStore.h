#pragma once
// Rooms in SQLite, so that they survive a restart. Every statement binds its
// values; nothing received is ever spliced into SQL text.

#include <optional>
#include <string>
#include <vector>

#include "Room.h"

struct sqlite3;

namespace dodori::servers {

class RoomStore {
public:
  // Opens (creating when needed, mode 0600) the database at path; "" keeps it
  // in memory. Throws std::runtime_error with a one-line reason when it cannot,
  // and when the file is damaged or cannot be written: a server that started on
  // it would show changes it then loses.
  explicit RoomStore(const std::string& path);
  ~RoomStore();
  RoomStore(const RoomStore&) = delete;
  RoomStore& operator=(const RoomStore&) = delete;

  std::vector<Room> LoadAll();
  std::optional<Room> Load(uint32_t id);
  // Inserts or replaces the whole room, members and mutes included, in one transaction.
  bool Save(const Room& room);
  // Forgets the room, members and mutes included.
  bool Remove(uint32_t id);

private:
  bool Exec(const char* sql);
  // Why a file just opened must not be used: "" when it is whole and writable.
  std::string FitForUse(const std::string& where);
  // Brings a database written by an older build up to the current columns.
  bool AddMissingColumns();
  sqlite3* db_ = nullptr;
};

}  // namespace dodori::servers
