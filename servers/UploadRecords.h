#pragma once
// Who uploaded what to the file store with an access ticket, kept in the
// server's database, and each ticket holder's allowance: so many bytes in any
// 24 hours. Uploads in flight hold their bytes of the allowance until they are
// stored (then the record counts them) or refused (then they are given back),
// so two uploads at once cannot both pass what is left.
//
// Safe to share between threads. Every statement binds its values.

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

struct sqlite3;

namespace dodori::servers {

// The window of a holder's allowance.
constexpr int64_t kUploadQuotaWindow = 24 * 3600;

struct UploadRecord {
  uint32_t userid = 0;  // the ticket's sub
  uint32_t room = 0;    // the ticket's room
  std::string name;     // as stored, prefix included
  uint64_t size = 0;
  int64_t at = 0;  // seconds since 1970
};

class UploadRecords {
public:
  // Opens (creating when needed) the records in the database at `db_path`; ""
  // keeps them in memory. Throws std::runtime_error with SQLite's message.
  UploadRecords(const std::string& db_path, uint64_t user_limit);
  ~UploadRecords();
  UploadRecords(const UploadRecords&) = delete;
  UploadRecords& operator=(const UploadRecords&) = delete;

  // Holds `bytes` more for the user when what the records count in the window
  // ending at `now`, what is held already and `bytes` stay within the limit;
  // false, holding nothing more, when they do not (or the records cannot be read).
  bool Hold(uint32_t userid, uint64_t bytes, int64_t now);
  // Gives back what an upload that was not stored held.
  void Release(uint32_t userid, uint64_t bytes);
  // Writes the record of a stored upload and gives back the `held` bytes it
  // took, in one step. False when it was not written: the held bytes are given
  // back all the same, and the caller removes the file.
  bool Add(const UploadRecord& record, uint64_t held);

private:
  void ReleaseLocked(uint32_t userid, uint64_t bytes);

  std::mutex mutex_;
  sqlite3* db_ = nullptr;
  const uint64_t user_limit_;
  std::unordered_map<uint32_t, uint64_t> held_;  // by user id, only while non-zero
};

}  // namespace dodori::servers
