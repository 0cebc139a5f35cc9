/*
 * Builds a room from a lookup, settles the capacity it is served with, and turns a room into the
 * record sent to the client.
 */
#include "RoomLookup.h"

#include <algorithm>
#include <random>

#include "Wire.h"

namespace dodori::servers {

std::string NewRoomPassword() {
  static constexpr char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
  std::random_device rd;
  // Both bounds are inclusive and sizeof counts the closing NUL: 57 characters give a sizeof of 58
  // and indexes 0 to 56.
  std::uniform_int_distribution<size_t> pick(0, sizeof kAlphabet - 2);
  std::string p;
  for (int i = 0; i < 22; ++i) p += kAlphabet[pick(rd)];
  return p;
}

Room RoomFromLookup(uint32_t id, const Schedule& schedule, uint32_t max_connections, const ServerOptions& options) {
  Room r;
  r.id = id;
  r.name = "聊天室" + std::to_string(id);
  r.password = NewRoomPassword();
  r.schedule = schedule;
  // A wish of 0 means none was given and takes the default, which is capped as well. With a wish
  // of 500 and caps of 200 and 1000, the room gets 200.
  r.capacity = std::min({max_connections ? max_connections : options.default_capacity, options.auto_room_capacity,
                         options.max_room_capacity});
  r.auto_anchor = true;
  return r;
}

uint32_t ServedCapacity(const Room& room, const ServerOptions& options) {
  uint32_t cap = std::min<uint32_t>(options.max_room_capacity, 65535);
  if (room.auto_anchor) cap = std::min(cap, options.auto_room_capacity);
  // The clamp needs cap to be at least 1, so the capacity options must not be 0.
  return std::clamp<uint32_t>(room.capacity ? room.capacity : options.default_capacity, 1, cap);
}

RoomRecord RecordOfRoom(const Room& room, const std::string& address, uint16_t port, uint32_t pid) {
  RoomRecord rec;
  rec.name = CutUtf8(room.name, RoomRecord::kMaxName);
  rec.password = room.password;
  rec.room_id = room.id;
  rec.address = RoomRecord::AddressFromDotted(address);
  rec.port = port;
  rec.pid = pid;
  rec.schedule = room.schedule;
  rec.max_connections = room.capacity;
  return rec;
}

}  // namespace dodori::servers
