#pragma once
// Records shared by the clients, the coordinator and the chat window.

#include <cstdint>
#include <string>

namespace dodori {

class PacketReader;
class PacketWriter;

// The six broadcast times, seconds since 1970-01-01 UTC, in wire order.
struct Schedule {
  uint32_t broadcast_begin = 0;
  uint32_t broadcast_end = 0;
  uint32_t viewer_enter = 0;
  uint32_t anchor_enter = 0;
  uint32_t close_chatroom = 0;
  uint32_t adjust = 0;

  void Write(PacketWriter& w) const;
  static Schedule Read(PacketReader& r);
  bool operator==(const Schedule&) const = default;
};

// The local user. broadcast_role 0 is a viewer, 1 the anchor, other values other members.
struct UserInfo {
  uint32_t userid = 0;
  uint32_t user_role = 0;
  uint8_t broadcast_role = 0;
  char nickname[64] = {};  // UTF-8, NUL-terminated
};

// Room ids run from 1 to this everywhere: a host's scripting methods take them
// as signed 32-bit numbers, so a larger id could be served but never entered.
inline constexpr uint32_t kMaxRoomId = 2147483647;

// A broadcast role other than the viewers' (0) runs the room: mutes, permissions,
// cards and the roll call are its, and no mute or ban applies to it.
inline bool RunsTheRoom(uint8_t broadcast_role) { return broadcast_role != 0; }

// A room as the centre server describes it.
struct RoomRecord {
  std::string name;      // at most 63 bytes; empty stops the hand-over
  std::string password;  // at most 63 bytes
  uint32_t room_id = 0;
  uint32_t address = 0;  // IPv4 as read from the wire, see DottedAddress
  uint16_t port = 0;
  uint32_t pid = 0;
  Schedule schedule;
  uint32_t max_connections = 0;

  static constexpr size_t kMaxName = 63;
  static constexpr size_t kMaxPassword = 63;

  void Write(PacketWriter& w) const;
  static RoomRecord Read(PacketReader& r);
  // For wire bytes b0 b1 b2 b3 the dotted form is b3.b2.b1.b0.
  std::string DottedAddress() const;
  // Inverse of DottedAddress: the u32 to write for "a.b.c.d"; 0 when the text is no IPv4 address.
  static uint32_t AddressFromDotted(const std::string& dotted);
};

}  // namespace dodori
