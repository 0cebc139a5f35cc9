#pragma once
// Everything the reference servers are started with; filled by the command
// line and the config file, or by a host that runs them in its own process.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Room.h"

namespace dodori::servers {
class AttendanceBook;
}

namespace dodori::servers {

// A room named by the configuration. Fields left unset keep what the database holds.
struct RoomConfig {
  uint32_t id = 0;
  std::string name;
  uint32_t anchor = 0;
  std::set<uint32_t> members;
  std::optional<uint32_t> capacity;
  std::string password;  // empty: generated once and then kept in the database
  std::optional<Schedule> schedule;
  std::optional<uint32_t> live_id;  // the broadcast's live id; unset: the room id
};

// A question type of the statistics service; a main type lists its sub-types.
struct QstTypeConfig {
  int32_t type_id = 0;
  std::string name;  // UTF-8
  int32_t choice_num = 0;
  std::vector<QstTypeConfig> sub_types;
};

struct ServerOptions {
  std::string bind = "127.0.0.1";  // address every peer and the file store listen on
  std::string advertise;           // address put in room records; empty: the bind address
                                   // (127.0.0.1 when binding every address)
  bool run_centre = true;
  uint16_t centre_port = 0;  // 0: any free port
  bool run_store = true;
  uint16_t store_port = 0;
  bool run_stat = true;
  uint16_t stat_port = 0;
  // Rooms that have no port of their own yet take the first free port from
  // room_port_first to room_port_last; 0 and 0: any free port the kernel gives.
  uint16_t room_port_first = 0;
  uint16_t room_port_last = 0;
  unsigned stat_reply_chunks = 1;        // for tests: the statistics service's bodies in this many pieces
  std::vector<QstTypeConfig> qst_types;  // the statistics service's main types in order; empty: its defaults
  std::string db_path;                   // empty: a database in memory
  std::string store_dir;                 // empty: a temporary folder, removed at Stop
  std::string centre_password;           // the centre's incoming password; a secret, never logged
  bool auto_rooms = false;               // a lookup of an unknown room creates it
  std::vector<RoomConfig> rooms;

  uint32_t max_room_capacity = 5000;  // caps every capacity, also one that arrives in a lookup
  uint32_t default_capacity = 200;    // capacity of a room created from a lookup that asks for 0
  uint32_t max_auto_rooms = 100;      // live rooms created by lookups; each is a peer with its threads and port
  uint32_t auto_room_capacity = 500;  // caps a lookup's capacity wish when it creates a room
  uint32_t auto_room_idle = 600;      // seconds a room created by a lookup may stay empty before it closes
  uint16_t centre_max_connections = 1024;
  unsigned text_rate = 10;                   // texts a second per member; more are dropped
  size_t upload_limit = 20u << 20;           // largest body the file store accepts
  uint64_t store_total_limit = 10ull << 30;  // all files of the store together; more is refused with 507
  unsigned http_per_address = 512;   // connections one address may hold to the store, and to the statistics service
  std::string store_upload_key;      // sent by uploaders as "Authorization: Bearer KEY"; a secret, never logged;
                                     // empty: LocalServers makes a random one (see store_upload_key())
  unsigned peer_timeout_ms = 10000;  // RakNet's dead-link timeout on the servers' side
  // The key access tickets are signed with (a secret, never logged), at least
  // kMinAccessKeyBytes; empty: no tickets, any client may enter as any user id.
  std::string access_key;
  uint64_t upload_user_limit = 200ull << 20;  // bytes one ticket holder may upload a day
  // Cluster mode: NATS's URL (empty: one process, no cluster) and what this process
  // presents there, a user and password or a token (secrets, never logged).
  std::string nats_url;
  std::string nats_user;
  std::string nats_password;
  std::string nats_token;
  // Where the rooms note who enters and leaves, for the roll call; LocalServers makes one.
  std::shared_ptr<AttendanceBook> attendance;

  // Seconds since 1970; tests replace it to reach a close time at once.
  std::function<int64_t()> clock;
  // Receives every log line (without a line feed); default: standard error.
  std::function<void(const std::string&)> log;
};

}  // namespace dodori::servers
